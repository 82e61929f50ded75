#pragma once
// What the desktop end-to-end test drives: child processes bounded by time-outs, a virtual
// X display, the pointer and keyboard through xdotool, and window screenshots.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

// Finds a program in PATH.
std::optional<std::filesystem::path> find_program(const std::string& name);

// A scenario that runs in a session bus of its own: in the test program run again there
// (dbus-run-session, with `flag` set in its environment and only the test `scenario` selected,
// for at most `limit`), `run` runs; here, that run is started and must pass.
void in_own_session_bus(const char* flag, const char* scenario, std::chrono::seconds limit,
                        const std::function<void()>& run);

// A program started by the test. It runs under coreutils' `timeout`, so it ends by itself
// even if the test dies; the test ends it earlier (SIGTERM, then SIGKILL) when it goes.
class Child {
  public:
    // Both outputs go to `log`. `fd_for_child`, when given, becomes descriptor 3 there.
    Child(const std::vector<std::string>& argv, std::chrono::seconds limit,
          const std::filesystem::path& log, int fd_for_child = -1);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    // The exit status once it has ended within `wait`, else none.
    std::optional<int> wait_exit(std::chrono::milliseconds wait);
    void terminate();

  private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Xvfb on a free display number, 24-bit, with its own time-out.
class VirtualDisplay {
  public:
    VirtualDisplay(int width, int height, const std::filesystem::path& log);
    const std::string& name() const { return m_name; }

  private:
    std::optional<Child> m_server;
    std::string m_name;
};

// Polls `done` every 50 ms (letting `between` run, e.g. the test's own D-Bus) until it holds
// or `limit` passes; true when it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                const std::function<void()>& between = {});

// xdotool on $DISPLAY: its standard output, trimmed; raises when it fails.
std::string xdotool(const std::vector<std::string>& args);

struct WindowGeometry {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};
// The visible windows with this exact title.
std::vector<WindowGeometry> visible_windows(const std::string& title);

// The pixels of a screenshot or a render, opaque, row by row.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};
// A window's content as the X server has it (xwd); ROOT_WINDOW for the whole screen.
inline const std::string ROOT_WINDOW = "root";
Pixels screenshot(const std::string& window_id, const std::filesystem::path& scratch);
// A PNG composited over an opaque colour (a render's translucent parts over what the desktop
// shows under them).
Pixels read_png_over(const std::filesystem::path& png, std::uint32_t background_rgb);
void write_png(const Pixels& pixels, const std::filesystem::path& png);
// The share of pixels where some channel differs by more than `tolerance` (of 255); 1 when
// the sizes differ.
double differing_share(const Pixels& a, const Pixels& b, int tolerance);
// A rectangle of the pixels.
Pixels crop(const Pixels& p, int x, int y, int width, int height);

}  // namespace quorvel::testing
