/*
 * Reads whole files, replaces them in one step, appends log records and turns JSON text into
 * documents and back. Reading goes through read_regular_file, which reports trouble in the
 * FileRead it returns; read_file reduces that to content or nothing. Writing goes through
 * PendingFile: its constructor puts the full content into a temporary file beside the target,
 * commit renames that over the target, and the destructor removes it if no commit succeeded. What
 * a process that died in between left behind is found again by its name in
 * remove_stale_temporaries, so temp_name and is_temp_name must agree.
 */
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "support/error.h"
#include "support/shared_file.h"
#include "support/text.h"

namespace quorvel::support {

namespace fs = std::filesystem;

// The replace handler turns invalid UTF-8 inside a string into U+FFFD; the library's default would
// throw instead.
std::string dump_json(const ordered_json& doc) {
    return doc.dump(2, ' ', true, nlohmann::json::error_handler_t::replace);
}

// For callers that need only the discarded value and not the reason.
ordered_json parse_json(std::string_view text) {
    std::string problem;
    return parse_json(text, problem);
}

// On failure the result is discarded and problem says why. On success problem is not touched, so
// test the result with is_discarded(), not problem.
ordered_json parse_json(std::string_view text, std::string& problem) {
    auto fail = [&](std::string why) {
        problem = std::move(why);
        return ordered_json(ordered_json::value_t::discarded);
    };
    if (!is_valid_utf8(text)) return fail("not valid UTF-8 text");
    bool too_deep = false;
    ordered_json doc;
    try {
        // Once too deep, every value is dropped, so nothing deep is ever built.
        doc = ordered_json::parse(
            text,
            [&](int depth, ordered_json::parse_event_t event, ordered_json&) {
                // depth counts the objects and arrays around the one that starts.
                if ((event == ordered_json::parse_event_t::object_start ||
                     event == ordered_json::parse_event_t::array_start) &&
                    depth >= MAX_JSON_DEPTH)
                    too_deep = true;
                // The outermost object or array starts at depth 0, so 128 levels (depths 0 to 127)
                // pass and the 129th sets the flag. Parsing still runs on to the end of the text.
                return !too_deep;
            },
            true);
    } catch (const ordered_json::parse_error& e) {
        // A syntax error can follow after the limit was passed; the depth is then the reason
        // given.
        return fail(too_deep ? "nested more than " + std::to_string(MAX_JSON_DEPTH) + " levels deep"
                             : "not valid JSON (at byte " + std::to_string(e.byte) + ")");
    } catch (const ordered_json::out_of_range&) {
        // A number past what a double holds ("1e400") is thrown as out of range, not as a
        // parse error.
        return fail("not valid JSON (a number out of range)");
    }
    // Dropping values raises no exception, so text that is valid but too deep ends here and only
    // the flag tells.
    if (too_deep)
        return fail("nested more than " + std::to_string(MAX_JSON_DEPTH) + " levels deep");
    return doc;
}

namespace {
// Sole owner of a descriptor: every early return or exception closes it, and forbidding copies
// keeps it from being closed twice.
class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Can be called early to learn the result of close. The descriptor is forgotten afterwards, so
    // the destructor cannot close a number that has since been given to another file.
    int close() {
        int rc = 0;
        if (m_fd >= 0) rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

  private:
    int m_fd;
};

// Reads errno, so it must be called before anything else that may change it.
std::string errno_text(const std::string& what, const fs::path& p) {
    return what + " " + p.string() + ": " + std::strerror(errno);
}

const char* not_regular(mode_t mode) {
    if (S_ISDIR(mode)) return "not a regular file (a folder)";
    if (S_ISFIFO(mode)) return "not a regular file (a named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
    if (S_ISSOCK(mode)) return "not a regular file (a socket)";
    return "not a regular file";
}

// The disk, or the user's share of it, has no room for what is written.
bool no_room(int error) {
    return error == ENOSPC || error == EDQUOT;
}

std::string disk_full_text(const fs::path& target) {
    return target.string() + ": not saved: the disk is full";
}

// Whole MiB, rounded down: 10485760 bytes give "10 MiB".
std::string too_large(std::size_t max_bytes) {
    return "larger than " + std::to_string(max_bytes >> 20) + " MiB";
}
}  // namespace

// Callers look at exists first, then at problem; content counts only when the file exists and
// problem is empty.
FileRead read_regular_file(const fs::path& path, std::size_t max_bytes) {
    FileRead r;
    // Looked at before opening: opening a named pipe or a device can wait or have effects.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a parent in the path is itself a file, so nothing can be there. Other
        // errors, such as a folder that may not be searched, leave the file's existence open and
        // are reported as a problem.
        if (errno == ENOENT || errno == ENOTDIR) return r;
        r.exists = true;
        r.problem = std::strerror(errno);
        return r;
    }
    r.exists = true;
    if (!S_ISREG(st.st_mode)) {
        r.problem = not_regular(st.st_mode);
        return r;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
        r.problem = too_large(max_bytes);
        return r;
    }
    // Non-blocking, in case something else took its place meanwhile; checked again below.
    int raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (raw < 0) {
        // Removed since the stat: a fresh FileRead, because r already says that the file exists.
        if (errno == ENOENT) return FileRead{};
        r.problem = std::strerror(errno);
        return r;
    }
    Fd fd(raw);
    // Asks the open descriptor, not the path, so the answer is about the very file that is read
    // below.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        r.problem = not_regular(st.st_mode);
        return r;
    }
    // Keeps the permission, set-id and sticky bits and drops the file type.
    r.mode = st.st_mode & 07777;
    // Taken before the first read, which may itself move the access time.
    r.accessed = st.st_atim;
    r.modified = st.st_mtim;
    // One byte more than allowed tells a file that grew past the ceiling.
    std::string content;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            r.problem = std::strerror(errno);
            return r;
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
        // Checked after each piece, so memory stays within one buffer of the ceiling; a file of
        // exactly max_bytes passes.
        if (content.size() > max_bytes) {
            r.problem = too_large(max_bytes);
            return r;
        }
    }
    // Handed over only once complete: a failed read never shows partial content.
    r.content = std::move(content);
    return r;
}

// An empty file gives an empty string, which is not the same as nullopt.
std::optional<std::string> read_file(const fs::path& path) {
    FileRead r = read_regular_file(path);
    if (!r.exists || !r.problem.empty()) return std::nullopt;
    return std::move(r.content);
}

UnreadableFile::UnreadableFile(const std::string& holds, const fs::path& file,
                               const std::string& reason)
    : IOError("can't read " + holds + " " + file.string() + ": " + reason + " (left as it is)"),
      m_file(file),
      m_reason(reason) {}

namespace {
// Its length is also given to mkstemps and used to locate the random part in is_temp_name.
const std::string TEMP_SUFFIX = ".tmp";
constexpr size_t TEMP_RANDOM = 6;  // the XXXXXX of mkstemps

// ".{name}.XXXXXX.tmp" beside target.
std::string temp_name(const fs::path& target) {
    // Built step by step: GCC 12 at -O3 misreads "." + name as an overlapping copy.
    std::string name = ".";
    name.append(target.filename().string());
    name.append(".");
    name.append(TEMP_RANDOM, 'X');
    name.append(TEMP_SUFFIX);
    return name;
}

// The name mkstemps makes of temp_name's template: its X's become letters and digits.
bool is_temp_name(const std::string& name, const std::string& pattern) {
    if (name.size() != pattern.size()) return false;
    // For "feed.json" the pattern ".feed.json.XXXXXX.tmp" has 21 characters, so random_at is 21 -
    // 4 - 6 = 11: positions 11 to 16 may be any letter or digit, the others must match exactly.
    size_t random_at = pattern.size() - TEMP_SUFFIX.size() - TEMP_RANDOM;
    for (size_t i = 0; i < name.size(); ++i) {
        bool random = i >= random_at && i < random_at + TEMP_RANDOM;
        if (random ? !std::isalnum(static_cast<unsigned char>(name[i])) : name[i] != pattern[i])
            return false;
    }
    return true;
}
}  // namespace

// Clears what writers that ended before commit or cleanup left behind. It is best effort: a folder
// that cannot be listed ends the loop quietly.
void remove_stale_temporaries(const fs::path& target) {
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string pattern = temp_name(target);
    std::error_code ec;
    auto now = std::chrono::system_clock::now();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (!is_temp_name(p.filename().string(), pattern)) continue;
        struct stat st {};
        // Never through a link, and only what this user made.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        auto written = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) +
                std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        // A young file may belong to a writer still at work. A time in the future gives a negative
        // age, so that file stays too.
        if (now - written < STALE_TEMPORARY_AGE) continue;
        ::unlink(p.c_str());
    }
}

// When this returns, the whole content is flushed to the temporary file and the target is still
// untouched.
PendingFile::PendingFile(const fs::path& target, std::string_view content) : m_target(target) {
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string name = temp_name(target);
    // In the target's own folder, since rename cannot cross file systems. mkstemps writes the
    // chosen name into tmpl, which is why m_temp is set only afterwards.
    std::string tmpl = (dir / name).string();
    // mkstemps creates the file 0600, so the content is never readable by others.
    int raw = ::mkstemps(tmpl.data(), static_cast<int>(TEMP_SUFFIX.size()));
    if (raw < 0) {
        if (no_room(errno)) throw DiskFull(disk_full_text(target));
        throw IOError(errno_text("cannot create temporary file in", dir));
    }
    Fd fd(raw);
    m_temp = tmpl;
    // Never returns. The message is built first, as close and remove may change errno. It removes
    // the file itself because the destructor does not run when a constructor throws.
    auto fail = [&](const std::string& what) {
        bool full = no_room(errno);
        std::string msg = full ? disk_full_text(target) : errno_text(what, m_temp);
        fd.close();
        std::error_code ec;
        fs::remove(m_temp, ec);
        if (full) throw DiskFull(msg);
        throw IOError(msg);
    };
    // write may take fewer bytes than offered; the loop goes on from where it stopped.
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    // Must come before the rename: otherwise a crash could leave the target's name on a file whose
    // content never reached the disk.
    if (::fsync(fd.get()) != 0) fail("cannot flush");
    // Some file systems, NFS among them, report a failed write only at close.
    if (fd.close() != 0) fail("cannot close");
}

// Also cleans up after a commit whose rename failed. The error_code form keeps the destructor from
// throwing.
PendingFile::~PendingFile() {
    if (m_committed) return;
    std::error_code ec;
    fs::remove(m_temp, ec);
}

void PendingFile::commit() {
    if (m_committed) return;
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        throw IOError(errno_text("cannot replace", m_target));
    // Set right after the rename: the temporary name is gone from here on and the destructor must
    // leave it alone.
    m_committed = true;
    // Make the rename itself durable.
    fs::path dir = m_target.parent_path().empty() ? fs::path(".") : m_target.parent_path();
    // Failing to open or flush the folder is not an error, as the new content is already in place.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void atomic_replace(const fs::path& target, std::string_view content) {
    PendingFile pending(target, content);
    pending.commit();
}

void append_log(const fs::path& file, std::string_view record) {
    std::error_code ec;
    // The error is ignored here: without the folder, the open below fails and the record is
    // dropped.
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    Fd owner(fd);
    // One write per record, so records of different threads or processes never interleave.
    [[maybe_unused]] ssize_t n = ::write(fd, record.data(), record.size());
}

}  // namespace quorvel::support
