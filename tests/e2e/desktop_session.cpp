/*
 * Runs the outside programs the end-to-end tests rely on and turns their results into values a
 * test can compare. Long-lived programs are forked as a Child, which VirtualDisplay uses for Xvfb;
 * short ones go through support::run_program with a time limit. The X tools are not told which
 * display to use, so DISPLAY must name the right one before they are called. Screenshots and PNG
 * files both become Pixels in the same layout, so they can be cropped, saved and compared with
 * each other. Most failures are thrown as std::runtime_error, while in_own_session_bus reports
 * them through gtest.
 */
#include "desktop_session.h"

#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/process.h"

namespace quorvel::testing {

// The same call is reached twice: first without the flag, where it starts this program again, then
// in that second process, where the flag is set and `run` is executed. The flag is also what stops
// the program from starting itself without end.
void in_own_session_bus(const char* flag, const char* scenario, std::chrono::seconds limit,
                        const std::function<void()>& run) {
    if (std::getenv(flag)) {
        run();
        return;
    }
    // The link gives the running binary's full path, whatever the working directory or argv[0] is.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    // The services the bus starts (the desktop's calendar service, for the add view) get the
    // bus's environment: a home of their own, never the user's.
    char dir[] = "/tmp/quorvel-bus-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a string
    // literal.
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string home = dir;
    // The limits are staggered so that the inner one acts first. With a limit of 60 s, `timeout`
    // sends SIGTERM at 60 and SIGKILL at 65, and run_program gives up at 70.
    auto r = support::run_program(
        {"timeout", "-k", "5", std::to_string(limit.count()), "env", std::string(flag) + "=1",
         "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
         "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
         "dbus-run-session", "--", self.string(), std::string("--gtest_filter=") + scenario},
        limit + std::chrono::seconds(10));
    // The home is removed before the assertions, so a failed scenario leaves nothing behind, and
    // the error_code form keeps a failed removal from throwing.
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    std::cout << r.out << r.err << std::endl;
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    // gtest also exits with 0 when the filter matches no test, so the exit code alone would let a
    // misspelt scenario pass.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << "the scenario did not run";
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first match in PATH order wins. An empty entry yields the bare name, which means the current
// directory, as in a shell's lookup.
std::optional<fs::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// m_pid is the pid of `timeout`, not of the program itself. `timeout` passes SIGTERM on and hands
// back the program's own exit status, or 124 when the limit was hit.
Child::Child(const std::vector<std::string>& argv, std::chrono::seconds limit, const fs::path& log,
             int fd_for_child) {
    std::vector<std::string> full = {"timeout", "-k", "5", std::to_string(limit.count())};
    full.insert(full.end(), argv.begin(), argv.end());
    // These pointers lead into the strings of `full`, which must not change from here on. The
    // array is built before the fork so that the child has no memory to allocate before exec.
    std::vector<char*> args;
    for (auto& a : full) args.push_back(a.data());
    args.push_back(nullptr);
    // O_APPEND lets several children share one log without overwriting each other. O_CLOEXEC drops
    // this descriptor at exec, while the copies on 1 and 2 stay open.
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("cannot open " + log.string());
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        // A copy made by dup2 doesn't carry close-on-exec, so it survives into the program.
        if (fd_for_child >= 0) ::dup2(fd_for_child, 3);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out);
    // Checked after the log is closed, so a failed fork doesn't leak the descriptor.
    if (m_pid < 0) throw std::runtime_error("cannot start " + argv[0]);
}

// Can block for about ten seconds if the process ignores SIGTERM.
Child::~Child() {
    terminate();
}

// A process can be reaped only once, so the status is remembered and later calls return it without
// asking the kernel. The deadline is tested after the poll, so a wait of zero still checks once.
std::optional<int> Child::wait_exit(std::chrono::milliseconds wait) {
    if (m_status) return m_status;
    auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // Death by signal is reported the shell's way: SIGTERM, 15, gives 143.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

void Child::terminate() {
    // kill with 0 or -1 would signal a whole group or every process it may reach, and once the
    // status is known the pid may belong to another process.
    if (m_pid <= 0 || m_status) return;
    ::kill(m_pid, SIGTERM);
    if (!wait_exit(5s)) {
        ::kill(m_pid, SIGKILL);
        // Reaps the killed process, which would otherwise stay a zombie.
        wait_exit(5s);
    }
}

VirtualDisplay::VirtualDisplay(int width, int height, const fs::path& log) {
    int fds[2];
    // Close-on-exec keeps both ends out of other programs; Xvfb gets the write end only as its
    // copy on descriptor 3.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
    m_server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                              "-nolisten", "tcp"},
                     std::chrono::seconds(600), log, fds[1]);
    ::close(fds[1]);
    // With the write end closed on this side, read reports end of file as soon as the server's
    // side is gone, so a failed start doesn't use up the full 20 seconds.
    std::string number;
    char c;
    auto end = std::chrono::steady_clock::now() + 20s;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < end) {
        // Reads single bytes up to the newline: "99\n" gives the number 99 and the name ":99". The
        // descriptor is non-blocking, so an empty pipe returns at once and the deadline is looked
        // at again.
        ssize_t n = ::read(fds[0], &c, 1);
        if (n == 1) {
            if (c == '\n') break;
            number += c;
        } else if (n == 0) {
            break;
        } else {
            std::this_thread::sleep_for(20ms);
        }
    }
    ::close(fds[0]);
    // Reached on a time-out or an early exit. m_server is already constructed, so throwing here
    // still ends the process through its destructor.
    if (number.empty()) throw std::runtime_error("Xvfb did not start (see " + log.string() + ")");
    m_name = ":" + number;
}

// `between` runs before each check, so events it handles count at once. The time is looked at only
// after `done`, so even a limit of zero gives one try.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                const std::function<void()>& between) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (between) between();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// `args` must not be empty, since its first element names the command in the error.
std::string xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = support::run_program(argv, 15s);
    if (r.exit_code != 0) throw std::runtime_error("xdotool " + args.front() + " failed: " + r.err);
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::vector<WindowGeometry> visible_windows(const std::string& title) {
    // xdotool's search ends with status 1 when nothing matches.
    auto found = support::run_program(
        {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, 15s);
    // The search's status is left unread, so no match simply gives an empty list.
    std::vector<WindowGeometry> out;
    std::stringstream ids(found.out);
    std::string id;
    while (ids >> id) {
        auto shell = support::run_program({"xdotool", "getwindowgeometry", "--shell", id}, 15s);
        if (shell.exit_code != 0) continue;  // gone meanwhile
        // Only the id is given; a value that the output lacks stays 0.
        WindowGeometry g{id};
        std::stringstream lines(shell.out);
        std::string line;
        // The lines have the form WIDTH=640. Those without '=' and those with other keys are
        // passed over.
        while (std::getline(lines, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = line.substr(0, eq);
            int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") g.x = value;
            if (key == "Y") g.y = value;
            if (key == "WIDTH") g.width = value;
            if (key == "HEIGHT") g.height = value;
        }
        out.push_back(g);
    }
    return out;
}

namespace {

// A file that can't be opened gives an empty string, which screenshot then rejects by its size.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The cast to unsigned char matters: a byte of 0x80 or more could otherwise be sign-extended over
// the higher ones. Bytes 00 00 01 40 give 320. The caller must make sure that four bytes exist at
// `at`.
std::uint32_t be32(const std::string& d, std::size_t at) {
    auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + i]));
    };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Counts the zero bits below the mask: 0xff00 gives 8. A zero mask gives 0 instead of looping for
// ever.
int shift_of(std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// cairo's create functions return an error surface rather than null, so there is something to
// destroy even after a failure.
struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceFree>;

}  // namespace

// The XWD file: a header of big-endian words, the window name, the colour map, then the
// image in the server's byte order. Only the 24/32-bit true-colour form Xvfb gives is read.
Pixels screenshot(const std::string& window_id, const fs::path& scratch) {
    // Each call overwrites the same file, so two screenshots must not share a scratch directory at
    // the same time.
    fs::path file = scratch / "window.xwd";
    std::vector<std::string> argv = {"xwd", "-silent", "-out", file.string()};
    if (window_id == ROOT_WINDOW)
        argv.push_back("-root");
    else
        argv.insert(argv.end(), {"-id", window_id});
    auto r = support::run_program(argv, 15s);
    if (r.exit_code != 0) throw std::runtime_error("xwd failed: " + r.err);
    std::string d = slurp(file);
    // The last header word read below starts at offset 76, so this check covers them all.
    if (d.size() < 100) throw std::runtime_error("xwd wrote no image");
    std::uint32_t header_size = be32(d, 0), width = be32(d, 16), height = be32(d, 20),
                  byte_order = be32(d, 28), bits_per_pixel = be32(d, 44),
                  bytes_per_line = be32(d, 48), red = be32(d, 56), green = be32(d, 60),
                  blue = be32(d, 64), ncolors = be32(d, 76);
    // A window comes in 32-bit pixels; the whole screen may come packed in 24.
    if (bits_per_pixel != 32 && bits_per_pixel != 24)
        throw std::runtime_error("unexpected xwd depth");
    const std::size_t pixel_bytes = bits_per_pixel / 8;
    // The header size includes the window name, so the colour map starts right after it, with 12
    // bytes an entry. A header of 107 bytes and 256 colours put the image at 107 + 3072 = 3179.
    std::size_t start = header_size + ncolors * 12;
    // The loop below indexes the data unchecked and relies on this test.
    if (d.size() < start + static_cast<std::size_t>(bytes_per_line) * height)
        throw std::runtime_error("short xwd image");
    Pixels p;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.rgb.reserve(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Rows advance by bytes_per_line, not by the width, because they may be padded: three
            // 24-bit pixels take 9 bytes but can occupy 12.
            std::size_t at = start + static_cast<std::size_t>(y) * bytes_per_line + x * pixel_bytes;
            auto b = [&](std::size_t i) {
                return i < pixel_bytes
                           ? static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + i]))
                           : 0u;
            };
            std::uint32_t v = 0;
            // Byte order 0 means the lowest byte comes first: 33 22 11 00 becomes 0x00112233.
            // Otherwise the first byte is the highest.
            for (std::size_t i = 0; i < pixel_bytes; ++i)
                v |= byte_order == 0 ? b(i) << (8 * i) : b(i) << (8 * (pixel_bytes - 1 - i));
            // The masks pick out the channels, so a fourth byte is dropped. Packing them below
            // takes each to be eight bits wide.
            std::uint32_t rr = (v & red) >> shift_of(red), gg = (v & green) >> shift_of(green),
                          bb = (v & blue) >> shift_of(blue);
            p.rgb.push_back(rr << 16 | gg << 8 | bb);
        }
    return p;
}

Pixels read_png_over(const fs::path& png, std::uint32_t background) {
    SurfacePtr s(cairo_image_surface_create_from_png(png.c_str()));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot read " + png.string());
    Pixels p;
    p.width = cairo_image_surface_get_width(s.get());
    p.height = cairo_image_surface_get_height(s.get());
    int stride = cairo_image_surface_get_stride(s.get());
    const unsigned char* data = cairo_image_surface_get_data(s.get());
    // In an RGB24 surface the top byte is undefined, so such pixels count as opaque instead of
    // having it read as alpha.
    bool alpha = cairo_image_surface_get_format(s.get()) == CAIRO_FORMAT_ARGB32;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint32_t v;
            // cairo stores a pixel as a 32-bit word in native byte order; memcpy reads it without
            // alignment or aliasing trouble.
            std::memcpy(&v, data + y * stride + x * 4, 4);
            std::uint32_t a = alpha ? v >> 24 : 255;
            std::uint32_t out = 0;
            // Premultiplied source over the background.
            for (int shift : {16, 8, 0}) {
                // The source is already multiplied by its alpha, so only the background is
                // weighted. With c = 64, alpha 128 and a background of 255: 64 + 127 * 255 / 255 =
                // 191. The cap keeps a sum above 255 from spilling into the next channel.
                std::uint32_t c = (v >> shift) & 0xff, bg = (background >> shift) & 0xff;
                out |= std::min<std::uint32_t>(255, c + (255 - a) * bg / 255) << shift;
            }
            p.rgb.push_back(out);
        }
    return p;
}

void write_png(const Pixels& p, const fs::path& png) {
    SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height));
    int stride = cairo_image_surface_get_stride(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    // Pixels has the layout of cairo's RGB24, so whole rows can be copied. They go one at a time
    // because the stride may be wider than the row.
    for (int y = 0; y < p.height; ++y)
        std::memcpy(data + y * stride, &p.rgb[static_cast<std::size_t>(y) * p.width], p.width * 4);
    // cairo has to be told that its memory was changed directly.
    cairo_surface_mark_dirty(s.get());
    cairo_surface_write_to_png(s.get(), png.c_str());
}

double differing_share(const Pixels& a, const Pixels& b, int tolerance) {
    // Treating empty images as wholly different also avoids dividing by zero below.
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        for (int shift : {16, 8, 0}) {
            int ca = (a.rgb[i] >> shift) & 0xff, cb = (b.rgb[i] >> shift) & 0xff;
            // The limit itself still passes: with a tolerance of 8, 100 against 108 is equal and
            // against 109 is not. The break counts a pixel once however many channels differ.
            if (std::abs(ca - cb) > tolerance) {
                ++differing;
                break;
            }
        }
    return static_cast<double>(differing) / a.rgb.size();
}

// The rectangle is clipped at the right and bottom edges: 50 wide from x = 80 in a 100-wide image
// gives 20, and a start beyond the edge gives 0. x and y must not be negative, as at() doesn't
// check them.
Pixels crop(const Pixels& p, int x, int y, int width, int height) {
    Pixels out;
    out.width = std::max(0, std::min(width, p.width - x));
    out.height = std::max(0, std::min(height, p.height - y));
    for (int row = 0; row < out.height; ++row)
        for (int col = 0; col < out.width; ++col) out.rgb.push_back(p.at(x + col, y + row));
    return out;
}

}  // namespace quorvel::testing
