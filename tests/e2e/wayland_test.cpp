// The desktop app on sway, headless: the popover is a layer surface by the bar, not a window
// that the compositor tiles or floats, and it has the keyboard.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "desktop_session.h"
#include "status_watcher.h"
#include "support/process.h"
#include "temp_home.h"
#ifdef QUORVEL_E2E_DESKTOP
#include "platform/gtk/gtk_backend.h"
#endif

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs sway without a screen inside a private session bus, with the test itself playing the status
// bar, and checks where the popover lands by two independent readings: the pixels of a screenshot
// and the layer surface requests in sway's debug log. The TEST at the end only checks for tools
// and hands run_sway_scenario to in_own_session_bus. The scenario opens the popover twice, by
// `quorvel toggle` and by an Activate call from the bar, and compares the first opening with the
// output of `quorvel render`. Sway must be up and its socket exported before the app, grim or
// wtype starts, and the bar must own its bus name before the app looks for it.
const char* const SWAY_FLAG = "QUORVEL_E2E_SWAY_BUS";
// The suite and name of the TEST at the end, joined by a dot: rename the two together.
const char* const SWAY_SCENARIO = "Wayland.OnSwayThePopoverIsALayerSurfaceByTheBar";
constexpr int OUTPUT_WIDTH = 1280, OUTPUT_HEIGHT = 800;

// Reads the file afresh on each call; a file that cannot be opened gives an empty string, so it
// can be used in failure messages.
std::string text_of(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A rectangle of the screen, in pixels.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Box&, const Box&) = default;
};
// Prints width, height and offset in the X geometry style, as in 420x300+856+4, for the failure
// messages below.
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
}

// Compares red, green and blue one by one and ignores the top byte. With a tolerance of 6,
// 0x202020 and 0x262020 are close, 0x272020 is not.
bool close_to(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
    return true;
}

// The bounds of what is drawn over the desktop's plain background inside `within`, if
// anything.
std::optional<Box> drawn_box(const Pixels& shot, std::uint32_t background, Box within) {
    // The bounds start inside out, so the first differing pixel sets all four; x1 still at -1
    // afterwards means that nothing was drawn.
    int x0 = within.x + within.width, y0 = within.y + within.height, x1 = -1, y1 = -1;
    for (int y = within.y; y < within.y + within.height; ++y)
        for (int x = within.x; x < within.x + within.width; ++x)
            if (!close_to(shot.at(x, y), background, 6)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return std::nullopt;
    // Both ends are inclusive, hence the + 1: columns 856 to 1275 make a width of 420.
    return Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

const Box WHOLE_OUTPUT{0, 0, OUTPUT_WIDTH, OUTPUT_HEIGHT};

// The layer surfaces sway reports in its debug log, as it got them.
struct LayerSurface {
    // layer_surfaces fills this struct by position, so the fields must stay in the order of the
    // groups in its regex, the margins running top, right, bottom, left.
    std::string name_space;
    int layer = -1;
    unsigned anchor = 0;  // top 1, bottom 2, left 4, right 8
    int width = 0, height = 0;
    int margin_top = 0, margin_right = 0, margin_bottom = 0, margin_left = 0;
};
std::vector<LayerSurface> layer_surfaces(const std::string& log) {
    // The comma that ends the pattern matters because sway may still be writing the log: a line
    // cut off inside its last number does not match, rather than giving a shortened margin.
    static const std::regex line(
        "new layer surface: namespace (\\S+) layer (\\d+) anchor (\\d+) size (\\d+)x(\\d+) "
        "margin (\\d+),(\\d+),(\\d+),(\\d+),");
    std::vector<LayerSurface> out;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
        const auto& m = *it;
        out.push_back({m[1], std::stoi(m[2]), unsigned(std::stoul(m[3])), std::stoi(m[4]),
                       std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7]), std::stoi(m[8]),
                       std::stoi(m[9])});
    }
    return out;
}

// sway on the headless backend, one 1280 x 800 output, no input devices, in a folder of its
// own. It refuses to run as root: then it runs as nobody.
class Sway {
  public:
    explicit Sway(const fs::path& artifacts) : m_log(artifacts / "sway.log") {
        std::string tmpl = (fs::temp_directory_path() / "quorvel-sway-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the folder's real name is in tmpl only after the
        // call.
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        m_dir = tmpl;
        m_run = m_dir / "run";
        fs::create_directory(m_run);
        // The runtime directory has to be private to its user, as the XDG rules ask.
        fs::permissions(m_run, fs::perms::owner_all, fs::perm_options::replace);
        fs::path config = m_dir / "config";
        // The stream is a temporary, closed at the end of this statement, so the config is
        // complete on disk before sway starts.
        std::ofstream(config) << "output HEADLESS-1 resolution " << OUTPUT_WIDTH << "x"
                              << OUTPUT_HEIGHT << "\n";
        std::vector<std::string> argv;
        // As root, the folder, the runtime directory and the config all go to nobody, since sway
        // must read the config and create its sockets there. The setpriv words become the front of
        // the command line, before env and sway.
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody) throw std::runtime_error("no user nobody to run sway as");
            for (const auto& p : {m_dir, m_run, config})
                if (::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                    throw std::runtime_error("cannot hand " + p.string() + " to nobody");
            argv = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                    "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
        }
        // `env -i` drops the inherited environment, so a desktop the test is started from cannot
        // influence sway; whatever sway needs has to be listed here.
        std::vector<std::string> sway = {"env",
                                         "-i",
                                         "PATH=/usr/bin:/bin",
                                         "HOME=" + m_dir.string(),
                                         "XDG_RUNTIME_DIR=" + m_run.string(),
                                         "WLR_BACKENDS=headless",
                                         "WLR_LIBINPUT_NO_DEVICES=1",
                                         "WLR_RENDERER=pixman",
                                         "sway",
                                         "-d",
                                         "-c",
                                         config.string()};
        argv.insert(argv.end(), sway.begin(), sway.end());
        // Less than the 180 seconds the whole bus session gets.
        m_server.emplace(argv, std::chrono::seconds(170), m_log);
        bool up = wait_until(
            [&] {
                // Sway is ready when both sockets exist: the Wayland one for clients and the IPC
                // one for swaymsg. The lock file beside the Wayland socket shares its prefix and
                // must not be taken for it.
                for (const auto& e : fs::directory_iterator(m_run)) {
                    std::string name = e.path().filename();
                    if (name.starts_with("wayland-") && !name.ends_with(".lock")) m_socket = e;
                    if (name.starts_with("sway-ipc.")) m_ipc = e;
                }
                return !m_socket.empty() && !m_ipc.empty();
            },
            20s);
        if (!up) throw std::runtime_error("sway did not start:\n" + text_of(m_log));
    }
    ~Sway() {
        // Sway is stopped before its folder goes, and the error_code overload keeps a failed
        // removal from throwing out of the destructor.
        m_server.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    const fs::path& socket() const { return m_socket; }
    const fs::path& runtime_dir() const { return m_run; }
    // The log only grows during a run, so a later call also returns the surfaces of earlier
    // openings.
    std::string log() const { return text_of(m_log); }

    std::string tree() const {
        auto r = support::run_program({"swaymsg", "-s", m_ipc.string(), "-t", "get_tree"}, 15s);
        if (r.exit_code != 0) throw std::runtime_error("swaymsg failed: " + r.err);
        return r.out;
    }

    // The whole output as grim takes it.
    Pixels screenshot(const fs::path& png) const {
        // grim finds the compositor through WAYLAND_DISPLAY, which the scenario sets once sway is
        // up.
        auto r = support::run_program({"grim", png.string()}, 15s);
        if (r.exit_code != 0) throw std::runtime_error("grim failed: " + r.err);
        return read_png_over(png, 0);
    }

  private:
    fs::path m_log, m_dir, m_run, m_socket, m_ipc;
    // Optional so that the process can start after the folder and config are made, and end before
    // they are removed.
    std::optional<Child> m_server;
};

// A failed ASSERT returns from here, and the locals then go in reverse order: the app and the
// keyboard end before sway does.
void run_sway_scenario() {
#ifdef QUORVEL_E2E_DESKTOP
    fs::path artifacts = fs::current_path() / "e2e-artifacts-wayland";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    std::cout << "artifacts: " << artifacts << std::endl;

    TempHome home;
    ::setenv("QUORVEL_RESOURCES", QUORVEL_RESOURCES_DIR, 1);
    Sway sway(artifacts);
    ::setenv("WAYLAND_DISPLAY", sway.socket().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", sway.runtime_dir().c_str(), 1);
    ::unsetenv("DISPLAY");
    ::setenv("GDK_SCALE", "1", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);

    // Without input devices the seat has no keyboard: a virtual one stays for the test.
    Child keyboard({"wtype", "-s", "160000", "-k", "Shift_L"}, std::chrono::seconds(170),
                   artifacts / "wtype.log");

    StatusWatcher bar;
    // Handed to the waits, because the bar answers the app's bus calls only while its context is
    // pumped.
    auto pump = [&] { bar.pump(); };
    ASSERT_TRUE(wait_until([&] { return bar.owns_name(); }, 10s, pump));
    fs::path app_log = artifacts / "quorvel.log";
    Child app({QUORVEL_BINARY}, std::chrono::seconds(170), app_log);
    ASSERT_TRUE(wait_until([&] { return !bar.registered().empty(); }, 20s, pump))
        << "the item never registered; log:\n"
        << text_of(app_log);
    const std::string item = bar.registered().front();

    fs::path shot_png = artifacts / "sway.png";
    // Taken before the popover first opens: later shots are compared with this plain background
    // colour, so the output must be uniform.
    const Pixels empty = sway.screenshot(shot_png);
    const std::uint32_t background = empty.at(0, 0);
    ASSERT_FALSE(drawn_box(empty, background, WHOLE_OUTPUT)) << "the output is not plain";
    auto popover_box = [&](Box within = WHOLE_OUTPUT) {
        std::optional<Box> box;
        wait_until(
            [&] {
                // Each poll overwrites the same png; the shots worth keeping are written under
                // other names. A box of another width counts as not there yet, and after the
                // timeout the result is none.
                box = drawn_box(sway.screenshot(shot_png), background, within);
                return box && box->width == 420;
            },
            10s, pump);
        return box && box->width == 420 ? box : std::nullopt;
    };
    auto gone_from = [&](Box where) {
        return wait_until([&] { return !drawn_box(sway.screenshot(shot_png), background, where); },
                          10s, pump);
    };

    // `quorvel toggle` gives no point: the top-right corner, 4 points off both edges.
    auto toggled = run_quorvel({"toggle"});
    ASSERT_EQ(toggled.status, 0) << toggled.err;
    auto corner = popover_box();
    ASSERT_TRUE(corner) << "no popover on the output; log:\n" << text_of(app_log);
    EXPECT_EQ(corner->x + corner->width, OUTPUT_WIDTH - 4) << *corner;
    EXPECT_EQ(corner->y, 4) << *corner;
    Pixels shot = sway.screenshot(shot_png);
    write_png(shot, artifacts / "top-right.png");

    // sway got a layer surface in that corner, and has no window of the app in its tree.
    auto surfaces = layer_surfaces(sway.log());
    ASSERT_FALSE(surfaces.empty()) << "sway saw no layer surface";
    // The newest surface is the last in the log. This reference points into `surfaces` and ends
    // when that is assigned again below.
    const LayerSurface& first = surfaces.back();
    EXPECT_EQ(first.name_space, "quorvel");
    EXPECT_EQ(first.layer, 3);    // overlay
    EXPECT_EQ(first.anchor, 9u);  // top and right
    EXPECT_EQ(first.width, corner->width);
    EXPECT_EQ(first.height, corner->height);
    EXPECT_EQ(first.margin_top, 4);
    EXPECT_EQ(first.margin_right, 4);
    std::string tree = sway.tree();
    // In sway's tree a Wayland window carries an app_id, so the key's absence shows that the
    // popover is not a window.
    EXPECT_EQ(tree.find("\"app_id\""), std::string::npos) << tree;
    EXPECT_EQ(tree.find("Quorvel"), std::string::npos) << tree;

    // What stands there is the popover that `quorvel render` draws.
    fs::path render_png = artifacts / "render.png";
    auto rendered = run_quorvel({"render", "--out", render_png.string()});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const platform::Color material = platform::gtk::GtkBackend::POPOVER_MATERIAL;
    auto byte = [](double c) { return static_cast<std::uint32_t>(std::lround(c * 255)); };
    // The render is read over the backend's popover material, packed as 0xRRGGBB, to match what
    // the screen shows.
    Pixels expected = read_png_over(
        render_png, byte(material.r) << 16 | byte(material.g) << 8 | byte(material.b));
    // The sizes must agree before the two images are compared pixel by pixel.
    ASSERT_EQ(expected.width, corner->width);
    ASSERT_EQ(expected.height, corner->height);
    Pixels on_screen = crop(shot, corner->x, corner->y, corner->width, corner->height);
    // Inside the frame, which the desktop draws and the render does not.
    EXPECT_LE(differing_share(crop(on_screen, 1, 1, on_screen.width - 2, on_screen.height - 2),
                              crop(expected, 1, 1, expected.width - 2, expected.height - 2), 12),
              0.002)
        << "see top-right.png and render.png in " << artifacts;

    // Closed, and past the moment in which a click on the item would count as the one that
    // closed it.
    ASSERT_EQ(run_quorvel({"toggle"}).status, 0);
    ASSERT_TRUE(gone_from(*corner));
    std::this_thread::sleep_for(600ms);

    // A click on an item of a bar at the bottom, in the left half: the bottom-left corner,
    // the popover centred under the click.
    ASSERT_TRUE(bar.activate(item, 300, 790));
    auto bottom_left = popover_box();
    ASSERT_TRUE(bottom_left) << "no popover after the bar's click";
    // Half of the 420 pixels lies left of the click: 300 - 210 = 90, the same number sway reports
    // below as the left margin.
    EXPECT_EQ(bottom_left->x, 300 - 210) << *bottom_left;
    EXPECT_EQ(bottom_left->y + bottom_left->height, OUTPUT_HEIGHT - 4) << *bottom_left;
    write_png(sway.screenshot(shot_png), artifacts / "bottom-left.png");
    // Read again, since the second opening has added its own line to the log.
    surfaces = layer_surfaces(sway.log());
    ASSERT_FALSE(surfaces.empty());
    EXPECT_EQ(surfaces.back().name_space, "quorvel");
    EXPECT_EQ(surfaces.back().anchor, 6u);  // bottom and left
    EXPECT_EQ(surfaces.back().margin_bottom, 4);
    EXPECT_EQ(surfaces.back().margin_left, 90);
    EXPECT_EQ(sway.tree().find("\"app_id\""), std::string::npos);

    // It has the keyboard: Escape closes it.
    auto escape = support::run_program({"wtype", "-k", "Escape"}, 15s);
    ASSERT_EQ(escape.exit_code, 0) << escape.err;
    EXPECT_TRUE(gone_from(*bottom_left)) << "Escape did not close the popover";

    // The app is ended before its log is read, so that messages from its shutdown are included.
    app.terminate();
    keyboard.terminate();
    std::string log = text_of(app_log);
    // GLib and GTK mark failed internal checks with this word.
    EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << log;
#endif
}

TEST(Wayland, OnSwayThePopoverIsALayerSurfaceByTheBar) {
#ifndef QUORVEL_E2E_DESKTOP
    GTEST_SKIP() << "this build has no desktop backend";
#endif
    std::vector<std::string> tools = {"sway",  "swaymsg",          "grim",
                                      "wtype", "dbus-run-session", "timeout"};
    // Only root needs setpriv, to hand sway over to nobody.
    if (::geteuid() == 0) tools.push_back("setpriv");
    for (const auto& tool : tools)
        if (!find_program(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
    in_own_session_bus(SWAY_FLAG, SWAY_SCENARIO, std::chrono::seconds(180), run_sway_scenario);
}

}  // namespace
}  // namespace quorvel::testing
