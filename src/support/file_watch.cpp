#include "support/file_watch.h"

#include <sys/stat.h>

namespace quorvel::support {

bool FileWatch::Stamp::operator==(const Stamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}

FileWatch::Stamp FileWatch::stamp_of(const std::filesystem::path& file) {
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

FileWatch::FileWatch(std::vector<std::filesystem::path> files) : m_files(std::move(files)) {
    for (const auto& f : m_files) m_seen.push_back(stamp_of(f));
}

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
