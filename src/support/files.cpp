#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/error.h"

namespace quorvel::support {

namespace fs = std::filesystem;

std::string dump_json(const ordered_json& doc) {
    return doc.dump(2, ' ', true, nlohmann::json::error_handler_t::replace);
}

ordered_json parse_json(std::string_view text) {
    bool too_deep = false;
    // Once too deep, every value is dropped, so nothing deep is ever built.
    ordered_json doc = ordered_json::parse(
        text,
        [&](int depth, ordered_json::parse_event_t event, ordered_json&) {
            // depth counts the objects and arrays around the one that starts.
            if ((event == ordered_json::parse_event_t::object_start ||
                 event == ordered_json::parse_event_t::array_start) &&
                depth >= MAX_JSON_DEPTH)
                too_deep = true;
            return !too_deep;
        },
        false);
    return too_deep ? ordered_json(ordered_json::value_t::discarded) : doc;
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

namespace {
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int close() {
        int rc = 0;
        if (m_fd >= 0) rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

std::string errno_text(const std::string& what, const fs::path& p) {
    return what + " " + p.string() + ": " + std::strerror(errno);
}
}  // namespace

void atomic_replace(const fs::path& target, std::string_view content) {
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // Built step by step: GCC 12 at -O3 misreads "." + name as an overlapping copy.
    std::string name = ".";
    name.append(target.filename().string());
    name.append(".XXXXXX.tmp");
    std::string tmpl = (dir / name).string();
    // mkstemps creates the file 0600, so the content is never readable by others.
    int raw = ::mkstemps(tmpl.data(), 4);
    if (raw < 0) throw IOError(errno_text("cannot create temporary file in", dir));
    Fd fd(raw);
    fs::path tmp(tmpl);
    auto fail = [&](const std::string& what) {
        std::string msg = errno_text(what, tmp);
        fd.close();
        std::error_code ec;
        fs::remove(tmp, ec);
        throw IOError(msg);
    };
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd.get()) != 0) fail("cannot flush");
    if (fd.close() != 0) fail("cannot close");
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        std::string msg = errno_text("cannot replace", target);
        std::error_code ec;
        fs::remove(tmp, ec);
        throw IOError(msg);
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void append_log(const fs::path& file, std::string_view record) {
    std::error_code ec;
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    Fd owner(fd);
    // One write per record, so records of different threads or processes never interleave.
    [[maybe_unused]] ssize_t n = ::write(fd, record.data(), record.size());
}

}  // namespace quorvel::support
