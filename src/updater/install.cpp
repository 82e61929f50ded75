#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/http.h"
#include "support/process.h"
#include "support/settings.h"
#include "support/text.h"
#include "updater/updater.h"

namespace quorvel::updater {

namespace fs = std::filesystem;
using support::sanitize_utf8;
using support::trim;
using support::utf8_take;

namespace {

// The installer's programs run without a time-out (osascript waits for the user's answer);
// a year stands for "no limit" in run_program's terms.
constexpr std::chrono::milliseconds NO_TIMEOUT = std::chrono::hours(24 * 365);

const char* const ELLIPSIS = "\u2026";

QUORVEL_DEFINE_ERROR(InstallError, Error);

std::string flag(bool b) {
    return b ? "True" : "False";
}

// C++ has no call stack to show; the step in which the failure happened stands for it.
std::string trace(const std::exception& e, const std::string& where) {
    return "Traceback (most recent call last):\n  in " + where + "\n" + support::kind_of(e) + ": " +
           e.what();
}

support::ProcessResult run(const std::vector<std::string>& argv) {
    auto r = support::run_program(argv, NO_TIMEOUT);
    r.out = sanitize_utf8(r.out);
    r.err = sanitize_utf8(r.err);
    return r;
}

bool is_mount_point(const fs::path& p) {
    struct stat self {
    }, parent{};
    if (::stat(p.c_str(), &self) != 0) return false;
    if (::stat((p / "..").c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

std::string login_name() {
    // getpwuid_r: the installation runs on a worker thread.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return found->pw_name;
    for (const char* var : {"LOGNAME", "USER"})
        if (const char* v = std::getenv(var); v && *v) return v;
    return std::to_string(::getuid());  // chown takes a numeric user as well
}

// A short write is no failure: the rest goes on until all is written.
void write_piece(int fd, const fs::path& dest, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw support::IOError("cannot write " + dest.string() + ": " + std::strerror(errno));
        data += n;
        len -= static_cast<size_t>(n);
    }
}

class FileOwner {
  public:
    explicit FileOwner(int fd) : m_fd(fd) {}
    ~FileOwner() { close(); }
    FileOwner(const FileOwner&) = delete;
    FileOwner& operator=(const FileOwner&) = delete;
    int get() const { return m_fd; }
    void reset(int fd) {
        close();
        m_fd = fd;
    }
    int close() {
        int rc = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return rc;
    }

  private:
    int m_fd;
};

// A new folder in the temporary folder, mode 0700: private to the user.
fs::path private_folder(const std::string& prefix) {
    std::string tmpl = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data()))
        throw support::IOError("cannot create a folder in " + fs::temp_directory_path().string() +
                               ": " + std::strerror(errno));
    return tmpl;
}

}  // namespace

std::optional<std::string> signing_team(std::string_view report) {
    std::optional<std::string> team;
    int lines = 0;
    while (!report.empty()) {
        size_t end = report.find('\n');
        std::string_view line = report.substr(0, end);
        report.remove_prefix(end == std::string_view::npos ? report.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        constexpr std::string_view KEY = "TeamIdentifier=";
        if (!line.starts_with(KEY)) continue;
        ++lines;
        team = std::string(line.substr(KEY.size()));
    }
    // A second line is a forged one (a name with a line break in it) or a report we do not
    // know: neither names a team.
    if (lines != 1) return std::nullopt;
    return team;
}

fs::path dmg_path(const fs::path& folder, const std::string& version) {
    std::string kept;
    for (unsigned char c : version)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-' || c == '_')
            kept += static_cast<char>(c);
    return folder / ("Quorvel_" + kept + ".dmg");
}

void download(const std::string& url, const fs::path& dest, const ProgressCallback& progress_cb,
              std::chrono::seconds timeout, DownloadFile mode) {
    FileOwner file(-1);
    uint64_t total = 0, received = 0;
    std::string pending;
    // Ends of pieces stored before the announced size was known: curl may hand over the
    // first megabytes before it reports the size, and each piece still gets its report.
    // curl never delivers more than the announced size, so a piece beyond it shows a size
    // still left from a redirect's own body: that piece waits for the right one as well.
    std::vector<uint64_t> unreported;
    auto open = [&] {
        if (file.get() >= 0) return;
        // Never through a link: one planted at the name would have the image overwrite
        // whatever it points to.
        int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
        flags |= mode == DownloadFile::create_new ? O_EXCL : O_TRUNC;
        int fd = ::open(dest.c_str(), flags, 0600);
        if (fd < 0)
            throw support::IOError("cannot open " + dest.string() + ": " + std::strerror(errno));
        file.reset(fd);
    };
    auto report = [&](uint64_t at) {
        if (progress_cb)
            progress_cb(std::string("Downloading update") + ELLIPSIS + " " +
                        std::to_string(at * 100 / total) + "%");
    };
    auto catch_up = [&] {
        size_t n = 0;
        while (n < unreported.size() && total > 0 && unreported[n] <= total)
            report(unreported[n++]);
        unreported.erase(unreported.begin(), unreported.begin() + static_cast<std::ptrdiff_t>(n));
    };
    // One piece of at most 1 MiB: stored, counted and reported.
    auto piece = [&](const char* data, size_t len) {
        open();
        write_piece(file.get(), dest, data, len);
        received += len;
        unreported.push_back(received);
        catch_up();
    };

    support::HttpRequest req;
    req.url = url;
    req.timeout = timeout;
    // An image may take long on a slow line, but not for ever: no deadline, and under
    // 1 KiB a second over a whole wait ends it instead.
    req.deadline = std::chrono::seconds(0);
    req.min_rate = 1024;
    req.max_body = MAX_IMAGE_BYTES;
    // curl reports the size of the response in transfer, and 0 again when it follows a
    // redirect: the latest value is the one that counts.
    req.on_progress = [&](uint64_t, uint64_t announced) {
        total = announced;
        catch_up();
    };
    req.on_data = [&](std::string_view data) {
        pending.append(data);
        size_t used = 0;
        for (; pending.size() - used >= PIECE_SIZE; used += PIECE_SIZE)
            piece(pending.data() + used, PIECE_SIZE);
        pending.erase(0, used);
    };
    support::HttpResponse resp = support::http_request(req);
    if (auto length = resp.header("content-length")) {
        char* end = nullptr;
        errno = 0;
        unsigned long long n = std::strtoull(length->c_str(), &end, 10);
        if (length->empty() || *end != '\0' || errno == ERANGE || (*length)[0] == '-')
            throw support::NetworkError("Content-Length is not a number: " + *length);
        total = n;
    } else {
        total = 0;
    }
    if (!pending.empty()) piece(pending.data(), pending.size());
    // The final response's own header decides what is still owed; without one, nothing is.
    if (total > 0)
        for (uint64_t at : unreported) report(at);
    open();  // an empty body still gives an (empty) file
    if (file.close() != 0)
        throw support::IOError("cannot write " + dest.string() + ": " + std::strerror(errno));
}

bool verify_app(const fs::path& app_path) {
    try {
        const auto& s = support::settings();
        auto cs = run({s.codesign, "-dv", "--verbose=4", app_path.string()});
        // The line break between the streams keeps a last line without one from running
        // into the other stream's first.
        auto team = signing_team(cs.out + "\n" + cs.err);
        bool team_ok = !s.expected_team_id.empty() && team == s.expected_team_id;
        auto gate = run({s.spctl, "-a", "-t", "exec", "-vv", app_path.string()});
        std::string gate_out = gate.out + gate.err;
        bool gate_ok = gate.exit_code == 0 &&
                       support::to_lower_ascii(gate_out).find("accepted") != std::string::npos;
        log_line("verify: team_ok=" + flag(team_ok) + " gate_rc=" + std::to_string(gate.exit_code) +
                 " gate_ok=" + flag(gate_ok) + " gate_out=" + utf8_take(trim(gate_out), 160));
        return team_ok && gate_ok;
    } catch (const std::exception& e) {
        log_line("verify EXCEPTION:\n" + trace(e, "verify_app"));
    } catch (...) {
        log_line("verify EXCEPTION:\nunknown failure");
    }
    return false;
}

bool install_app(const fs::path& app_in_dmg, const std::string& version) {
    const auto& s = support::settings();
    bool user_owned = false;
    struct stat st {};
    if (::stat(s.install_path.c_str(), &st) == 0) user_owned = st.st_uid == ::getuid();

    if (user_owned) {
        try {
            for (const auto& argv :
                 {std::vector<std::string>{s.rm, "-rf", s.install_path},
                  std::vector<std::string>{s.cp, "-R", app_in_dmg.string(), s.install_path}}) {
                auto r = run(argv);
                if (r.exit_code != 0) {
                    std::string cmd;
                    for (const auto& a : argv) cmd += (cmd.empty() ? "" : " ") + shell_quote(a);
                    throw InstallError("command " + cmd + " exited with status " +
                                       std::to_string(r.exit_code));
                }
            }
            log_line("installed silently (user-owned)");
            return true;
        } catch (const std::exception& e) {
            log_line(std::string("silent install failed (") + e.what() +
                     "); falling back to admin");
        }
    }

    std::string statement = admin_statement(admin_shell_command(app_in_dmg.string(), login_name()),
                                            admin_prompt(version));
    auto r = run({s.osascript, "-e", statement});
    log_line("admin install rc=" + std::to_string(r.exit_code) +
             " err=" + utf8_take(trim(r.err), 300));
    return r.exit_code == 0;
}

bool download_and_install(const UpdateInfo& info, const ProgressCallback& progress_cb,
                          const DetachedStarter& start_detached) {
    const auto& s = support::settings();
    auto report = [&](const std::string& text) {
        if (progress_cb) progress_cb(text);
    };
    fs::path download_dir;  // empty until created
    fs::path dmg;
    fs::path mount_point;  // empty until created
    bool attached = false;
    std::string step = "preparing";

    auto attempt = [&]() -> bool {
        log_line("=== update to v" + support::terminal_line(info.version) + " from " +
                 support::terminal_line(info.url) + " ===");

        step = "downloading";
        report(std::string("Downloading update") + ELLIPSIS);
        // A folder of our own, so nobody else can have put a file or a link at the image's
        // name beforehand.
        download_dir = private_folder("quorvel_download_");
        dmg = dmg_path(download_dir, info.version);
        download(info.url, dmg, progress_cb, DOWNLOAD_TIMEOUT, DownloadFile::create_new);
        log_line("downloaded " + std::to_string(fs::file_size(dmg)) + " bytes -> " + dmg.string());

        step = "mounting";
        report(std::string("Verifying") + ELLIPSIS);
        mount_point = private_folder("quorvel_update_");
        auto at = run({s.hdiutil, "attach", dmg.string(), "-nobrowse", "-quiet", "-mountpoint",
                       mount_point.string()});
        attached = at.exit_code == 0;
        log_line("hdiutil attach rc=" + std::to_string(at.exit_code) +
                 " err=" + utf8_take(trim(at.err), 200));
        if (!attached) {
            report("Update failed to mount.");
            return false;
        }

        step = "verifying";
        fs::path app = mount_point / "Quorvel.app";
        std::error_code ec;
        bool exists = fs::exists(app, ec);
        bool verified = exists && verify_app(app);
        log_line("app_in_dmg exists=" + flag(exists) + " verified=" + flag(verified));
        if (!verified) {
            report("Update rejected: signature/notarization check failed.");
            return false;
        }

        step = "installing";
        report(std::string("Installing") + ELLIPSIS);
        if (!install_app(app, info.version)) {
            report("Install failed.");
            return false;
        }
        report(std::string("Update installed. Relaunching") + ELLIPSIS);
        log_line("install ok; relaunching");

        step = "relaunching";
        std::vector<std::string> argv = {s.sh, "-c", relaunch_command()};
        if (start_detached)
            start_detached(argv);
        else
            support::spawn_detached(argv);
        return true;
    };

    bool ok = false;
    try {
        ok = attempt();
    } catch (const std::exception& e) {
        log_line("EXCEPTION:\n" + trace(e, "download_and_install, " + step));
        try {
            report("Update error: " + utf8_take(e.what(), 100));
        } catch (...) {
        }
    } catch (...) {
        log_line("EXCEPTION:\nunknown failure in download_and_install, " + step);
        try {
            report("Update error: unknown failure");
        } catch (...) {
        }
    }

    // Clean-up, whatever the outcome.
    if (!mount_point.empty()) {
        if (attached || is_mount_point(mount_point)) {
            try {
                run({s.hdiutil, "detach", mount_point.string(), "-quiet"});
            } catch (...) {
            }
        }
        std::error_code ec;
        fs::remove(mount_point, ec);  // only when empty: a folder still mounted stays
    }
    if (!dmg.empty()) {
        std::error_code ec;
        fs::remove(dmg, ec);
    }
    if (!download_dir.empty()) {
        std::error_code ec;
        fs::remove(download_dir, ec);
    }
    return ok;
}

}  // namespace quorvel::updater
