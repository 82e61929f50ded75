#pragma once
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel::support {

// Tells whether any of a few files changed since the last look, by a cheap stat of each
// (which file it is, its size and times): how a process notices what another one wrote.
// Writers that rename a new file into place are always seen; a rewrite in place that keeps
// the size within one tick of the file system's clock could pass unseen.
//
// Made with on_change, it also says when to look: on a thread of its own, on_change is called
// whenever the kernel reports that one of the files may have changed (inotify on their
// folders, since writers replace the files by rename; a folder that does not exist yet is
// waited for from its nearest parent). It sleeps until then. Without inotify (the user's
// limit reached) it calls on_change every FALLBACK_SECS instead.
class FileWatch {
  public:
    static constexpr int FALLBACK_SECS = 1;

    // Takes the first look at once.
    explicit FileWatch(std::vector<std::filesystem::path> files = {},
                       std::function<void()> on_change = {});
    // Ends the thread; on_change is not called after this returns.
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // True when a file appeared, went, or was written or replaced since the last look; this
    // look becomes the last. Not thread-safe: one thread looks.
    bool changed();

  private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{}, changed{};
        bool operator==(const Stamp& o) const;
    };
    static Stamp stamp_of(const std::filesystem::path& file);
    class Notifier;

    std::vector<std::filesystem::path> m_files;
    std::vector<Stamp> m_seen;
    std::unique_ptr<Notifier> m_notifier;
};

}  // namespace quorvel::support
