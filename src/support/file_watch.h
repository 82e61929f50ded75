#pragma once
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <vector>

namespace quorvel::support {

// Tells whether any of a few files changed since the last look, by a cheap stat of each
// (which file it is, its size and times): how a process notices what another one wrote.
// Writers that rename a new file into place are always seen; a rewrite in place that keeps
// the size within one tick of the file system's clock could pass unseen.
class FileWatch {
  public:
    // Takes the first look at once.
    explicit FileWatch(std::vector<std::filesystem::path> files = {});
    // True when a file appeared, went, or was written or replaced since the last look; this
    // look becomes the last.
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

    std::vector<std::filesystem::path> m_files;
    std::vector<Stamp> m_seen;
};

}  // namespace quorvel::support
