/*
 * Runs external programs through posix_spawnp in two ways: attached, with outputs captured over
 * pipes until a deadline, and detached, in a session of their own. Each call builds its file
 * actions and attributes first, spawns, and then sees that the child is reaped, either in the
 * calling thread or in a small detached one that blocks in waitpid. A failed spawn becomes a
 * ProcessError before there is anything to wait for. The desktop openers at the end build on the
 * detached pair and turn a quick failure into a sentence.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/settings.h"
#include "support/text.h"

extern char** environ;

namespace quorvel::support {

namespace {
// Owns both ends of a pipe. They are close-on-exec, so the child keeps only the copies that dup2
// makes on 0, 1 and 2. An end set to -1 is closed already, which lets the run loop close ends
// early and the destructor run over them again.
class Pipe {
  public:
    Pipe() {
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw ProcessError(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_read() {
        if (fds[0] >= 0) ::close(fds[0]);
        fds[0] = -1;
    }
    void close_write() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

// Ties the init and destroy calls to a scope, so the throws after a failed spawn release the list
// too. A copy would destroy the same list twice.
class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&a); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&a); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t a;
};

class SpawnAttr {
  public:
    SpawnAttr() { posix_spawnattr_init(&a); }
    ~SpawnAttr() { posix_spawnattr_destroy(&a); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    posix_spawnattr_t a;
};

// The pointers borrow the strings' own storage, so argv must outlive the result and stay unchanged
// until the spawn returns. The closing null ends the list for exec.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& s : argv) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Folds a wait status into one number as shells do: exit(3) gives 3, death by SIGKILL (9) gives
// 137. A program that itself exits with 137 looks the same.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
}  // namespace

// A single poll loop feeds the input and drains both outputs, since serving one pipe at a time
// could leave both sides blocked on full ones. The loop ends when both outputs reach end of file,
// not when the program exits: a grandchild that holds an output open keeps it going until the
// deadline.
ProcessResult run_program(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          const std::optional<std::string>& input) {
    if (argv.empty()) throw ProcessError("no program given");
    Pipe out, err, in;
    SpawnActions act;
    posix_spawn_file_actions_adddup2(&act.a, in.fds[0], 0);
    posix_spawn_file_actions_adddup2(&act.a, out.fds[1], 1);
    posix_spawn_file_actions_adddup2(&act.a, err.fds[1], 2);
    SpawnAttr attr;
    // Own process group, so a time-out can end the program and its children together.
    posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own pid becomes the group's id, which is what makes the kill of
    // -pid below reach it.
    posix_spawnattr_setpgroup(&attr.a, 0);
    auto args = c_argv(argv);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &act.a, &attr.a, args.data(), environ);
    if (rc != 0) throw ProcessError("cannot run " + argv[0] + ": " + std::strerror(rc));
    // The child's ends must be closed here. While this process holds a write end of out or err,
    // reading never reports end of file and each run would last until its time-out.
    in.close_read();
    out.close_write();
    err.close_write();

    ProcessResult result;
    // With no input the write end closes at once, so a program that reads its standard input sees
    // the end instead of waiting. Otherwise the end is made non-blocking, because a write larger
    // than the free room would stall the loop while the child waits for its output to be read.
    std::string to_write = input.value_or("");
    size_t written = 0;
    if (to_write.empty())
        in.close_write();
    else
        ::fcntl(in.fds[1], F_SETFL, O_NONBLOCK);

    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.fds[0] >= 0 || err.fds[0] >= 0) {
        // Rebuilt on every pass from the ends still open, so a finished pipe drops out.
        pollfd p[3];
        int n = 0;
        if (out.fds[0] >= 0) p[n++] = {out.fds[0], POLLIN, 0};
        if (err.fds[0] >= 0) p[n++] = {err.fds[0], POLLIN, 0};
        if (in.fds[1] >= 0) p[n++] = {in.fds[1], POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remainder is cut to whole milliseconds, so less than one left already counts as
        // timed out. Output gathered up to then stays in the result.
        if (left.count() <= 0) {
            result.timed_out = true;
            break;
        }
        // Waits at most a second at a time, which also keeps a long time-out within poll's int:
        // with 60000 ms left it sleeps up to 1000 and then works out the rest again.
        int r = ::poll(p, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (r < 0 && errno != EINTR) break;
        for (int k = 0; k < n && r > 0; ++k) {
            // Any event counts, not just the one asked for: a hang-up without data must still lead
            // to the read that returns 0 and closes the end.
            if (!p[k].revents) continue;
            if (p[k].fd == in.fds[1]) {
                ssize_t w =
                    ::write(in.fds[1], to_write.data() + written, to_write.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A full pipe (EAGAIN) is tried again on the next pass. Other errors drop the rest
                // of the input, so that the outputs are still collected.
                if (w < 0 && errno != EAGAIN) written = to_write.size();
                if (written >= to_write.size()) in.close_write();
                continue;
            }
            char buf[65536];
            ssize_t got = ::read(p[k].fd, buf, sizeof buf);
            bool is_out = p[k].fd == out.fds[0];
            if (got > 0) {
                (is_out ? result.out : result.err).append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                is_out ? out.close_read() : err.close_read();
            }
        }
    }
    // The loop can end with input left over. Closing the end first gives a child that is still
    // reading its end of file before the wait below.
    in.close_write();
    if (result.timed_out) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = decode_status(status);
    return result;
}

// The child is spawned into a new session, away from this one's terminal, so a Ctrl-C there does
// not reach it. Only a failure to start is reported; its exit status is thrown away.
void spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) throw ProcessError("no program given");
    SpawnActions act;
    posix_spawn_file_actions_addopen(&act.a, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&act.a, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&act.a, 2, "/dev/null", O_WRONLY, 0);
    SpawnAttr attr;
    posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSID);
    auto args = c_argv(argv);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &act.a, &attr.a, args.data(), environ);
    if (rc != 0) throw ProcessError("cannot run " + argv[0] + ": " + std::strerror(rc));
    // Reap it in the background so it never lingers as a zombie.
    std::thread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::optional<ProcessResult> run_detached_briefly(const std::vector<std::string>& argv,
                                                  std::chrono::milliseconds wait) {
    if (argv.empty()) throw ProcessError("no program given");
    // Standard error goes to a file nobody else can reach, never to a pipe: what the program
    // starts may write there long after this one stopped reading.
    std::string path = (std::filesystem::temp_directory_path() / "quorvel-open-XXXXXX").string();
    // mkostemp writes the chosen name over the X's in place, so the unlink that follows removes
    // the real file. The open descriptor keeps the contents reachable.
    int err = ::mkostemp(path.data(), O_CLOEXEC);
    if (err < 0) throw ProcessError(std::string("temporary file: ") + std::strerror(errno));
    ::unlink(path.c_str());
    // Closes the file on each way out, including the throw after a failed spawn. The child's copy
    // on descriptor 2 is not affected.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } err_closer{err};
    SpawnActions act;
    posix_spawn_file_actions_addopen(&act.a, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&act.a, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&act.a, err, 2);
    SpawnAttr attr;
    posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSID);
    auto args = c_argv(argv);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &act.a, &attr.a, args.data(), environ);
    if (rc != 0) throw ProcessError("cannot run " + argv[0] + ": " + std::strerror(rc));

    // The program's end, or the deadline, whichever comes first.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // A pidfd becomes readable when the process ends, so poll can wait for that with a time limit,
    // which waitpid lacks. If none could be opened, the program counts as still running and the
    // call returns without waiting.
    bool ended = false;
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The clamp to 0 matters after an interrupted poll: a negative time-out would wait for
            // ever, while 0 still notices a program that has just ended.
            int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
            if (r < 0 && errno == EINTR) continue;
            ended = r > 0;
            break;
        }
        ::close(pidfd);
    }
    if (!ended) {
        // Still at work: the reaping moves to a thread that holds only the pid, so the caller can
        // go on.
        std::thread([pid] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProcessResult result;
    result.exit_code = decode_status(status);
    char buf[65536];
    // The child writes through the same open file, so its writes have moved the shared offset to
    // the end. pread at 0 reads from the start regardless.
    ssize_t got = ::pread(err, buf, sizeof buf, 0);
    if (got > 0) result.err.assign(buf, static_cast<size_t>(got));
    return result;
}

// The setting is passed whole as argv[0], so it names a program and cannot carry arguments.
void open_with_desktop(const std::string& target) {
    spawn_detached({settings().open, target});
}

std::optional<std::string> open_with_desktop_reason(const std::string& target) {
    // xdg-open returns at once on desktops that hand the address over, but waits for a browser
    // it started itself; a few seconds tell a failure from that.
    constexpr auto WAIT = std::chrono::seconds(5);
    const std::string opener = settings().open;
    std::optional<ProcessResult> r;
    try {
        r = run_detached_briefly({opener, target}, WAIT);
    } catch (const ProcessError& e) {
        // A failure to start becomes the reason as well, so the caller has one path for both
        // kinds.
        return std::string(e.what());
    }
    if (!r || r->exit_code == 0) return std::nullopt;
    // Keeps the last line that is not blank: "warn\nno app\n\n" gives "no app". Text after the
    // final newline counts as a line too.
    std::string last;
    size_t at = 0;
    while (at < r->err.size()) {
        size_t nl = r->err.find('\n', at);
        std::string line = trim(r->err.substr(at, nl == std::string::npos ? nl : nl - at));
        if (!line.empty()) last = line;
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    // For example "xdg-open ended with status 3: no app", or without the colon and text when
    // standard error held nothing.
    std::string why = std::filesystem::path(opener).filename().string() + " ended with status " +
                      std::to_string(r->exit_code);
    if (!last.empty()) why += ": " + utf8_take(sanitize_utf8(last), 200);
    return why;
}

}  // namespace quorvel::support
