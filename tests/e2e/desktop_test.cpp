// The desktop app end to end: the real binary on a virtual X display and a private session
// bus, against a loopback feed, driven the way a status bar and a user would.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/app_delegate.h"
#include "calendar_data/desktop_calendars.h"
#include "desktop_session.h"
#include "feed_server.h"
#include "platform/headless/headless.h"
#include "platform/text_field.h"
#include "status_watcher.h"
#include "support/clock.h"
#include "support/process.h"
#include "temp_home.h"
#include "theme/theme.h"
#include "ui/ui.h"
#ifdef QUORVEL_E2E_DESKTOP
#include "platform/gtk/gtk_backend.h"
#endif

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;
using platform::Point;
using platform::View;

const char* const INNER_FLAG = "QUORVEL_E2E_BUS";
const char* const SCENARIO = "Desktop.WholePathUnderXvfbAndASessionBus";
const char* const SCALED_SCENARIO = "Desktop.ScaledPopoverFitsAShortScreen";
const char* const READER_SCENARIO = "Desktop.AScreenReaderJoinsTheComingMeeting";
const char* const LONG_DAY_SCENARIO = "Desktop.AScreenReaderHearsEveryRowOfALongDay";

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// t formatted by strftime, in UTC or in the local zone.
std::string formatted(system_clock::time_point t, const char* format, bool local = false) {
    std::time_t s = system_clock::to_time_t(t);
    std::tm tm{};
    if (local)
        localtime_r(&s, &tm);
    else
        gmtime_r(&s, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

std::string ics_time(system_clock::time_point t) {
    return formatted(t, "%Y%m%dT%H%M%SZ");
}
std::string iso_utc(system_clock::time_point t) {
    return formatted(t, "%Y-%m-%dT%H:%M:%SZ");
}
std::string local_clock(system_clock::time_point t) {
    return formatted(t, "%H:%M", true);
}

std::string vevent(const std::string& uid, const std::string& summary,
                   system_clock::time_point start, minutes length) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:" + ics_time(start) +
           "\r\nDTSTART:" + ics_time(start) + "\r\nDTEND:" + ics_time(start + length) +
           "\r\nSUMMARY:" + summary +
           "\r\nDESCRIPTION:Join at https://meet.google.com/abc-defg-hij\r\nEND:VEVENT\r\n";
}

// A fixed-offset zone in which it is noon now, so that every meeting of the test falls on
// the same local day whenever the test runs.
std::string noon_zone() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    int offset = 12 - utc.tm_hour;  // hours east of UTC
    // POSIX zones count west of UTC as positive.
    return "QRV" + std::string(offset > 0 ? "-" : "+") + std::to_string(std::abs(offset));
}

View* find_view(View& v, const std::function<bool(View&)>& match) {
    if (match(v)) return &v;
    for (auto& child : v.subviews())
        if (View* found = find_view(*child, match)) return found;
    return nullptr;
}

// The clickable view (row, link, button) that holds a label with this text.
View* clickable_with_text(View& root, const std::string& text) {
    View* labelled = find_view(root, [&](View& v) {
        auto* f = dynamic_cast<platform::TextField*>(&v);
        return f && f->string_value() == text;
    });
    for (View* v = labelled; v; v = v->superview())
        if (dynamic_cast<ui::HoverView*>(v)) return v;
    return nullptr;
}

View* icon_button(View& root, const std::string& symbol) {
    return find_view(root, [&](View& v) {
        auto* b = dynamic_cast<ui::IconButton*>(&v);
        return b && b->icon() && b->icon()->image() && b->icon()->image()->symbol_name() == symbol;
    });
}

View* editable_field(View& root) {
    return find_view(root, [](View& v) {
        auto* f = dynamic_cast<platform::TextField*>(&v);
        return f && f->is_editable();
    });
}

Point centre(View& v) {
    platform::Rect r = v.frame_in_root();
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// The same state as the desktop app's, laid out headless in this process: where its rows
// and buttons are, and how high each view is.
class Model {
  public:
    Model() : m_backend(platform::headless::install()) {
        m_backend.application().adopt_current_thread();
        app::AppOptions options;
        options.start_loops = false;
        m_delegate = std::make_unique<app::AppDelegate>(m_backend, options);
        m_delegate->applicationDidFinishLaunching();
        settle();
        m_delegate->popover().toggle();
        settle();
    }
    ~Model() {
        m_delegate.reset();
        platform::uninstall_backend();
    }

    View& root() { return *m_delegate->controller().view(); }
    int height() { return static_cast<int>(std::ceil(root().frame().height)); }
    void click(View& v) {
        m_backend.last_popover()->window().click(centre(v));
        settle();
    }
    void type(const std::string& text) {
        m_backend.last_popover()->window().type(text);
        settle();
    }

  private:
    void settle() {
        while (m_delegate->refresh_cycle().is_fetching()) {
            m_backend.application().wait_for_post(200ms);
            m_backend.application().run_pending();
        }
        m_backend.application().run_pending();
        // The add view lists the desktop's calendars, as the app found them on this bus
        // (this program has no module to ask them itself).
        m_delegate->wait_for_workers();
        m_backend.application().run_pending();
        views::State& state = m_delegate->state();
        if (state.view == views::PopoverView::Add && !lists_the_desktop(state)) {
            state.desktop_calendars = desktop_listing();
            m_delegate->popover().rerender();
        }
    }

    // Whether the state's listing is the app's already: a render again would drop the focus.
    static bool lists_the_desktop(const views::State& state) {
        if (!state.desktop_calendars) return false;
        const auto& shown = *state.desktop_calendars;
        const auto listing = desktop_listing();
        if (shown.problem != listing.problem || shown.calendars.size() != listing.calendars.size())
            return false;
        for (size_t i = 0; i < shown.calendars.size(); ++i)
            if (shown.calendars[i].uid != listing.calendars[i].uid) return false;
        return true;
    }

    static calendar_data::DesktopListing desktop_listing() {
        static const calendar_data::DesktopListing listing = [] {
            calendar_data::DesktopListing out;
            auto r = run_quorvel({"calendars", "desktop", "--json"});
            if (r.status != 0) {
                out.problem = std::string(calendar_data::EDS_NOT_RUNNING);
                return out;
            }
            for (const auto& c : support::ordered_json::parse(r.out))
                out.calendars.push_back({c["uid"], c["name"], c["account"], c["color"]});
            return out;
        }();
        return listing;
    }

    platform::headless::HeadlessBackend& m_backend;
    std::unique_ptr<app::AppDelegate> m_delegate;
};

std::optional<WindowGeometry> popover_window() {
    for (const auto& w : visible_windows("Quorvel"))
        if (w.width == 420) return w;
    return std::nullopt;
}

void click_at(const WindowGeometry& window, Point p) {
    xdotool({"mousemove", std::to_string(window.x + static_cast<int>(std::lround(p.x))),
             std::to_string(window.y + static_cast<int>(std::lround(p.y))), "click", "1"});
}

// Waits for the popover to stand on the screen exactly `height` points high.
std::optional<WindowGeometry> popover_of_height(int height) {
    std::optional<WindowGeometry> found;
    wait_until(
        [&] {
            found = popover_window();
            return found && found->height == height;
        },
        10s);
    return found && found->height == height ? found : std::nullopt;
}

int countdown_seconds(const std::smatch& m) {
    return std::stoi(m[1].str()) * 60 + std::stoi(m[2].str());
}

void run_scenario() {
#ifdef QUORVEL_E2E_DESKTOP
    fs::path artifacts = fs::current_path() / "e2e-artifacts";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    std::cout << "artifacts: " << artifacts << std::endl;

    TempHome home;
    ::setenv("TZ", noon_zone().c_str(), 1);
    ::tzset();
    ::setenv("QUORVEL_RESOURCES", QUORVEL_RESOURCES_DIR, 1);

    // A meeting a few minutes ahead (inside the five-minute alert) and one later today.
    auto start = floor<minutes>(system_clock::now()) + 5min;
    FeedServer feed;
    const std::string team_head =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvel e2e//EN\r\n" +
        vevent("review@e2e", "Design review", start, 30min) +
        vevent("planning@e2e", "Planning", start + 60min, 45min);
    feed.serve("/team.ics", team_head + "END:VCALENDAR\r\n");
    auto added = run_quorvel({"calendars", "add", feed.url("/team.ics"), "--name", "Team"});
    ASSERT_EQ(added.status, 0) << added.err;

    VirtualDisplay display(1280, 800, artifacts / "xvfb.log");
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_SCALE", "1", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // Every folder the app may write passing files to, so that the test sees them all.
    const fs::path scratch = home.path() / "scratch";
    for (const char* folder : {"tmp", "runtime", "cache"}) {
        fs::create_directories(scratch / folder);
        fs::permissions(scratch / folder, fs::perms::owner_all);
    }
    ::setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (scratch / "runtime").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);

    // The desktop's opener, as the app calls it: it writes down what it was given.
    const fs::path opened = artifacts / "opened.txt";
    fs::create_directories(artifacts / "bin");
    {
        std::ofstream script(artifacts / "bin" / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    }
    fs::permissions(artifacts / "bin" / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", ((artifacts / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);

    StatusWatcher bar;
    auto pump = [&] { bar.pump(); };
    ASSERT_TRUE(wait_until([&] { return bar.owns_name(); }, 10s, pump));

    fs::path app_log = artifacts / "quorvel.log";
    Child app({QUORVEL_BINARY}, 150s, app_log);
    ASSERT_TRUE(wait_until([&] { return !bar.registered().empty(); }, 20s, pump))
        << "the item never registered with the watcher; log:\n"
        << read_text(app_log);
    const std::string item = bar.registered().front();

    // The label counts down in seconds, in the alert phase.
    const std::regex label_form("^\u25cf Design review \u00b7 (\\d+)m (\\d{2})s$");
    std::string first, second;
    std::smatch m1, m2;
    ASSERT_TRUE(wait_until(
        [&] {
            first = bar.item_string(item, "XAyatanaLabel").value_or("");
            return std::regex_match(first, m1, label_form);
        },
        20s, pump))
        << "label: " << first;
    ASSERT_TRUE(wait_until(
        [&] {
            second = bar.item_string(item, "XAyatanaLabel").value_or("");
            return second != first && std::regex_match(second, m2, label_form);
        },
        5s, pump))
        << "label: " << second;
    EXPECT_LT(countdown_seconds(m2), countdown_seconds(m1)) << first << " then " << second;
    EXPECT_LE(countdown_seconds(m1), 300);

    // Each second's face goes out as pixmaps, named by no icon and written to no file.
    auto files = [&] {
        std::vector<std::string> names;
        for (auto& f : fs::recursive_directory_iterator(scratch)) names.push_back(f.path());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto files_before = files();
    // The app started in the alert phase: the one look written as an icon file is the mark,
    // shown before the meetings were read; the phase's first face, drawn in the colours
    // outside it, is not.
    EXPECT_LE(std::count_if(files_before.begin(), files_before.end(),
                            [](const std::string& f) { return f.ends_with(".png"); }),
              1)
        << ::testing::PrintToString(files_before);
    pump();
    const int icons_before = bar.signals_seen("NewIcon");
    const int tips_before = bar.signals_seen("NewToolTip");
    const int labels_before = bar.signals_seen("XAyatanaNewLabel");
    std::vector<std::vector<std::uint8_t>> faces;
    std::string label = second;
    for (int changes = 0; changes < 3; ++changes) {
        std::string next;
        ASSERT_TRUE(wait_until(
            [&] {
                next = bar.item_string(item, "XAyatanaLabel").value_or("");
                return next != label;
            },
            5s, pump))
            << "label stayed " << label;
        label = next;
        EXPECT_EQ(bar.item_string(item, "IconName"), "") << label;
        auto face = bar.item_icon(item);
        ASSERT_TRUE(face) << label;
        faces.push_back(face->second);
    }
    pump();
    EXPECT_GE(bar.signals_seen("NewIcon") - icons_before, 3);
    // Each second is told once: a face and a tooltip at most for each new label (one more
    // where a second's signals were parted by the count's start or end).
    const int labels = bar.signals_seen("XAyatanaNewLabel") - labels_before;
    EXPECT_GE(labels, 3);
    EXPECT_LE(bar.signals_seen("NewIcon") - icons_before, labels + 1);
    EXPECT_LE(bar.signals_seen("NewToolTip") - tips_before, labels + 1);
    EXPECT_NE(faces[0], faces[1]);
    EXPECT_NE(faces[1], faces[2]);
    EXPECT_EQ(files(), files_before);

    auto tooltip = bar.item_tooltip(item);
    ASSERT_TRUE(tooltip);
    // The tooltip words the meeting as the label does, then its time and calendar.
    EXPECT_TRUE(
        std::regex_match(tooltip->first, std::regex("^Design review \u00b7 \\d+m \\d{2}s$")))
        << tooltip->first;
    EXPECT_EQ(tooltip->second,
              local_clock(start) + " \u2013 " + local_clock(start + 30min) + " \u00b7 Team");

    // In the alert phase the icon itself is amber.
    auto icon = bar.item_icon(item);
    ASSERT_TRUE(icon);
    double r = 0, g = 0, b = 0;
    int opaque = 0;
    for (std::size_t i = 0; i + 3 < icon->second.size(); i += 4)
        if (icon->second[i] >= 128) {
            r += icon->second[i + 1];
            g += icon->second[i + 2];
            b += icon->second[i + 3];
            ++opaque;
        }
    ASSERT_GT(opaque, 0);
    EXPECT_NEAR(r / opaque / 255, theme::ALERT_TEXT.r, 0.04);
    EXPECT_NEAR(g / opaque / 255, theme::ALERT_TEXT.g, 0.04);
    EXPECT_NEAR(b / opaque / 255, theme::ALERT_TEXT.b, 0.04);

    // A click on the item opens the popover under the point it came from.
    xdotool({"mousemove", "5", "795"});
    ASSERT_TRUE(bar.activate(item, 1000, 12));
    std::optional<WindowGeometry> shown;
    ASSERT_TRUE(wait_until([&] { return (shown = popover_window()).has_value(); }, 10s));
    EXPECT_EQ(shown->x, 1000 - 210);
    EXPECT_GT(shown->y, 12);
    EXPECT_LT(shown->y, 12 + 24);

    // While the popover is shown the item offers no tooltip, and says so; the countdown's
    // changes every second do not bring it back.
    ASSERT_TRUE(wait_until(
        [&] {
            auto tip = bar.item_tooltip(item);
            return tip && tip->first.empty() && tip->second.empty();
        },
        5s, pump))
        << "the tooltip stayed while the popover was shown";
    const int tooltip_news = bar.signals_seen("NewToolTip");
    EXPECT_GT(tooltip_news, 0);
    std::this_thread::sleep_for(1500ms);
    pump();
    auto hidden_tip = bar.item_tooltip(item);
    ASSERT_TRUE(hidden_tip);
    EXPECT_EQ(hidden_tip->first, "");
    // Nor a title, which XFCE's panel shows in an empty tooltip's place.
    EXPECT_EQ(bar.item_string(item, "Title").value_or("?"), "");

    // What the desktop shows is what `quorvel render` draws for the same moment.
    auto before = system_clock::now();
    Pixels shot = screenshot(shown->id, artifacts);
    auto after = system_clock::now();
    write_png(shot, artifacts / "popover.png");
    const platform::Color material = platform::gtk::GtkBackend::POPOVER_MATERIAL;
    auto byte = [](double c) { return static_cast<std::uint32_t>(std::lround(c * 255)); };
    std::uint32_t under = byte(material.r) << 16 | byte(material.g) << 8 | byte(material.b);
    double best = 1;
    Pixels best_render;
    for (auto t = floor<seconds>(before) - 2s; t <= floor<seconds>(after) + 1s; t += 1s) {
        fs::path png =
            artifacts / ("render-" + std::to_string(t.time_since_epoch().count()) + ".png");
        auto rendered = run_quorvel({"render", "--now", iso_utc(t), "--out", png.string()});
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        Pixels expected = read_png_over(png, under);
        EXPECT_EQ(expected.width, shot.width);
        EXPECT_EQ(expected.height, shot.height);
        // Inside the 1-point frame that the desktop draws around the content.
        double share =
            differing_share(crop(shot, 1, 1, shot.width - 2, shot.height - 2),
                            crop(expected, 1, 1, expected.width - 2, expected.height - 2), 12);
        if (share < best) {
            best = share;
            best_render = expected;
            fs::copy_file(png, artifacts / "render.png", fs::copy_options::overwrite_existing);
        }
    }
    EXPECT_LE(best, 0.001) << "see popover.png and render.png in " << artifacts;
    // The frame: the card border over what the render has there; square without a compositor.
    const platform::Color frame = theme::BORDER_INNER;
    ASSERT_EQ(best_render.width, shot.width);
    for (auto [x, y] : {std::pair{0, shot.height / 2},
                        {shot.width - 1, shot.height / 2},
                        {shot.width / 2, 0},
                        {shot.width / 2, shot.height - 1},
                        {0, 0}}) {
        std::uint32_t got = shot.at(x, y), under = best_render.at(x, y);
        for (auto [shift, tint] : {std::pair{16, frame.r}, {8, frame.g}, {0, frame.b}}) {
            double want = ((under >> shift) & 0xff) * (1 - frame.a) + tint * 255 * frame.a;
            EXPECT_NEAR(static_cast<double>((got >> shift) & 0xff), want, 3) << x << "," << y;
        }
    }

    // The same state, laid out here, tells where to click and how high each view must be.
    support::fix_clock(support::now());
    Model model;
    EXPECT_EQ(model.height(), shown->height);

    // A meeting row expands under a click.
    View* row = clickable_with_text(model.root(), "Planning");
    ASSERT_NE(row, nullptr);
    click_at(*shown, centre(*row));
    model.click(*row);
    EXPECT_GT(model.height(), shown->height);
    auto expanded = popover_of_height(model.height());
    ASSERT_TRUE(expanded) << "the row did not expand to " << model.height() << " points";

    // Settings, then the add view.
    View* settings = icon_button(model.root(), "slider.horizontal.3");
    ASSERT_NE(settings, nullptr);
    click_at(*expanded, centre(*settings));
    model.click(*settings);
    auto settings_shown = popover_of_height(model.height());
    ASSERT_TRUE(settings_shown) << "no settings view of " << model.height() << " points";
    View* add = clickable_with_text(model.root(), "Add calendar");
    ASSERT_NE(add, nullptr);
    click_at(*settings_shown, centre(*add));
    model.click(*add);
    const int add_height = model.height();
    auto add_shown = popover_of_height(add_height);
    ASSERT_TRUE(add_shown) << "no add view of " << add_height << " points";

    // Typing an iCal address into the real entry brings the detection card.
    View* field = editable_field(model.root());
    ASSERT_NE(field, nullptr);
    const std::string address = feed.url("/holidays.ics");
    click_at(*add_shown, centre(*field));
    xdotool({"type", "--delay", "30", address});
    model.click(*field);
    model.type(address);
    const int card_height = model.height();
    EXPECT_GT(card_height, add_height);
    ASSERT_TRUE(popover_of_height(card_height)) << "no detection card";
    auto with_card = popover_window();
    ASSERT_TRUE(with_card);
    write_png(screenshot(with_card->id, artifacts), artifacts / "add-detected.png");

    // The keyboard stayed in the rebuilt field, and the Edit keys work there: select all and
    // type over it (no card), then undo (the card again).
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "x"});
    EXPECT_TRUE(popover_of_height(add_height)) << "select all and typing did not reach the field";
    xdotool({"key", "ctrl+z"});
    EXPECT_TRUE(popover_of_height(card_height)) << "undo did not bring the address back";

    // From the keyboard alone: Tab to the name, a colour by the arrows, Tab to Add, Enter.
    xdotool({"key", "Tab"});
    xdotool({"type", "--delay", "30", "Holidays"});
    xdotool({"key", "Tab", "Right", "Tab", "Tab", "Return"});
    ASSERT_TRUE(wait_until(
        [&] {
            auto listed = run_quorvel({"calendars"});
            return listed.out.find("Holidays") != std::string::npos;
        },
        10s))
        << "Enter on Add did not add the calendar";
    // Escape goes back to the menu, which opens on the coming meeting's Join: Enter joins.
    // Adding switched to the settings view: a new popover, once it stands.
    std::optional<WindowGeometry> back_in_settings;
    ASSERT_TRUE(wait_until(
        [&] {
            back_in_settings = popover_window();
            return back_in_settings && back_in_settings->height != card_height;
        },
        10s))
        << "no settings view after adding";
    xdotool({"key", "Escape"});
    ASSERT_TRUE(wait_until(
        [&] {
            auto w = popover_window();
            return w && w->height != back_in_settings->height;
        },
        10s))
        << "Escape did not go back to the menu";
    xdotool({"key", "Return"});
    ASSERT_TRUE(wait_until(
        [&] {
            return read_text(opened).find("https://meet.google.com/abc-defg-hij") !=
                   std::string::npos;
        },
        10s))
        << "Enter on Join opened nothing: " << read_text(opened);
    EXPECT_TRUE(wait_until([] { return !popover_window(); }, 10s));
    // The tooltip is back once the popover is gone.
    EXPECT_TRUE(wait_until(
        [&] {
            auto tip = bar.item_tooltip(item);
            return tip && tip->first.find("Design review") == 0;
        },
        5s, pump));
    EXPECT_GT(bar.signals_seen("NewToolTip"), tooltip_news);
    EXPECT_EQ(bar.item_string(item, "Title").value_or(""), "Quorvel");

    // A longer day: later meetings fill the day list beyond what it shows at once.
    std::string later;
    for (int k = 0; k < 8; ++k)
        later += vevent("later" + std::to_string(k) + "@e2e", "Later " + std::to_string(k),
                        start + 120min + k * 20min, 15min);
    feed.serve("/team.ics", team_head + later + "END:VCALENDAR\r\n");
    Model long_day;
    auto reopened = run_quorvel({"toggle"});
    EXPECT_EQ(reopened.status, 0) << reopened.err;
    auto short_day = popover_window();
    ASSERT_TRUE(wait_until([&] { return (short_day = popover_window()).has_value(); }, 10s));
    View* refresh = icon_button(long_day.root(), "arrow.clockwise");
    ASSERT_NE(refresh, nullptr);
    click_at(*short_day, centre(*refresh));
    shown = popover_of_height(long_day.height());
    ASSERT_TRUE(shown) << "the refresh did not bring the longer day";

    // The wheel scrolls the day list, and the list stays there over three ticks.
    {
        View* list =
            find_view(long_day.root(), [](View& v) { return v.identifier() == "day-list"; });
        ASSERT_NE(list, nullptr) << "the day list does not scroll";
        platform::Rect r = list->frame_in_root();
        auto list_pixels = [&] {
            return crop(screenshot(shown->id, artifacts), static_cast<int>(r.x) + 1,
                        static_cast<int>(r.y) + 1, static_cast<int>(r.width) - 12,
                        static_cast<int>(r.height) - 2);
        };
        Pixels before_scroll = list_pixels();
        xdotool({"mousemove", std::to_string(shown->x + static_cast<int>(r.x + r.width / 2)),
                 std::to_string(shown->y + static_cast<int>(r.y + r.height / 2))});
        xdotool({"click", "--repeat", "3", "--delay", "50", "5"});
        Pixels scrolled;
        ASSERT_TRUE(wait_until(
            [&] {
                scrolled = list_pixels();
                return differing_share(scrolled, before_scroll, 12) > 0.05;
            },
            5s))
            << "the wheel did not scroll the day list";
        std::this_thread::sleep_for(3500ms);
        Pixels later_shot = list_pixels();
        write_png(later_shot, artifacts / "list-after-ticks.png");
        // The scroller fades and the pointer's hover stays; the rows stay where they were.
        EXPECT_LT(differing_share(later_shot, scrolled, 12), 0.02)
            << "the list moved back; see list-after-ticks.png";
        EXPECT_GT(differing_share(later_shot, before_scroll, 12), 0.05);
    }

    // `quorvel toggle` closes the popover; a second `quorvel` refuses to start.
    auto toggled = run_quorvel({"toggle"});
    EXPECT_EQ(toggled.status, 0) << toggled.err;
    EXPECT_TRUE(wait_until([] { return !popover_window(); }, 10s));
    auto second_app = run_quorvel({});
    EXPECT_EQ(second_app.status, 1);
    EXPECT_NE(second_app.err.find("already running"), std::string::npos) << second_app.err;

    // Quit from the item's menu ends the app, and its item leaves the bus.
    auto entries = bar.menu(item);
    int quit = -1;
    bool open = false;
    for (auto& [id, label] : entries) {
        if (label == "Quit") quit = id;
        if (label == "Open Quorvel") open = true;
    }
    EXPECT_TRUE(open);
    ASSERT_GE(quit, 0);
    ASSERT_TRUE(bar.click_menu(item, quit));
    auto status = app.wait_exit(15s);
    ASSERT_TRUE(status) << "the app did not quit";
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(bar.has_owner(item));

    std::string log = read_text(app_log);
    EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << log;
    support::reset_clock();
#endif
}

// At GDK_SCALE=2 on a 1080-line screen (540 points), with both cards and a full day list,
// the menu and the settings view stand wholly inside the screen under a bar at its top.
void run_scaled_scenario() {
#ifdef QUORVEL_E2E_DESKTOP
    fs::path artifacts = fs::current_path() / "e2e-scaled-artifacts";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    TempHome home;
    ::setenv("TZ", noon_zone().c_str(), 1);
    ::tzset();
    ::setenv("QUORVEL_RESOURCES", QUORVEL_RESOURCES_DIR, 1);

    auto now = floor<minutes>(system_clock::now());
    std::string events =
        vevent("now@e2e", "A meeting with a title long enough to wrap", now - 10min, 60min) +
        vevent("next@e2e", "The next meeting, also with a wrapping title", now + 20min, 30min);
    for (int k = 0; k < 10; ++k)
        events += vevent("k" + std::to_string(k) + "@e2e", "Later " + std::to_string(k),
                         now + 60min + k * 15min, 10min);
    FeedServer feed;
    feed.serve("/day.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvel e2e//EN\r\n" +
                               events + "END:VCALENDAR\r\n");
    ASSERT_EQ(run_quorvel({"calendars", "add", feed.url("/day.ics"), "--name", "Day"}).status, 0);

    VirtualDisplay display(1920, 1080, artifacts / "xvfb.log");
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_SCALE", "2", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);

    StatusWatcher bar;
    auto pump = [&] { bar.pump(); };
    ASSERT_TRUE(wait_until([&] { return bar.owns_name(); }, 10s, pump));
    fs::path app_log = artifacts / "quorvel.log";
    Child app({QUORVEL_BINARY}, 90s, app_log);
    ASSERT_TRUE(wait_until([&] { return !bar.registered().empty(); }, 20s, pump))
        << read_text(app_log);
    const std::string item = bar.registered().front();
    ASSERT_TRUE(wait_until(
        [&] { return bar.item_string(item, "XAyatanaLabel").value_or("") != ""; }, 20s, pump));

    auto popover = [] {
        for (const auto& w : visible_windows("Quorvel"))
            if (w.width == 840) return std::optional<WindowGeometry>(w);
        return std::optional<WindowGeometry>();
    };
    // The bar reports device pixels: its item at the top right.
    ASSERT_TRUE(bar.activate(item, 1880, 12));
    std::optional<WindowGeometry> menu;
    ASSERT_TRUE(wait_until([&] { return (menu = popover()).has_value(); }, 10s));
    const Pixels menu_shot = screenshot(menu->id, artifacts);
    write_png(menu_shot, artifacts / "menu.png");
    EXPECT_GE(menu->y, 0);
    EXPECT_LE(menu->y + menu->height, 1080) << "the menu's last pixels are off the screen";

    // The settings view, by its header button (in points within the popover).
    xdotool({"mousemove", std::to_string(menu->x + 2 * (376 + 14)),
             std::to_string(menu->y + 2 * (10 + 14)), "click", "1"});
    std::optional<WindowGeometry> settings;
    // Both views may reach the screen's height: the settings show when most of the picture
    // changed (the menu's countdowns change only a few of its pixels).
    ASSERT_TRUE(wait_until(
        [&] {
            if (!(settings = popover())) return false;
            return settings->height != menu->height ||
                   differing_share(screenshot(settings->id, artifacts), menu_shot, 16) > 0.2;
        },
        10s));
    write_png(screenshot(settings->id, artifacts), artifacts / "settings.png");
    EXPECT_GE(settings->y, 0);
    EXPECT_LE(settings->y + settings->height, 1080)
        << "the settings' last pixels are off the screen";
    app.terminate();
#endif
}

// The session's own accessibility bus, through which GTK's bridge and a reader find each
// other; it runs until the returned child goes.
std::unique_ptr<Child> start_accessibility_bus(const fs::path& artifacts) {
    ::unsetenv("NO_AT_BRIDGE");
    auto bus = std::make_unique<Child>(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, 100s,
        artifacts / "at-spi-bus.log");
    bool up = wait_until(
        [] {
            return support::run_program(
                       {"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                       5s)
                       .exit_code == 0;
        },
        10s);
    EXPECT_TRUE(up) << "no accessibility bus";
    return up ? std::move(bus) : nullptr;
}

// A screen reader's path: the popover's drawn controls seen through AT-SPI, on the session's
// own accessibility bus, and the coming meeting joined by its Join button's action.
void run_reader_scenario() {
#ifdef QUORVEL_E2E_DESKTOP
    fs::path artifacts = fs::current_path() / "e2e-reader-artifacts";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    std::cout << "artifacts: " << artifacts << std::endl;

    TempHome home;
    ::setenv("TZ", noon_zone().c_str(), 1);
    ::tzset();
    ::setenv("QUORVEL_RESOURCES", QUORVEL_RESOURCES_DIR, 1);

    auto start = floor<minutes>(system_clock::now()) + 20min;
    FeedServer feed;
    feed.serve("/team.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvel e2e//EN\r\n" +
                                vevent("review@e2e", "Design review", start, 30min) +
                                "END:VCALENDAR\r\n");
    auto added = run_quorvel({"calendars", "add", feed.url("/team.ics"), "--name", "Team"});
    ASSERT_EQ(added.status, 0) << added.err;

    VirtualDisplay display(1280, 800, artifacts / "xvfb.log");
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_SCALE", "1", 1);
    auto a11y_bus = start_accessibility_bus(artifacts);
    ASSERT_TRUE(a11y_bus);

    const fs::path opened = artifacts / "opened.txt";
    fs::create_directories(artifacts / "bin");
    {
        std::ofstream script(artifacts / "bin" / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    }
    fs::permissions(artifacts / "bin" / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", ((artifacts / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);

    StatusWatcher bar;
    auto pump = [&] { bar.pump(); };
    ASSERT_TRUE(wait_until([&] { return bar.owns_name(); }, 10s, pump));
    fs::path app_log = artifacts / "quorvel.log";
    Child app({QUORVEL_BINARY}, 90s, app_log);
    ASSERT_TRUE(wait_until([&] { return !bar.registered().empty(); }, 20s, pump))
        << read_text(app_log);
    const std::string item = bar.registered().front();
    ASSERT_TRUE(wait_until(
        [&] {
            return bar.item_string(item, "XAyatanaLabel").value_or("").find("Design review") !=
                   std::string::npos;
        },
        20s, pump));
    ASSERT_TRUE(bar.activate(item, 1000, 12));
    ASSERT_TRUE(wait_until([] { return popover_window().has_value(); }, 10s));

    // The reader walks the tree while the popover stands, then clicks the card's Join.
    auto walk = support::run_program(
        {"/usr/bin/python3", QUORVEL_E2E_DIR "/atspi_walk.py", "quorvel", "Join "}, 60s);
    std::ofstream(artifacts / "tree.txt") << walk.out << walk.err;
    ASSERT_EQ(walk.exit_code, 0) << walk.out << walk.err;
    const std::string& tree = walk.out;
    const std::string hm = local_clock(start) + " to " + local_clock(start + 30min);
    struct Expected {
        const char* what;
        std::string line;
    };
    const std::vector<Expected> expected = {
        {"the card, a panel named as it is read",
         R"(panel\|Up next: Design review, in (19|20) minutes\|)"},
        {"its Join, focused as the popover opens",
         R"(push button\|Join Design review\|focused,sensitive)"},
        {"the day list", R"(list\|Today\|)"},
        {"the meeting's row, closed",
         "list item\\|" + hm +
             R"(, Design review, Team, next, in (19|20) minutes\|sensitive,expandable)"},
        {"the header's buttons", R"(push button\|Settings\|sensitive)"},
        {"the footer's Quit", R"(link\|Quit\|sensitive)"},
        // The row opened by its action, then Tab to it: both are announced.
        {"the row's opening", "event\\|object:state-changed:expanded\\|1\\|list item\\|" + hm},
        {"the focus leaving Join",
         R"(event\|object:state-changed:focused\|0\|push button\|Join Design review)"},
        {"the focus reaching the row",
         "event\\|object:state-changed:focused\\|1\\|list item\\|" + hm},
        {"the opened row, focused",
         "list item\\|" + hm + R"([^|]*\|focused,sensitive,expanded,expandable)"},
        {"the opened row's Join", R"(push button\|Join Design review\|sensitive)"},
        {"its Copy link", R"(push button\|Copy link\|sensitive)"},
    };
    for (const Expected& e : expected)
        EXPECT_TRUE(std::regex_search(tree, std::regex("(^|\n) *" + e.line)))
            << e.what << " is not in the tree:\n"
            << tree;
    // The countdowns changed every second under the walk, which lasts well under a minute: a
    // name changed on the bus at most once (when the walk crossed a minute), never each second.
    size_t name_changes = 0;
    for (size_t at = tree.find("property-change:accessible-name"); at != std::string::npos;
         at = tree.find("property-change:accessible-name", at + 1))
        ++name_changes;
    EXPECT_LE(name_changes, 1u) << tree;

    ASSERT_TRUE(wait_until(
        [&] {
            return read_text(opened).find("https://meet.google.com/abc-defg-hij") !=
                   std::string::npos;
        },
        10s))
        << "the Join action opened nothing: " << read_text(opened) << read_text(app_log);
    app.terminate();
#endif
}

// A day far longer than the list makes at once: a reader hears every meeting in the list,
// the rows not made yet among them, and opens the day's last one by its action.
void run_long_day_reader_scenario() {
#ifdef QUORVEL_E2E_DESKTOP
    fs::path artifacts = fs::current_path() / "e2e-long-day-artifacts";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    std::cout << "artifacts: " << artifacts << std::endl;

    TempHome home;
    ::setenv("TZ", noon_zone().c_str(), 1);
    ::tzset();
    ::setenv("QUORVEL_RESOURCES", QUORVEL_RESOURCES_DIR, 1);

    // From nine hours before noon, a meeting every 3 minutes, each 2 minutes long; then one
    // tomorrow.
    constexpr int MEETINGS = 300;
    auto first = floor<minutes>(system_clock::now()) - 9h;
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvel e2e//EN\r\n";
    for (int k = 0; k < MEETINGS; ++k)
        ics += vevent("m" + std::to_string(k) + "@e2e", "Meeting " + std::to_string(k),
                      first + k * 3min, 2min);
    auto tomorrow = floor<minutes>(system_clock::now()) + 24h;
    ics += vevent("tomorrow@e2e", "Tomorrow sync", tomorrow, 30min) + "END:VCALENDAR\r\n";
    FeedServer feed;
    feed.serve("/team.ics", ics);
    auto added = run_quorvel({"calendars", "add", feed.url("/team.ics"), "--name", "Team"});
    ASSERT_EQ(added.status, 0) << added.err;

    VirtualDisplay display(1280, 800, artifacts / "xvfb.log");
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_SCALE", "1", 1);
    auto a11y_bus = start_accessibility_bus(artifacts);
    ASSERT_TRUE(a11y_bus);

    StatusWatcher bar;
    auto pump = [&] { bar.pump(); };
    ASSERT_TRUE(wait_until([&] { return bar.owns_name(); }, 10s, pump));
    fs::path app_log = artifacts / "quorvel.log";
    Child app({QUORVEL_BINARY}, 90s, app_log);
    ASSERT_TRUE(wait_until([&] { return !bar.registered().empty(); }, 20s, pump))
        << read_text(app_log);
    const std::string item = bar.registered().front();
    ASSERT_TRUE(wait_until(
        [&] {
            return bar.item_string(item, "XAyatanaLabel").value_or("").find("Meeting") !=
                   std::string::npos;
        },
        20s, pump))
        << read_text(app_log);
    ASSERT_TRUE(bar.activate(item, 1000, 12));
    ASSERT_TRUE(wait_until([] { return popover_window().has_value(); }, 10s));

    auto walk = support::run_program(
        {"/usr/bin/python3", QUORVEL_E2E_DIR "/atspi_list.py", "quorvel", "Today", "-2"}, 60s);
    std::ofstream(artifacts / "list.txt") << walk.out << walk.err;
    ASSERT_EQ(walk.exit_code, 0) << walk.out << walk.err;
    const std::string& said = walk.out;
    // Every meeting of today and tomorrow's first.
    EXPECT_NE(said.find("count|" + std::to_string(MEETINGS + 1) + "\n"), std::string::npos) << said;
    auto last_start = first + (MEETINGS - 1) * 3min;
    const std::string last = local_clock(last_start) + " to " + local_clock(last_start + 2min) +
                             ", Meeting " + std::to_string(MEETINGS - 1) +
                             R"(, Team, in 5 hours 5[6-9] minutes)";
    struct Expected {
        const char* what;
        std::string line;
    };
    const std::vector<Expected> expected = {
        {"the first row", "item\\|0\\|list item\\|" + local_clock(first) + " to " +
                              local_clock(first + 2min) +
                              R"(, Meeting 0, Team, started 9 hours( 1 minute)? ago\|)"},
        {"the day's last row, closed", "item\\|" + std::to_string(MEETINGS - 1) +
                                           "\\|list item\\|" + last +
                                           R"(\|sensitive,expandable\n)"},
        {"tomorrow's first", "item\\|" + std::to_string(MEETINGS) + "\\|list item\\|" +
                                 local_clock(tomorrow) + " to " + local_clock(tomorrow + 30min) +
                                 R"(, Tomorrow sync, Team, in (23 hours 59 minutes|24 hours)\|)"},
        {"the last row opened by its action", "after\\|" + std::to_string(MEETINGS - 1) +
                                                  "\\|list item\\|" + last +
                                                  R"(\|sensitive,expanded,expandable\n)"},
    };
    for (const Expected& e : expected)
        EXPECT_TRUE(std::regex_search(said, std::regex("(^|\n)" + e.line))) << e.what << ":\n"
                                                                            << said;
    app.terminate();
#endif
}

TEST(Desktop, WithoutADisplayQuorvelSaysSoInOneLine) {
    auto r = run_quorvel({}, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quorvel bar"), std::string::npos) << r.err;
}

// The desktop backend is a module the program loads when the app starts: found beside the
// program and loaded whole (every symbol resolved against the program), or said in one line
// when it is not there or is not a module at all.
TEST(Desktop, TheDesktopModuleLoadsOrSaysWhyNot) {
#ifndef QUORVEL_E2E_DESKTOP
    GTEST_SKIP() << "this build has no desktop backend";
#endif
    TempHome home;
    namespace fs = std::filesystem;
    fs::path alone = fs::path(home.path()) / "alone";
    fs::path junk = fs::path(home.path()) / "junk";
    for (const auto& dir : {alone, junk}) {
        fs::create_directories(dir);
        fs::copy_file(QUORVEL_BINARY, dir / "quorvel");
        fs::copy_file(fs::path(QUORVEL_BINARY).parent_path() / "quorvel-app.so",
                      dir / "quorvel-app.so");
    }
    std::ofstream(junk / "quorvel-desktop.so") << "not a module\n";
    struct Case {
        std::string program, says;
    } cases[] = {
        // The module of this build loads; the display it is given then does not open.
        {QUORVEL_BINARY, "quorvel: cannot open the display :4242; "},
        {(alone / "quorvel").string(),
         "quorvel: cannot load the desktop app (quorvel-desktop.so is not where the program "
         "looks for it ("},
        {(junk / "quorvel").string(), "quorvel: cannot load the desktop app ("},
    };
    for (const auto& c : cases) {
        auto r = support::run_program(
            {"/usr/bin/env", "-u", "WAYLAND_DISPLAY", "DISPLAY=:4242", c.program},
            std::chrono::seconds(60));
        EXPECT_EQ(r.exit_code, 2) << c.program << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with(c.says)) << c.program << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find("quorvel bar"), std::string::npos) << r.err;
    }
}

const char* const SIGNAL_FLAG = "QUORVEL_E2E_SIGNAL_BUS";
const char* const SIGNAL_SCENARIO = "Desktop.ASignalEndsTheAppAtOnceWhileAnAlertIsOpen";

// The app with its rename prompt open (an alert runs a loop of its own) gets SIGTERM, then,
// started again, SIGINT: each time the prompt closes and the app ends as after Quit, without
// anyone answering the prompt, and the calendar keeps its name.
void run_signal_scenario() {
#ifdef QUORVEL_E2E_DESKTOP
    fs::path artifacts = fs::current_path() / "e2e-signal-artifacts";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    TempHome home;
    ::setenv("TZ", noon_zone().c_str(), 1);
    ::tzset();
    ::setenv("QUORVEL_RESOURCES", QUORVEL_RESOURCES_DIR, 1);
    auto start = floor<minutes>(system_clock::now()) + 30min;
    FeedServer feed;
    feed.serve("/team.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvel e2e//EN\r\n" +
                                vevent("review@e2e", "Design review", start, 30min) +
                                "END:VCALENDAR\r\n");
    ASSERT_EQ(run_quorvel({"calendars", "add", feed.url("/team.ics"), "--name", "Team"}).status, 0);
    const std::string list_before = run_quorvel({"calendars"}).out;

    VirtualDisplay display(1280, 800, artifacts / "xvfb.log");
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_SCALE", "1", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    StatusWatcher bar;
    auto pump = [&] { bar.pump(); };
    ASSERT_TRUE(wait_until([&] { return bar.owns_name(); }, 10s, pump));

    support::fix_clock(support::now());
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        fs::path app_log = artifacts / ("quorvel-" + std::to_string(sig) + ".log");
        Child app({QUORVEL_BINARY}, 120s, app_log);
        ASSERT_TRUE(wait_until(
            [&] {
                for (const auto& name : bar.registered())
                    if (bar.has_owner(name)) return true;
                return false;
            },
            20s, pump))
            << read_text(app_log);
        std::string item;
        for (const auto& name : bar.registered())
            if (bar.has_owner(name)) item = name;
        xdotool({"mousemove", "5", "795"});
        ASSERT_TRUE(bar.activate(item, 1000, 12));
        std::optional<WindowGeometry> shown;
        ASSERT_TRUE(wait_until([&] { return (shown = popover_window()).has_value(); }, 10s));

        // Settings, then a click on the calendar's name opens the rename prompt.
        Model model;
        View* settings = icon_button(model.root(), "slider.horizontal.3");
        ASSERT_NE(settings, nullptr);
        click_at(*shown, centre(*settings));
        model.click(*settings);
        auto settings_shown = popover_of_height(model.height());
        ASSERT_TRUE(settings_shown) << "no settings view of " << model.height() << " points";
        View* name = clickable_with_text(model.root(), "Team");
        ASSERT_NE(name, nullptr);
        click_at(*settings_shown, centre(*name));
        auto prompt_open = [] {
            for (const auto& w : visible_windows("Quorvel"))
                if (w.width != 420) return true;
            return false;
        };
        ASSERT_TRUE(wait_until(prompt_open, 10s)) << "no rename prompt; log:\n"
                                                  << read_text(app_log);

        ASSERT_EQ(::kill(app.pid(), sig), 0);
        auto status = app.wait_exit(10s);
        ASSERT_TRUE(status) << "the app did not end with its prompt open";
        EXPECT_EQ(*status, 0);
        EXPECT_FALSE(bar.has_owner(item));
        EXPECT_FALSE(prompt_open());
    }
    EXPECT_EQ(run_quorvel({"calendars"}).out, list_before);
    support::reset_clock();
#endif
}

TEST(Desktop, ASignalEndsTheAppAtOnceWhileAnAlertIsOpen) {
#ifndef QUORVEL_E2E_DESKTOP
    GTEST_SKIP() << "this build has no desktop backend";
#endif
    for (const char* tool : {"Xvfb", "dbus-run-session", "xdotool", "timeout"})
        if (!find_program(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
    in_own_session_bus(SIGNAL_FLAG, SIGNAL_SCENARIO, std::chrono::seconds(200),
                       run_signal_scenario);
}

TEST(Desktop, WholePathUnderXvfbAndASessionBus) {
#ifndef QUORVEL_E2E_DESKTOP
    GTEST_SKIP() << "this build has no desktop backend";
#endif
    for (const char* tool : {"Xvfb", "dbus-run-session", "xdotool", "xwd", "timeout"})
        if (!find_program(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
    // The scenario runs in a child of its own session bus.
    in_own_session_bus(INNER_FLAG, SCENARIO, std::chrono::seconds(240), run_scenario);
}

TEST(Desktop, ScaledPopoverFitsAShortScreen) {
#ifndef QUORVEL_E2E_DESKTOP
    GTEST_SKIP() << "this build has no desktop backend";
#endif
    for (const char* tool : {"Xvfb", "dbus-run-session", "xdotool", "xwd", "timeout"})
        if (!find_program(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
    in_own_session_bus(INNER_FLAG, SCALED_SCENARIO, std::chrono::seconds(120), run_scaled_scenario);
}

TEST(Desktop, AScreenReaderJoinsTheComingMeeting) {
#ifndef QUORVEL_E2E_DESKTOP
    GTEST_SKIP() << "this build has no desktop backend";
#endif
    for (const char* tool : {"Xvfb", "dbus-run-session", "dbus-send", "timeout"})
        if (!find_program(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
    for (const char* file : {"/usr/libexec/at-spi-bus-launcher", "/usr/bin/python3"})
        if (!fs::exists(file))
            GTEST_SKIP() << file << " is not installed (scripts/bootstrap installs it)";
    in_own_session_bus(INNER_FLAG, READER_SCENARIO, std::chrono::seconds(120), run_reader_scenario);
}

TEST(Desktop, AScreenReaderHearsEveryRowOfALongDay) {
#ifndef QUORVEL_E2E_DESKTOP
    GTEST_SKIP() << "this build has no desktop backend";
#endif
    for (const char* tool : {"Xvfb", "dbus-run-session", "dbus-send", "timeout"})
        if (!find_program(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
    for (const char* file : {"/usr/libexec/at-spi-bus-launcher", "/usr/bin/python3"})
        if (!fs::exists(file))
            GTEST_SKIP() << file << " is not installed (scripts/bootstrap installs it)";
    in_own_session_bus(INNER_FLAG, LONG_DAY_SCENARIO, std::chrono::seconds(120),
                       run_long_day_reader_scenario);
}

}  // namespace
}  // namespace quorvel::testing
