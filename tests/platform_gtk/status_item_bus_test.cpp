// The status item as a bar sees it over D-Bus: a private bus, the item on a thread of its
// own (as the app's main loop), the test as the bar's watcher and host reading properties.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "../e2e/fake_portal.h"
#include "../e2e/status_watcher.h"
#include "platform/gtk/gtk_status_item.h"
#include "platform/gtk/panel_scheme.h"
#include "theme/theme.h"

namespace quorvel::platform::gtk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls `done` while the test's own context runs (the watcher and the portal answer there).
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    // A steady clock, so setting the system time cannot stretch or cut the limit. Each round
    // empties the context without blocking before it asks, so `done` sees the effect of everything
    // that had already arrived. Running out of time gives false, not a failure: the caller has to
    // check the result.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The item lives on its own thread with its own main context, as it would on the app's
// main loop; every call to it goes there.
class ItemThread {
  public:
    // The context becomes the thread's default before the bus and the item are made, because GDBus
    // delivers signals to the context that was the default where they were subscribed. The
    // constructor returns only once item and loop exist, so run() and item() find both set. A task
    // sent before the loop starts simply waits in the context.
    ItemThread() {
        m_thread = std::thread([this] {
            g_main_context_push_thread_default(m_context);
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            m_item = std::make_unique<GtkStatusItem>(bus);
            g_object_unref(bus);
            m_loop = g_main_loop_new(m_context, FALSE);
            m_ready.set_value();
            g_main_loop_run(m_loop);
            // The item ends on the thread it lived on, with its context still the default; the
            // rounds after it let anything still queued there finish before the context is popped.
            m_item.reset();
            while (g_main_context_iteration(m_context, FALSE)) {
            }
            g_main_context_pop_thread_default(m_context);
        });
        m_ready.get_future().wait();
    }
    ~ItemThread() {
        // Quitting goes through run() so that it happens inside the running loop. Called directly
        // it could come before g_main_loop_run, which would then start and never end, and join()
        // would hang.
        run([this] { g_main_loop_quit(m_loop); });
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    // Runs fn on the item's thread and waits for it.
    void run(std::function<void()> fn) {
        std::promise<void> done;
        auto task = [&] {
            fn();
            done.set_value();
        };
        using Task = decltype(task);
        // The task lives on this stack frame and is passed by address, which holds because run()
        // does not return before the task has finished. GLib takes a plain function pointer, so
        // the lambda captures nothing and gets the task back through its type. The calling thread
        // stands still meanwhile: fn must not wait for the watcher or the portal, which answer on
        // the test's context.
        g_main_context_invoke(
            m_context,
            [](gpointer p) -> gboolean {
                (*static_cast<Task*>(p))();
                // One call only; a repeat would use a task that is gone.
                return G_SOURCE_REMOVE;
            },
            &task);
        done.get_future().wait();
    }
    // For use inside run() only: the item belongs to the other thread.
    GtkStatusItem& item() { return *m_item; }

  private:
    // Made by its initializer, before the constructor's body starts the thread that uses it.
    GMainContext* m_context = g_main_context_new();
    GMainLoop* m_loop = nullptr;
    std::unique_ptr<GtkStatusItem> m_item;
    std::promise<void> m_ready;
    std::thread m_thread;
};

// A private session bus for each test: nothing of the machine's desktop answers.
class StatusItemBus : public ::testing::Test {
  protected:
    void SetUp() override {
        m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        // This also points DBUS_SESSION_BUS_ADDRESS at the new daemon, which is how the item's
        // g_bus_get_sync finds it.
        g_test_dbus_up(m_bus);
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        // Copied, since the next setenv may invalidate what getenv returned; left empty when the
        // variable was not set, so TearDown can tell unset from blank. XFCE is a desktop that
        // shows no labels, so by default the countdown belongs in the icon.
        if (desktop) m_desktop = desktop;
        ::setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    }
    void TearDown() override {
        if (m_desktop)
            ::setenv("XDG_CURRENT_DESKTOP", m_desktop->c_str(), 1);
        else
            ::unsetenv("XDG_CURRENT_DESKTOP");
        // Waits for the shared session connection to be released, so whatever holds a reference
        // has to be gone first. The item and the watcher are locals of the test body and have
        // ended by now.
        g_test_dbus_down(m_bus);
        g_object_unref(m_bus);
    }
    GTestDBus* m_bus = nullptr;
    std::optional<std::string> m_desktop;
};

struct Ink {
    int pixels = 0;
    double r = 0, g = 0, b = 0;  // mean colour of the solid pixels, 0..1
};
// Reads four bytes a pixel, alpha first. Only pixels with an alpha of 200 or more count, which
// keeps soft edges out of the mean. Two solid pixels with red 255 and 127 give 382 / 510, about
// 0.75. With no solid pixel the colour stays 0 and nothing is divided, so check `pixels` before
// trusting a dark result.
Ink ink_of(const std::vector<std::uint8_t>& argb) {
    Ink ink;
    for (std::size_t i = 0; i + 3 < argb.size(); i += 4)
        if (argb[i] >= 200) {
            ++ink.pixels;
            ink.r += argb[i + 1];
            ink.g += argb[i + 2];
            ink.b += argb[i + 3];
        }
    if (ink.pixels) {
        ink.r /= 255.0 * ink.pixels;
        ink.g /= 255.0 * ink.pixels;
        ink.b /= 255.0 * ink.pixels;
    }
    return ink;
}

std::optional<Image> mark() {
    auto image = Image::from_file(std::string(QUORVEL_RESOURCES_DIR) + "/menubar_icon.png");
    if (image) image->set_template(true);
    return image;
}

IconFace countdown(const std::string& text) {
    return {IconFace::Kind::Countdown, text};
}

TEST_F(StatusItemBus, PixmapsCarryTheCountdownAtEverySizeAndFollowItsChanges) {
    testing::StatusWatcher bar;
    ItemThread thread;
    std::string name;
    thread.run([&] {
        name = thread.item().bus_name();
        thread.item().set_image(mark());
    });
    // Registration comes over the bus some time after the item is made; the watcher hears of it
    // only while this context runs.
    ASSERT_TRUE(pump_until([&] { return !bar.registered().empty(); }));
    auto mark_icons = bar.item_icons(name);
    ASSERT_EQ(mark_icons.size(), 5u);

    thread.run([&] {
        thread.item().set_icon_face(countdown("12"));
        thread.item().set_title("  Design review \u00b7 12m");
    });
    auto twelve = bar.item_icons(name);
    ASSERT_EQ(twelve.size(), 5u);
    std::vector<int> sizes;
    for (std::size_t i = 0; i < twelve.size(); ++i) {
        sizes.push_back(twelve[i].first);
        // Every size has to differ from the plain mark, so a countdown drawn at some sizes only
        // would fail.
        EXPECT_NE(twelve[i].second, mark_icons[i].second) << "size " << twelve[i].first;
        // Light on the dark panel taken without a portal.
        Ink ink = ink_of(twelve[i].second);
        EXPECT_GT(ink.pixels, 0);
        EXPECT_NEAR(ink.r, GtkStatusItem::BAR_TEXT.r, 0.02);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48}));
    // The title's two leading spaces are not part of the label.
    EXPECT_EQ(bar.item_string(name, "XAyatanaLabel"), "Design review \u00b7 12m");

    // One minute less is another picture; the imminent phase draws it in amber.
    thread.run([&] { thread.item().set_icon_face(countdown("11")); });
    EXPECT_NE(bar.item_icons(name)[0].second, twelve[0].second);
    thread.run([&] {
        thread.item().set_icon_face(countdown("4:59"));
        thread.item().set_attributed_title("  \u25cf Design review \u00b7 4m 59s",
                                           theme::ALERT_TEXT);
    });
    // The last icon is the 48 pixel one, with the most solid pixels to take a mean from. The
    // colour comes in with the attributed title, not with the face.
    Ink amber = ink_of(bar.item_icons(name).back().second);
    EXPECT_NEAR(amber.r, theme::ALERT_TEXT.r, 0.03);
    EXPECT_NEAR(amber.g, theme::ALERT_TEXT.g, 0.03);
    EXPECT_NEAR(amber.b, theme::ALERT_TEXT.b, 0.03);
}

TEST_F(StatusItemBus, TheIconIsOfferedByNameWithASymbolicVariantOutsideThePhases) {
    testing::StatusWatcher bar;
    ItemThread thread;
    std::string name;
    thread.run([&] {
        name = thread.item().bus_name();
        thread.item().set_image(mark());
        thread.item().set_icon_face(countdown("12"));
    });
    ASSERT_TRUE(pump_until([&] { return !bar.registered().empty(); }));
    // A missing property reads as empty here and is stopped by the assertions below, before it is
    // used as a path.
    fs::path folder = bar.item_string(name, "IconThemePath").value_or("");
    std::string plain = bar.item_string(name, "IconName").value_or("");
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(plain.ends_with("-symbolic")) << plain;
    EXPECT_TRUE(fs::is_regular_file(folder / (plain + ".svg")));
    // One look is two files: cutting "-symbolic" from the offered name gives the base name of the
    // PNG beside the SVG.
    std::string base = plain.substr(0, plain.size() - std::string("-symbolic").size());
    EXPECT_TRUE(fs::is_regular_file(folder / (base + ".png")));

    // In a phase the face changes every second: it goes out as pixmaps in the phase colour,
    // with no name (a bar would look it up, and repaint a symbolic one) and no file.
    auto listing = [&] {
        std::set<std::string> names;
        for (auto& f : fs::directory_iterator(folder)) names.insert(f.path().filename());
        return names;
    };
    // Face first, then title, as one change of the app. The seconds used run from 59 down to 41,
    // so they always have two digits.
    auto second = [&](int s) {
        thread.run([&] {
            thread.item().set_icon_face(countdown("4:" + std::to_string(s)));
            thread.item().set_attributed_title("x", theme::ALERT_TEXT);
        });
    };
    second(59);
    // Taken after the first second of the phase, so it holds whatever the phase found on disk; the
    // seconds that follow may neither add nor remove a file.
    const auto before = listing();
    std::vector<std::uint8_t> last;
    for (int s = 58; s > 40; --s) {
        second(s);
        EXPECT_EQ(bar.item_string(name, "IconName"), "") << s;
        auto icon = bar.item_icon(name);
        ASSERT_TRUE(icon) << s;
        // Each second has to be a new picture; an icon left standing would equal the one before.
        EXPECT_NE(icon->second, last) << s;
        last = icon->second;
    }
    EXPECT_NEAR(ink_of(last).r, theme::ALERT_TEXT.r, 0.03);
    EXPECT_EQ(listing(), before);

    // Back outside the phases the look is a file again, and only the last two looks stay on
    // disk, however long the countdown runs.
    for (int m = 30; m > 10; --m)
        thread.run([&] {
            thread.item().set_icon_face(countdown(std::to_string(m)));
            // A title without a colour is what ends the phase.
            thread.item().set_title("y");
        });
    std::string again = bar.item_string(name, "IconName").value_or("");
    EXPECT_TRUE(again.ends_with("-symbolic")) << again;
    EXPECT_TRUE(fs::is_regular_file(folder / (again + ".svg")));
    // Twenty looks were shown; two of them at two files each make four.
    EXPECT_LE(listing().size(), 4u);
}

// The app shows each change as the face, then the tooltip, then the title: the bar hears of
// each text that changed once, and the icon is drawn once, for the new face in the new colour
// (drawn for the face alone, a phase's first second was a file in the colours outside it). A
// face that counts seconds is never a file, even in the second before the phase.
TEST_F(StatusItemBus, EachChangeIsToldOnceAndAPhaseWritesNoFile) {
    struct Step {
        const char* what;
        IconFace face;
        std::string tooltip, title;
        std::optional<Color> colour;
        // How many signals of each kind this one step may cause, not running totals.
        int icons, tooltips, labels;
        bool new_file;
    };
    const IconFace started{IconFace::Kind::Started, ""};
    // The steps build on each other, starting from the "12" shown before the loop, so their order
    // matters. "5:00" has no colour yet but counts seconds, and so writes no file; "29" counts
    // minutes outside a phase and writes one. The last step repeats the one before it and must be
    // silent.
    const Step steps[] = {
        {"a minute less", countdown("11"), "Design review \u00b7 11m", "  Design review \u00b7 11m",
         std::nullopt, 1, 1, 1, true},
        {"the icon counts seconds", countdown("5:00"), "Design review \u00b7 5m",
         "  Design review \u00b7 5m", std::nullopt, 1, 1, 1, false},
        {"the alert begins", countdown("4:59"), "Design review \u00b7 4m 59s",
         "  \u25cf Design review \u00b7 4m 59s", theme::ALERT_TEXT, 1, 1, 1, false},
        {"a second less", countdown("4:58"), "Design review \u00b7 4m 58s",
         "  \u25cf Design review \u00b7 4m 58s", theme::ALERT_TEXT, 1, 1, 1, false},
        {"the meeting starts", started, "Design review \u00b7 started",
         "  \u25cf Design review \u00b7 started", theme::LIVE_DOT, 1, 1, 1, false},
        {"the hold ends", countdown("29"), "Planning \u00b7 29m", "  Planning \u00b7 29m",
         std::nullopt, 1, 1, 1, true},
        {"nothing changed", countdown("29"), "Planning \u00b7 29m", "  Planning \u00b7 29m",
         std::nullopt, 0, 0, 0, false},
    };
    testing::StatusWatcher bar;
    ItemThread thread;
    std::string name;
    auto show = [&](const IconFace& face, const std::string& tooltip, const std::string& title,
                    std::optional<Color> colour) {
        thread.run([&] {
            thread.item().set_icon_face(face);
            // The second line stays the same throughout, so only the first can cause a tooltip
            // signal.
            thread.item().set_tooltip(tooltip, "09:00 \u2013 09:30");
            if (colour)
                thread.item().set_attributed_title(title, *colour);
            else
                thread.item().set_title(title);
        });
    };
    thread.run([&] {
        name = thread.item().bus_name();
        thread.item().set_image(mark());
    });
    show(countdown("12"), "Design review \u00b7 12m", "  Design review \u00b7 12m", std::nullopt);
    ASSERT_TRUE(pump_until([&] { return !bar.registered().empty(); }));
    fs::path folder = bar.item_string(name, "IconThemePath").value_or("");
    ASSERT_FALSE(folder.empty());
    auto listing = [&] {
        std::set<std::string> names;
        for (auto& f : fs::directory_iterator(folder)) names.insert(f.path().filename());
        return names;
    };
    // The item's signals come before its answer to a read, and reach the test's loop with it.
    auto counts = [&] {
        // The value is not used: the read is there for its round trip, after which every signal
        // sent before it can be counted.
        bar.item_string(name, "XAyatanaLabel");
        bar.pump();
        return std::array<int, 3>{bar.signals_seen("NewIcon"), bar.signals_seen("NewToolTip"),
                                  bar.signals_seen("XAyatanaNewLabel")};
    };
    auto before = counts();
    for (const auto& step : steps) {
        const auto files = listing();
        show(step.face, step.tooltip, step.title, step.colour);
        const auto after = counts();
        // The watcher counts from its start, so a step is judged by the difference from the totals
        // before it.
        EXPECT_EQ(after[0] - before[0], step.icons) << step.what;
        EXPECT_EQ(after[1] - before[1], step.tooltips) << step.what;
        EXPECT_EQ(after[2] - before[2], step.labels) << step.what;
        // Compares the names, not their number: a new look that pushes an old one off the disk
        // leaves as many files as before but still shows.
        EXPECT_EQ(listing() != files, step.new_file) << step.what;
        // Drops the two leading spaces only; the dot of a phase stays in the label.
        EXPECT_EQ(bar.item_string(name, "XAyatanaLabel"), step.title.substr(2)) << step.what;
        EXPECT_EQ(bar.item_tooltip(name).value_or(std::pair<std::string, std::string>()).first,
                  step.tooltip)
            << step.what;
        // Moves the base on, so that a signal too many is charged to the step that caused it.
        before = after;
    }
}

TEST_F(StatusItemBus, WhereTheBarShowsTheLabelAutomaticKeepsTheMarkAndTheSettingDecides) {
    ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    // The desktop is changed before the item's thread starts. TearDown still restores the original
    // value, which SetUp had saved.
    testing::StatusWatcher bar;
    ItemThread thread;
    std::string name;
    thread.run([&] {
        name = thread.item().bus_name();
        thread.item().set_image(mark());
    });
    ASSERT_TRUE(pump_until([&] { return !bar.registered().empty(); }));
    auto mark_icons = bar.item_icons(name);
    bool hosted = false;
    // The item learns of its bar over the bus, so this waits until it knows before setting a face.
    // The flag is written on the item's thread, but run() returns only afterwards, so reading it
    // here is no race.
    ASSERT_TRUE(pump_until([&] {
        thread.run([&] { hosted = thread.item().shown_by_status_bar(); });
        return hosted;
    }));
    thread.run([&] { thread.item().set_icon_face(countdown("12")); });
    EXPECT_EQ(bar.item_icons(name), mark_icons);

    thread.run([&] { thread.item().set_icon_countdown(IconCountdown::AlwaysShown); });
    // The face is still "12"; the setting alone has to redraw the icon, and take it back to the
    // mark below.
    EXPECT_NE(bar.item_icons(name), mark_icons);
    thread.run([&] { thread.item().set_icon_countdown(IconCountdown::NeverShown); });
    EXPECT_EQ(bar.item_icons(name), mark_icons);
}

TEST_F(StatusItemBus, ALightColourSchemeDarkensThePlainIconAndItsChangeIsFollowed) {
    // The portal is on the bus before the item starts, so that its scheme can be read from the
    // beginning.
    testing::FakePortal portal(PanelScheme::PREFER_LIGHT);
    testing::StatusWatcher bar;
    ItemThread thread;
    std::string name;
    thread.run([&] {
        name = thread.item().bus_name();
        thread.item().set_image(mark());
        thread.item().set_icon_face(countdown("12"));
    });
    ASSERT_TRUE(pump_until([&] { return !bar.registered().empty(); }));
    auto red = [&] { return ink_of(bar.item_icons(name).back().second).r; };
    // Polled, because the portal answers on the test's context: the item can hear of the scheme
    // only while this loop runs, and until then may show another colour.
    EXPECT_TRUE(pump_until([&] {
        return std::abs(red() - GtkStatusItem::BAR_TEXT_ON_LIGHT.r) < 0.02;
    })) << red();
    portal.change(PanelScheme::PREFER_DARK);
    EXPECT_TRUE(pump_until([&] { return std::abs(red() - GtkStatusItem::BAR_TEXT.r) < 0.02; }))
        << red();
}

TEST_F(StatusItemBus, TooltipAndMenuAreWhatTheAppSets) {
    testing::StatusWatcher bar;
    ItemThread thread;
    std::string name;
    // Changed by the menu action on the item's thread, so the test reads it through run() and
    // never directly.
    int refreshed = 0;
    thread.run([&] {
        name = thread.item().bus_name();
        thread.item().set_tooltip("Design review \u00b7 12m", "09:00 \u2013 09:30 \u00b7 Team");
    });
    ASSERT_TRUE(pump_until([&] { return !bar.registered().empty(); }));
    auto tip = bar.item_tooltip(name);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->first, "Design review \u00b7 12m");
    EXPECT_EQ(tip->second, "09:00 \u2013 09:30 \u00b7 Team");

    std::vector<std::pair<int, std::string>> before = bar.menu(name);
    // There is a menu to show even before the app has set one.
    ASSERT_FALSE(before.empty());
    thread.run([&] {
        thread.item().set_menu({{"Join stand_up", [] {}},
                                {"Open Quorvel", [] {}},
                                {"Refresh", [&] { ++refreshed; }},
                                {"", nullptr},
                                {"Quit", [] {}}});
    });
    auto menu = bar.menu(name);
    std::vector<std::string> labels;
    for (auto& [id, label] : menu) labels.push_back(label);
    // Five entries give four labels, the blank one being left out. The underscore comes doubled
    // because a single one would mark the next letter as the access key.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Join stand__up", "Open Quorvel", "Refresh", "Quit"}));
    // Entries are clicked by the id the menu gave out, here that of "Refresh", and not by
    // position.
    ASSERT_TRUE(bar.click_menu(name, menu[2].first));
    // The action runs on the item's own loop, after the call was answered.
    EXPECT_TRUE(pump_until([&] {
        int seen = 0;
        thread.run([&] { seen = refreshed; });
        return seen == 1;
    }));
}

TEST(DesktopLabels, KnownLabelShowingDesktopsOnly) {
    // "Budgie:GNOME" and "ubuntu:GNOME" both name GNOME but differ in the answer, so finding GNOME
    // in the list is not enough. Unknown and blank names count as showing no labels. The rows for
    // XFCE and ubuntu:GNOME are the ones the bus tests above depend on.
    struct Case {
        const char* desktop;
        bool labels;
    } cases[] = {{"GNOME", true},         {"ubuntu:GNOME", true}, {"Unity", true},
                 {"Budgie:GNOME", false}, {"KDE", false},         {"XFCE", false},
                 {"X-Cinnamon", false},   {"MATE", false},        {"sway", false},
                 {"Hyprland", false},     {"i3", false},          {"", false},
                 {"SomethingNew", false}};
    for (const auto& c : cases) EXPECT_EQ(desktop_shows_labels(c.desktop), c.labels) << c.desktop;
}

}  // namespace
}  // namespace quorvel::platform::gtk
