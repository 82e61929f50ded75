// A system tray that starts after the app. Where no StatusNotifierWatcher runs, the app shows a
// plain tray icon; with no tray on the display yet it waits for a tray's announcement on the
// root window (it does not look on a timer) and docks as soon as one comes. The test plays that
// tray (an XEmbed system tray manager) on a virtual display, in a session bus of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "desktop_session.h"
#include "temp_home.h"

// Last: Xlib's macros (None, Status, Bool …) would otherwise reach the headers above.
#include <X11/Xlib.h>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const TRAY_INNER_FLAG = "QUORVEL_E2E_TRAY_BUS";
const char* const TRAY_SCENARIO = "Tray.DocksWhenATrayStartsLater";
constexpr long SYSTEM_TRAY_REQUEST_DOCK = 0;
constexpr int SCREEN_W = 640, SCREEN_H = 480, POPOVER_W = 420, GAP = 4;
// Where the played tray keeps the icon: a 30-pixel strip along the top, the icon in the middle.
constexpr int ICON_X = 300, ICON_SIZE = 30;

std::optional<WindowGeometry> shown_popover() {
    for (const auto& w : visible_windows("Quorvel"))
        if (w.width == POPOVER_W) return w;
    return std::nullopt;
}

std::string tray_file_text(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct DisplayClose {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

void run_tray_scenario() {
    fs::path artifacts = fs::current_path() / "e2e-tray-artifacts";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    std::cout << "artifacts: " << artifacts << std::endl;

    TempHome home;
    ::setenv("QUORVEL_RESOURCES", QUORVEL_RESOURCES_DIR, 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    VirtualDisplay display(SCREEN_W, SCREEN_H, artifacts / "xvfb.log");
    ::setenv("DISPLAY", display.name().c_str(), 1);

    fs::path log = artifacts / "quorvel.log";
    Child app({QUORVEL_BINARY}, 100s, log);
    ASSERT_TRUE(wait_until(
        [&] {
            return tray_file_text(log).find("no status bar shows the item") != std::string::npos;
        },
        30s))
        << "the app never said it waits for a tray; log:\n"
        << tray_file_text(log);

    std::unique_ptr<Display, DisplayClose> x(XOpenDisplay(display.name().c_str()));
    ASSERT_TRUE(x);
    Window root = DefaultRootWindow(x.get());
    Window manager = XCreateSimpleWindow(x.get(), root, 0, 0, 1, 1, 0, 0, 0);
    Atom selection = XInternAtom(x.get(), "_NET_SYSTEM_TRAY_S0", False);
    Atom opcode = XInternAtom(x.get(), "_NET_SYSTEM_TRAY_OPCODE", False);
    XSetSelectionOwner(x.get(), selection, manager, CurrentTime);
    ASSERT_EQ(XGetSelectionOwner(x.get(), selection), manager);

    // The announcement every tray sends when it takes the selection.
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root;
    announce.xclient.message_type = XInternAtom(x.get(), "MANAGER", False);
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    announce.xclient.data.l[1] = static_cast<long>(selection);
    announce.xclient.data.l[2] = static_cast<long>(manager);
    XSendEvent(x.get(), root, False, StructureNotifyMask, &announce);
    XFlush(x.get());

    // The icon asks the tray to dock it.
    long docked = 0;
    bool asked = wait_until(
        [&] {
            while (XPending(x.get())) {
                XEvent e;
                XNextEvent(x.get(), &e);
                if (e.type == ClientMessage && e.xclient.message_type == opcode &&
                    e.xclient.data.l[1] == SYSTEM_TRAY_REQUEST_DOCK)
                    docked = e.xclient.data.l[2];
            }
            return docked != 0;
        },
        20s);
    ASSERT_TRUE(asked) << "no dock request after the tray's announcement; log:\n"
                       << tray_file_text(log);

    // `quorvel toggle` from elsewhere, the pointer in the middle of the screen: by the icon
    // once the tray holds it, at the top-right of the work area while nothing tells where
    // the icon is.
    xdotool({"mousemove", std::to_string(SCREEN_W / 2), std::to_string(SCREEN_H / 2)});
    auto toggled_to = [&]() -> std::optional<WindowGeometry> {
        auto r = run_quorvel({"toggle"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::optional<WindowGeometry> shown;
        wait_until([&] { return (shown = shown_popover()).has_value(); }, 10s);
        auto closed = run_quorvel({"toggle"});
        EXPECT_EQ(closed.status, 0) << closed.err;
        EXPECT_TRUE(wait_until([] { return !shown_popover(); }, 10s));
        return shown;
    };
    auto corner = toggled_to();
    ASSERT_TRUE(corner) << tray_file_text(log);
    EXPECT_EQ(corner->x, SCREEN_W - GAP - POPOVER_W);
    EXPECT_EQ(corner->y, GAP);

    Window strip = XCreateSimpleWindow(x.get(), root, ICON_X, 0, ICON_SIZE, ICON_SIZE, 0, 0, 0);
    XMapWindow(x.get(), strip);
    XReparentWindow(x.get(), static_cast<Window>(docked), strip, 0, 0);
    XResizeWindow(x.get(), static_cast<Window>(docked), ICON_SIZE, ICON_SIZE);
    XMapWindow(x.get(), static_cast<Window>(docked));
    XSync(x.get(), False);
    std::optional<WindowGeometry> under;
    // The icon learns it is held when it sees the reparenting: asked again until it has.
    wait_until([&] { return (under = toggled_to()) && under->y != corner->y; }, 20s);
    ASSERT_TRUE(under);
    // Centred under the icon's box as the toolkit reports it (inside the tray's cell).
    EXPECT_LE(std::abs(under->x + POPOVER_W / 2 - (ICON_X + ICON_SIZE / 2)), ICON_SIZE / 2);
    EXPECT_GE(under->y, ICON_SIZE);
    EXPECT_LE(under->y, ICON_SIZE + 2 * GAP);
    app.terminate();
}

TEST(Tray, DocksWhenATrayStartsLater) {
#ifndef QUORVEL_E2E_DESKTOP
    GTEST_SKIP() << "this build has no desktop backend";
#endif
    for (const char* tool : {"Xvfb", "dbus-run-session", "timeout", "xdotool"})
        ASSERT_TRUE(find_program(tool)) << tool << " is not installed: run scripts/bootstrap test";
    // The scenario runs in a child of its own session bus, where no watcher runs.
    in_own_session_bus(TRAY_INNER_FLAG, TRAY_SCENARIO, std::chrono::seconds(150),
                       run_tray_scenario);
}

// An environment variable set (or, with no value, unset) for one scope, as it was afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Without a session bus only a tray can show the app, and nothing can reach it to open the
// popover: the app says that, and never that `quorvel toggle` would open it.
TEST(Tray, WithoutASessionBusSaysOnlyWhatWorks) {
#ifndef QUORVEL_E2E_DESKTOP
    GTEST_SKIP() << "this build has no desktop backend";
#endif
    for (const char* tool : {"Xvfb", "timeout"})
        ASSERT_TRUE(find_program(tool)) << tool << " is not installed: run scripts/bootstrap test";
    TempHome home;
    fs::path artifacts = fs::current_path() / "e2e-no-bus-artifacts";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    ScopedEnv resources("QUORVEL_RESOURCES", QUORVEL_RESOURCES_DIR);
    ScopedEnv no_bridge("NO_AT_BRIDGE", "1");
    ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string());
    VirtualDisplay display(320, 100, artifacts / "xvfb.log");
    ScopedEnv on_display("DISPLAY", display.name());

    fs::path log = artifacts / "quorvel.log";
    Child app({QUORVEL_BINARY}, 60s, log);
    ASSERT_TRUE(wait_until(
        [&] { return tray_file_text(log).find("no tray shows the icon") != std::string::npos; },
        30s))
        << "the app never said it waits for a tray; log:\n"
        << tray_file_text(log);
    app.terminate();
    std::string said = tray_file_text(log);
    EXPECT_NE(said.find("quorvel: no session bus ("), std::string::npos) << said;
    EXPECT_NE(said.find("`quorvel toggle` cannot reach the app"), std::string::npos) << said;
    EXPECT_NE(said.find("`dbus-run-session quorvel`"), std::string::npos) << said;
    EXPECT_EQ(said.find("`quorvel toggle` opens"), std::string::npos) << said;
}

}  // namespace
}  // namespace quorvel::testing
