#include "support/file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace quorvel::support {

namespace fs = std::filesystem;

namespace {

// What a writer does to a file beside others: write it in place, rename a new one over it,
// create or remove it.
constexpr uint32_t FILE_EVENTS =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;
// The watched folder itself goes away, or (for a parent) a folder appears on the way to it.
constexpr uint32_t SELF_EVENTS = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t PATH_EVENTS = IN_CREATE | IN_MOVED_TO;
// Folders made on the way while the watches were being laid: laying them again that often
// means someone keeps making and removing them; the next event lays them again.
constexpr int ARM_ROUNDS = 8;

bool is_dir(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

class FileWatch::Notifier {
  public:
    Notifier(const std::vector<fs::path>& files, std::function<void()> on_change)
        : m_on_change(std::move(on_change)) {
        for (const auto& f : files) {
            fs::path file = fs::absolute(f).lexically_normal();
            m_names[file.parent_path()].insert(file.filename().string());
        }
        m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_stop < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        m_inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        bool notified = m_inotify >= 0 && arm();
        m_thread = std::thread([this, notified] { notified ? listen() : look_often(); });
    }
    ~Notifier() {
        uint64_t one = 1;
        if (m_stop >= 0) (void)!::write(m_stop, &one, sizeof one);
        m_thread.join();
        if (m_inotify >= 0) ::close(m_inotify);
        if (m_stop >= 0) ::close(m_stop);
    }
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

  private:
    struct Watch {
        std::set<std::string> names;  // files of ours in this folder
        bool parent = false;          // a folder on the way to one that does not exist yet
    };

    // Lays a watch on each folder, or on its nearest parent that exists. False when inotify
    // refuses (out of watches): the caller then looks on a timer.
    bool arm() {
        for (const auto& [wd, w] : m_watches) ::inotify_rm_watch(m_inotify, wd);
        m_watches.clear();
        for (int round = 0; round < ARM_ROUNDS; ++round) {
            bool moved = false;
            for (const auto& [dir, names] : m_names) {
                fs::path at = dir;
                while (!is_dir(at) && at.has_relative_path()) at = at.parent_path();
                bool parent = at != dir;
                uint32_t mask =
                    IN_ONLYDIR | IN_MASK_ADD | SELF_EVENTS | (parent ? PATH_EVENTS : FILE_EVENTS);
                int wd = ::inotify_add_watch(m_inotify, at.c_str(), mask);
                if (wd < 0) {
                    if (errno == ENOENT || errno == ENOTDIR) {
                        moved = true;  // removed meanwhile
                        continue;
                    }
                    return false;
                }
                Watch& w = m_watches[wd];
                if (parent)
                    w.parent = true;
                else
                    w.names.insert(names.begin(), names.end());
                // Made between the look and the watch: its events were missed.
                if (parent && is_dir(dir)) moved = true;
            }
            if (!moved) return true;
        }
        return true;
    }

    void listen() {
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            bool news = false, rearm = false;
            alignas(inotify_event) char buf[8192];
            for (;;) {
                ssize_t n = ::read(m_inotify, buf, sizeof buf);
                if (n <= 0) break;
                for (char* p = buf; p < buf + n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(p);
                    p += sizeof(inotify_event) + e->len;
                    if (e->mask & IN_Q_OVERFLOW) {
                        rearm = news = true;
                        continue;
                    }
                    // Watches taken off by the last arm() still report their end: old news.
                    auto it = m_watches.find(e->wd);
                    if (it == m_watches.end()) continue;
                    if (e->mask & (SELF_EVENTS | IN_UNMOUNT)) {
                        rearm = news = true;
                        continue;
                    }
                    if (e->len == 0) continue;
                    if (it->second.names.count(e->name)) news = true;
                    if (it->second.parent && (e->mask & IN_ISDIR) && (e->mask & PATH_EVENTS))
                        rearm = news = true;
                }
            }
            if (rearm && !arm()) {
                look_often();
                return;
            }
            if (news) m_on_change();
        }
    }

    void look_often() {
        pollfd stop{m_stop, POLLIN, 0};
        for (;;) {
            int n = ::poll(&stop, 1, FALLBACK_SECS * 1000);
            if (n < 0 && errno == EINTR) continue;
            if (n != 0) return;
            m_on_change();
        }
    }

    std::function<void()> m_on_change;
    std::map<fs::path, std::set<std::string>> m_names;
    std::map<int, Watch> m_watches;
    int m_inotify = -1, m_stop = -1;
    std::thread m_thread;
};

bool FileWatch::Stamp::operator==(const Stamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}

FileWatch::Stamp FileWatch::stamp_of(const fs::path& file) {
    Stamp s;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
}

FileWatch::FileWatch(std::vector<fs::path> files, std::function<void()> on_change)
    : m_files(std::move(files)) {
    // Watching before the first look: a change in between is then seen, at worst twice.
    if (on_change) m_notifier = std::make_unique<Notifier>(m_files, std::move(on_change));
    for (const auto& f : m_files) m_seen.push_back(stamp_of(f));
}

FileWatch::~FileWatch() = default;

bool FileWatch::changed() {
    bool any = false;
    for (size_t i = 0; i < m_files.size(); ++i) {
        Stamp now = stamp_of(m_files[i]);
        if (!(now == m_seen[i])) {
            any = true;
            m_seen[i] = now;
        }
    }
    return any;
}

}  // namespace quorvel::support
