#include "support/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "support/error.h"

namespace quorvel::support {

namespace fs = std::filesystem;

// One per lock file in this process. flock treats two opens of one file in one process as
// strangers, so a nested holder must reuse the open descriptor instead of locking again.
struct FileLock::Held {
    std::recursive_mutex mutex;
    int depth = 0;
    int fd = -1;
};

namespace {
FileLock::Held& held_for(const fs::path& lock_file) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::unique_ptr<FileLock::Held>> registry;
    std::lock_guard lock(registry_mutex);
    auto& held = registry[lock_file.lexically_normal().string()];
    if (!held) held = std::make_unique<FileLock::Held>();
    return *held;
}

int open_and_lock(const fs::path& lock_file) {
    // Never follows a link and never waits on a named pipe put in its place.
    int fd =
        ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) throw IOError("cannot lock " + lock_file.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IOError("cannot lock " + lock_file.string() + ": not a regular file");
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        std::string reason = std::strerror(errno);
        ::close(fd);
        throw IOError("cannot lock " + lock_file.string() + ": " + reason);
    }
    return fd;
}
}  // namespace

FileLock::FileLock(const fs::path& lock_file) : m_held(&held_for(lock_file)) {
    std::unique_lock lock(m_held->mutex);
    if (m_held->depth == 0) m_held->fd = open_and_lock(lock_file);
    ++m_held->depth;
    lock.release();
}

FileLock::~FileLock() {
    if (--m_held->depth == 0) {
        // Closing the only descriptor of this open releases the lock.
        ::close(m_held->fd);
        m_held->fd = -1;
    }
    m_held->mutex.unlock();
}

fs::path FileLock::beside(const fs::path& file) {
    fs::path lock = file;
    lock += ".lock";
    return lock;
}

}  // namespace quorvel::support
