#pragma once
#include <filesystem>

namespace quorvel::support {

// Holds an exclusive advisory lock (flock) on a lock file from construction to destruction,
// so that one read-change-write of the file it guards runs alone: among processes through
// the lock file, among the threads of this process through a mutex of its own. A thread that
// holds it may take it again (the inner holder shares the outer one's lock).
class FileLock {
  public:
    // Creates the lock file (owner-only) when missing and waits until the lock is held.
    // Raises IOError when the lock file cannot be opened or locked.
    explicit FileLock(const std::filesystem::path& lock_file);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // The lock file that guards `file`: its name with ".lock" added, beside it.
    static std::filesystem::path beside(const std::filesystem::path& file);

    struct Held;

  private:
    Held* m_held;
};

}  // namespace quorvel::support
