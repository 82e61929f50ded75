// The countdown where most desktops show it: in the icon, on a real panel. The built binary
// beside Debian's xfce4-panel (its systray plugin hosts StatusNotifierItems and draws icons
// only) on a virtual X display and a private session bus; screenshots of the panel in the
// normal, imminent and started phases, then on a light panel.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "desktop_session.h"
#include "fake_portal.h"
#include "feed_server.h"
#include "status_watcher.h"
#include "support/process.h"
#include "temp_home.h"
#include "theme/theme.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

const char* const PANEL_INNER_FLAG = "QUORVEL_E2E_PANEL_BUS";
const char* const PANEL_SCENARIO = "Panel.CountdownInTheIconOnXfcePanel";
constexpr int SCREEN_W = 800, SCREEN_H = 200, PANEL_H = 30;

// xfconfd, which the panel reads its settings from; in the machine's multiarch folder.
std::optional<fs::path> xfconfd() {
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator("/usr/lib", ec)) {
        fs::path candidate = dir.path() / "xfce4/xfconf/xfconfd";
        if (fs::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::string panel_file_text(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string utc_stamp(system_clock::time_point t) {
    std::time_t s = system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// One meeting with a link, as a whole feed.
std::string one_meeting_feed(system_clock::time_point start) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvel panel e2e//EN\r\n"
           "BEGIN:VEVENT\r\nUID:review@panel\r\nDTSTAMP:" +
           utc_stamp(start) + "\r\nDTSTART:" + utc_stamp(start) +
           "\r\nDTEND:" + utc_stamp(start + 30min) +
           "\r\nSUMMARY:Design review\r\nDESCRIPTION:https://meet.google.com/abc-defg-hij"
           "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// One dark panel along the top with the notification area alone.
void write_panel_config() {
    fs::path dir = fs::path(std::getenv("HOME")) / ".config/xfce4/xfconf/xfce-perchannel-xml";
    fs::create_directories(dir);
    std::ofstream(dir / "xfce4-panel.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="true"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value=")"
                                           << PANEL_H << R"("/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="icon-size" type="int" value="22"/>
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
)";
}

// Pixels of the panel strip that are near `c` (within `tolerance` per channel, of 255).
int pixels_near(const Pixels& p, platform::Color c, int tolerance) {
    auto byte = [](double v) { return static_cast<int>(std::lround(v * 255)); };
    int n = 0;
    for (std::uint32_t v : p.rgb) {
        int r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
        if (std::abs(r - byte(c.r)) <= tolerance && std::abs(g - byte(c.g)) <= tolerance &&
            std::abs(b - byte(c.b)) <= tolerance)
            ++n;
    }
    return n;
}

// The panel's strip of the screen. xwd fails now and then with BadMatch while the panel
// changes its windows; `must` turns that into the test's failure, else it is no picture yet.
std::optional<Pixels> panel_strip(const fs::path& artifacts, bool must) {
    try {
        return crop(screenshot(ROOT_WINDOW, artifacts), 0, 0, SCREEN_W, PANEL_H);
    } catch (const std::exception&) {
        if (must) throw;
        return std::nullopt;
    }
}

// The panel as the user sees it, once the item's label says `label` and the panel has
// painted what the phase shows (`painted`). The panel repaints on its own time after NewIcon
// or a change of its settings, later still on a loaded machine, so the strip is looked at
// until it shows the phase or 20 s have gone by; the caller's checks then say what is wrong.
Pixels panel_when(StatusWatcher& bar, const std::string& item, const std::regex& label,
                  const std::function<bool(const Pixels&)>& painted, const fs::path& png,
                  const fs::path& artifacts) {
    std::string seen;
    bool matched = wait_until(
        [&] {
            seen = bar.item_string(item, "XAyatanaLabel").value_or("");
            return std::regex_match(seen, label);
        },
        30s, [&] { bar.pump(); });
    EXPECT_TRUE(matched) << "label: " << seen;
    Pixels strip;
    auto look = [&] {
        auto shot = panel_strip(artifacts, false);
        if (!shot) return false;
        strip = std::move(*shot);
        return painted(strip);
    };
    if (!look()) wait_until(look, 20s, [&] { bar.pump(); });
    if (strip.width == 0) strip = *panel_strip(artifacts, true);
    write_png(strip, png);
    return strip;
}

int menu_id(StatusWatcher& bar, const std::string& item, const std::string& label) {
    for (auto& [id, text] : bar.menu(item))
        if (text == label) return id;
    return -1;
}

void run_panel_scenario() {
    fs::path artifacts = fs::current_path() / "e2e-panel-artifacts";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    std::cout << "artifacts: " << artifacts << std::endl;

    TempHome home;
    ::setenv("QUORVEL_RESOURCES", QUORVEL_RESOURCES_DIR, 1);
    ::setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    ::setenv("GDK_SCALE", "1", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    write_panel_config();

    auto now = system_clock::now();
    FeedServer feed;
    feed.serve("/team.ics", one_meeting_feed(now + 30min + 20s));
    auto added = run_quorvel({"calendars", "add", feed.url("/team.ics"), "--name", "Team"});
    ASSERT_EQ(added.status, 0) << added.err;

    VirtualDisplay display(SCREEN_W, SCREEN_H, artifacts / "xvfb.log");
    ::setenv("DISPLAY", display.name().c_str(), 1);
    FakePortal portal(2 - 1);  // dark
    StatusWatcher bar(false);  // the panel is the watcher
    auto pump = [&] { bar.pump(); };

    Child settings({xfconfd()->string()}, 170s, artifacts / "xfconfd.log");
    Child panel({"xfce4-panel", "--disable-wm-check"}, 170s, artifacts / "panel.log");
    ASSERT_TRUE(
        wait_until([&] { return bar.has_owner("org.kde.StatusNotifierWatcher"); }, 20s, pump))
        << "the panel's notification area never took the watcher's name; log:\n"
        << panel_file_text(artifacts / "panel.log");
    std::optional<Pixels> shot;
    wait_until([&] { return (shot = panel_strip(artifacts, false)).has_value(); }, 10s, pump);
    Pixels empty = shot ? *shot : *panel_strip(artifacts, true);
    write_png(empty, artifacts / "panel-empty.png");

    Child app({QUORVEL_BINARY}, 160s, artifacts / "quorvel.log");
    std::string item;
    ASSERT_TRUE(wait_until(
        [&] {
            auto names = bar.names_starting("org.kde.StatusNotifierItem-");
            if (!names.empty()) item = names.front();
            return !item.empty();
        },
        20s, pump))
        << panel_file_text(artifacts / "quorvel.log");

    // Normal: whole minutes in the panel's light text colour.
    auto light_digits = [](const Pixels& p) { return pixels_near(p, {0.9, 0.9, 0.9, 1}, 24) > 10; };
    Pixels normal = panel_when(bar, item, std::regex("^Design review \u00b7 (29|30)m$"),
                               light_digits, artifacts / "panel-normal.png", artifacts);
    EXPECT_GT(differing_share(normal, empty, 24), 0.0005) << "no icon on the panel";
    EXPECT_GT(pixels_near(normal, {0.9, 0.9, 0.9, 1}, 24), 10);

    // The item's menu: join the next meeting, refresh and the rest.
    int refresh = menu_id(bar, item, "Refresh");
    ASSERT_GE(refresh, 0);
    EXPECT_GE(menu_id(bar, item, "Join Design review"), 0);
    EXPECT_GE(menu_id(bar, item, "Settings\u2026"), 0);
    auto tooltip = bar.item_tooltip(item);
    ASSERT_TRUE(tooltip);
    EXPECT_TRUE(std::regex_match(tooltip->first, std::regex("^Design review \u00b7 (29|30)m$")))
        << tooltip->first;
    EXPECT_TRUE(tooltip->second.ends_with(" \u00b7 Team")) << tooltip->second;

    // Imminent: minutes and seconds, amber.
    feed.serve("/team.ics", one_meeting_feed(system_clock::now() + 4min + 30s));
    ASSERT_TRUE(bar.click_menu(item, refresh));
    Pixels imminent = panel_when(
        bar, item, std::regex("^\u25cf Design review \u00b7 4m \\d\\ds$"),
        [](const Pixels& p) { return pixels_near(p, theme::ALERT_TEXT, 30) > 10; },
        artifacts / "panel-imminent.png", artifacts);
    EXPECT_GT(differing_share(imminent, normal, 24), 0.0005);
    EXPECT_GT(pixels_near(imminent, theme::ALERT_TEXT, 30), 10);

    // Started: the green mark.
    feed.serve("/team.ics", one_meeting_feed(system_clock::now() - 1min));
    ASSERT_TRUE(bar.click_menu(item, refresh));
    Pixels started = panel_when(
        bar, item, std::regex("^\u25cf Design review \u00b7 started$"),
        [](const Pixels& p) { return pixels_near(p, theme::LIVE_DOT, 30) > 10; },
        artifacts / "panel-started.png", artifacts);
    EXPECT_GT(differing_share(started, imminent, 24), 0.0005);
    EXPECT_GT(pixels_near(started, theme::LIVE_DOT, 30), 10);

    // A light panel and a light colour scheme: the countdown turns dark. The panel takes its
    // settings live from xfconf.
    for (std::vector<std::string> set :
         {std::vector<std::string>{"-p", "/panels/dark-mode", "-s", "false"},
          {"-p", "/panels/panel-1/background-style", "-n", "-t", "uint", "-s", "1"},
          {"-p", "/panels/panel-1/background-rgba", "-n", "-t", "double", "-t", "double", "-t",
           "double", "-t", "double", "-s", "0.95", "-s", "0.95", "-s", "0.95", "-s", "1"}}) {
        set.insert(set.begin(), {"xfconf-query", "-c", "xfce4-panel"});
        auto r = support::run_program(set, 15s);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    portal.change(2);
    feed.serve("/team.ics", one_meeting_feed(system_clock::now() + 30min + 20s));
    ASSERT_TRUE(bar.click_menu(item, refresh));
    Pixels light = panel_when(
        bar, item, std::regex("^Design review \u00b7 (29|30)m$"),
        [&](const Pixels& p) {
            return pixels_near(p, {0.16, 0.16, 0.18, 1}, 40) > 10 &&
                   pixels_near(p, {0.9, 0.9, 0.9, 1}, 10) <
                       pixels_near(normal, {0.9, 0.9, 0.9, 1}, 10);
        },
        artifacts / "panel-light.png", artifacts);
    // Dark digits: the item's own (the colour scheme) or the panel's text colour, into which
    // it recolours the symbolic icon.
    EXPECT_GT(pixels_near(light, {0.16, 0.16, 0.18, 1}, 40), 10);
    EXPECT_LT(pixels_near(light, {0.9, 0.9, 0.9, 1}, 10),
              pixels_near(normal, {0.9, 0.9, 0.9, 1}, 10));
    int dark_ink = 0;
    wait_until(
        [&] {
            auto own = bar.item_icon(item);
            dark_ink = 0;
            if (own)
                for (std::size_t i = 0; i + 3 < own->second.size(); i += 4)
                    if (own->second[i] >= 200 && own->second[i + 1] < 80) ++dark_ink;
            return dark_ink > 10;
        },
        10s, pump);
    EXPECT_GT(dark_ink, 10) << "the item's own pixmap did not turn dark";

    // Quit from the menu.
    int quit = menu_id(bar, item, "Quit");
    ASSERT_GE(quit, 0);
    ASSERT_TRUE(bar.click_menu(item, quit));
    auto status = app.wait_exit(15s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

// The work area a window manager publishes (none runs here): the screen less the panel.
// The root window serves as its own check window.
bool publish_work_area(const std::string& display, long x, long y, long width, long height) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    Window root = DefaultRootWindow(d);
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
    Atom workarea = XInternAtom(d, "_NET_WORKAREA", False);
    long area[4] = {x, y, width, height};
    XChangeProperty(d, root, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&root), 1);
    XChangeProperty(d, root, supported, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&workarea), 1);
    XChangeProperty(d, root, workarea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(area), 4);
    XCloseDisplay(d);
    return true;
}

std::optional<WindowGeometry> shown_popover() {
    for (const auto& w : visible_windows("Quorvel"))
        if (w.width == 420) return w;
    return std::nullopt;
}

// Where the panel draws the item: the box of the strip's pixels that differ from the empty
// panel's.
std::optional<platform::Rect> icon_box(const Pixels& strip, const Pixels& empty) {
    int x0 = strip.width, y0 = strip.height, x1 = -1, y1 = -1;
    for (int y = 0; y < strip.height; ++y)
        for (int x = 0; x < strip.width; ++x) {
            std::uint32_t a = strip.at(x, y), b = empty.at(x, y);
            bool differs = false;
            for (int shift : {0, 8, 16})
                differs =
                    differs || std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 24;
            if (!differs) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return std::nullopt;
    return platform::Rect{double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

const char* const TOGGLE_SCENARIO = "Panel.ToggleOpensThePopoverByTheItem";
constexpr int TOGGLE_SCREEN_H = 600, GAP = 4, POPOVER_W = 420;

// `quorvel toggle` says nothing of where the item is, and the pointer may be anywhere: the
// popover opens at the top-right of the work area until the panel has told the item's place
// with a click, and by the item after that.
void run_toggle_scenario() {
    fs::path artifacts = fs::current_path() / "e2e-toggle-artifacts";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    std::cout << "artifacts: " << artifacts << std::endl;

    TempHome home;
    ::setenv("QUORVEL_RESOURCES", QUORVEL_RESOURCES_DIR, 1);
    ::setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    ::setenv("GDK_SCALE", "1", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    write_panel_config();
    FeedServer feed;
    feed.serve("/team.ics", one_meeting_feed(system_clock::now() + 30min));
    ASSERT_EQ(run_quorvel({"calendars", "add", feed.url("/team.ics"), "--name", "Team"}).status, 0);

    VirtualDisplay display(SCREEN_W, TOGGLE_SCREEN_H, artifacts / "xvfb.log");
    ::setenv("DISPLAY", display.name().c_str(), 1);
    StatusWatcher bar(false);
    auto pump = [&] { bar.pump(); };
    Child settings({xfconfd()->string()}, 110s, artifacts / "xfconfd.log");
    Child panel({"xfce4-panel", "--disable-wm-check"}, 110s, artifacts / "panel.log");
    ASSERT_TRUE(
        wait_until([&] { return bar.has_owner("org.kde.StatusNotifierWatcher"); }, 20s, pump))
        << panel_file_text(artifacts / "panel.log");
    std::optional<Pixels> empty;
    wait_until([&] { return (empty = panel_strip(artifacts, false)).has_value(); }, 10s, pump);
    ASSERT_TRUE(empty);
    // Once the panel holds the display open: the server forgets the root window's properties
    // when its last client leaves.
    ASSERT_TRUE(publish_work_area(display.name(), 0, PANEL_H, SCREEN_W, TOGGLE_SCREEN_H - PANEL_H));

    Child app({QUORVEL_BINARY}, 100s, artifacts / "quorvel.log");
    std::optional<platform::Rect> icon;
    ASSERT_TRUE(wait_until(
        [&] {
            auto strip = panel_strip(artifacts, false);
            if (strip) icon = icon_box(*strip, *empty);
            return icon.has_value();
        },
        20s, pump))
        << "no icon on the panel; " << panel_file_text(artifacts / "quorvel.log");
    // `quorvel toggle` reaches the app by its name on the bus, which may come after the icon.
    ASSERT_TRUE(wait_until([&] { return bar.has_owner("org.quorvel.Quorvel"); }, 10s, pump))
        << panel_file_text(artifacts / "quorvel.log");

    auto toggle = [&] {
        auto r = run_quorvel({"toggle"});
        ASSERT_EQ(r.status, 0) << r.err;
    };
    auto opened = [&] {
        std::optional<WindowGeometry> shown;
        wait_until([&] { return (shown = shown_popover()).has_value(); }, 10s, pump);
        return shown;
    };
    auto closed = [&] { return wait_until([] { return !shown_popover(); }, 10s, pump); };

    // The pointer in the middle of the screen, nowhere near the item.
    xdotool({"mousemove", std::to_string(SCREEN_W / 2), std::to_string(TOGGLE_SCREEN_H / 2)});
    toggle();
    auto corner = opened();
    ASSERT_TRUE(corner) << panel_file_text(artifacts / "quorvel.log");
    EXPECT_EQ(corner->x + corner->width, SCREEN_W - GAP);
    EXPECT_EQ(corner->y, PANEL_H + GAP);
    toggle();
    ASSERT_TRUE(closed());

    // A click on the item: the panel tells where it is, and the popover opens under it.
    double cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;
    xdotool({"mousemove", std::to_string(std::lround(cx)), std::to_string(std::lround(cy)), "click",
             "1"});
    auto under = opened();
    ASSERT_TRUE(under) << "the click on the item opened nothing";
    const int expected_x = static_cast<int>(
        std::clamp(std::round(cx - POPOVER_W / 2.0), 0.0, double(SCREEN_W - POPOVER_W)));
    EXPECT_EQ(under->x, expected_x);
    EXPECT_GE(under->y, PANEL_H);
    EXPECT_LE(under->y, PANEL_H + 2 * GAP);
    toggle();
    ASSERT_TRUE(closed());

    // Later, with the pointer far away: by the item again.
    xdotool({"mousemove", "10", std::to_string(TOGGLE_SCREEN_H - 10)});
    toggle();
    auto again = opened();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->x, under->x);
    EXPECT_EQ(again->y, under->y);
    toggle();
    ASSERT_TRUE(closed());
}

TEST(Panel, ToggleOpensThePopoverByTheItem) {
#ifndef QUORVEL_E2E_DESKTOP
    GTEST_SKIP() << "this build has no desktop backend";
#endif
    for (const char* tool :
         {"Xvfb", "dbus-run-session", "xdotool", "xwd", "timeout", "xfce4-panel"})
        ASSERT_TRUE(find_program(tool)) << tool << " is not installed: run scripts/bootstrap test";
    ASSERT_TRUE(xfconfd()) << "xfconfd is not installed: run scripts/bootstrap test";
    in_own_session_bus(PANEL_INNER_FLAG, TOGGLE_SCENARIO, std::chrono::seconds(120),
                       run_toggle_scenario);
}

TEST(Panel, CountdownInTheIconOnXfcePanel) {
#ifndef QUORVEL_E2E_DESKTOP
    GTEST_SKIP() << "this build has no desktop backend";
#endif
    // Debian has every one of these: a missing one is a machine not set up, not a skip.
    for (const char* tool :
         {"Xvfb", "dbus-run-session", "xdotool", "xwd", "timeout", "xfce4-panel"})
        ASSERT_TRUE(find_program(tool)) << tool << " is not installed: run scripts/bootstrap test";
    ASSERT_TRUE(xfconfd()) << "xfconfd is not installed: run scripts/bootstrap test";
    // The scenario runs in a child of its own session bus.
    in_own_session_bus(PANEL_INNER_FLAG, PANEL_SCENARIO, std::chrono::seconds(200),
                       run_panel_scenario);
}

}  // namespace
}  // namespace quorvel::testing
