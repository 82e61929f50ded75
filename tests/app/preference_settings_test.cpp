// The settings' preference rows in the running app: a click in the popover is stored in
// preferences.json and reaches the status item; a damaged file is refused with an alert and
// left as it is; another process's edit reaches the rows and the status item.
#include <functional>

#include "app/constants.h"
#include "app/reminder_service.h"
#include "app_fixture.h"
#include "calendar_data/meeting_link.h"
#include "calendar_data/my_addresses.h"
#include "platform/headless/recording_notifier.h"
#include "platform/text_field.h"
#include "ui/hover_view.h"
#include "views/settings_preferences.h"

namespace quorvel::app {
namespace {

using platform::IconCountdown;
using preferences::REMIND_AT_START;
using preferences::REMIND_MINUTES_BEFORE;
using views::ICON_COUNTDOWN;

class PreferenceSettingsTest : public AppTest {
  protected:
    // The settings view shown in the popover.
    void open_settings() {
        item().click();
        delegate->popover().show_view(views::PopoverView::Settings);
    }
    // The shown labels with this text, in the popover as it is now.
    std::vector<platform::TextField*> labels(const std::string& text) {
        std::vector<platform::TextField*> out;
        std::function<void(platform::View&)> walk = [&](platform::View& v) {
            if (auto* tf = dynamic_cast<platform::TextField*>(&v);
                tf && !tf->is_editable() && tf->displayed_text() == text)
                out.push_back(tf);
            for (auto& child : v.subviews()) walk(*child);
        };
        walk(*delegate->controller().view());
        return out;
    }
    // A click on the last row showing this text (a menu's choice comes after its row's value).
    void click(const std::string& text) {
        auto found = labels(text);
        ASSERT_FALSE(found.empty()) << text;
        for (platform::View* v = found.back(); v; v = v->superview())
            if (auto* row = dynamic_cast<ui::HoverView*>(v)) {
                row->click();
                backend->application().run_pending();
                return;
            }
        FAIL() << "no row around " << text;
    }
    // Runs what the file's watch queues until `taken` holds: the kernel's report of the write
    // brings the look, no clock moves.
    template <class F>
    void watch_until(F taken) {
        ASSERT_TRUE(run_until(taken, std::chrono::seconds(5))) << "the write went unnoticed";
    }
};

TEST_F(PreferenceSettingsTest, ClicksAreStoredInPreferencesJsonAndReachTheStatusItem) {
    home.write_app_file("preferences.json", R"({"remind_at_start": false, "kept": [1]})");
    auto& d = start();
    EXPECT_EQ(d.state().preferences.get(REMIND_MINUTES_BEFORE), 2);
    EXPECT_FALSE(d.state().preferences.get(REMIND_AT_START));
    EXPECT_EQ(item().icon_countdown(), IconCountdown::Automatic);
    open_settings();

    struct Step {
        const char* click;
        std::optional<std::string_view> menu_after;
        const char* value_after;  // shown once the step is done
    } steps[] = {
        {"Remind me", REMIND_MINUTES_BEFORE.key, "2 min before"},
        {"10 minutes before", std::nullopt, "10 min before"},
        {"Countdown in the tray icon", ICON_COUNTDOWN.key, "10 min before"},
        {"Remind me", REMIND_MINUTES_BEFORE.key, "Automatic"},  // one menu at a time
        {"Remind me", std::nullopt, "10 min before"},
        {"Countdown in the tray icon", ICON_COUNTDOWN.key, "10 min before"},
        {"Never", std::nullopt, "Never"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.click);
        click(s.click);
        EXPECT_EQ(d.state().open_choice_menu, s.menu_after);
        EXPECT_EQ(labels(s.value_after).size(), 1u);
    }
    EXPECT_EQ(d.state().preferences.get(REMIND_MINUTES_BEFORE), 10);
    EXPECT_EQ(d.state().preferences.get(ICON_COUNTDOWN), IconCountdown::NeverShown);
    EXPECT_EQ(item().icon_countdown(), IconCountdown::NeverShown);

    d.callbacks().set_preference("remind_at_start", true);
    EXPECT_TRUE(d.state().preferences.get(REMIND_AT_START));
    EXPECT_EQ(home.read_app_file("preferences.json"),
              "{\n  \"remind_at_start\": true,\n  \"kept\": [\n    1\n  ],\n"
              "  \"remind_minutes_before\": 10,\n  \"icon_countdown\": \"never\"\n}");

    // Another view and back: no menu left open.
    click("Countdown in the tray icon");
    d.popover().show_view(views::PopoverView::Menu);
    d.popover().show_view(views::PopoverView::Settings);
    EXPECT_FALSE(d.state().open_choice_menu);
}

TEST_F(PreferenceSettingsTest, ADamagedFileIsRefusedWithAnAlertAndLeftByteForByte) {
    const std::string damaged = "{\"remind_at_start\": false,";
    home.write_app_file("preferences.json", damaged);
    auto& d = start();
    open_settings();
    const std::function<void()> changes[] = {
        [&] { d.callbacks().set_preference("remind_at_start", false); },
        [&] { d.callbacks().set_preference("remind_minutes_before", 15); },
        [&] { d.callbacks().set_preference("icon_countdown", "always"); },
    };
    for (const auto& change : changes) change();
    ASSERT_EQ(backend->alerts().size(), 3u);
    for (const auto& alert : backend->alerts()) {
        EXPECT_EQ(alert.message_text, "Couldn't change your settings");
        EXPECT_EQ(alert.informative_text.rfind("Can't read the preferences ", 0), 0u)
            << alert.informative_text;
    }
    // What the rows show is what applies: the defaults, while the file cannot be read.
    EXPECT_TRUE(d.state().preferences.get(REMIND_AT_START));
    EXPECT_EQ(d.state().preferences.get(REMIND_MINUTES_BEFORE), 2);
    EXPECT_EQ(item().icon_countdown(), IconCountdown::Automatic);
    EXPECT_EQ(labels("2 min before").size(), 1u);
    EXPECT_EQ(home.read_app_file("preferences.json"), damaged);
}

TEST_F(PreferenceSettingsTest, AnotherProcesssEditReachesTheRowsAndTheStatusItem) {
    auto& d = start();
    open_settings();
    home.write_app_file("preferences.json",
                        R"({"remind_minutes_before": 15, "icon_countdown": "always"})");
    watch_until([&] { return d.state().preferences.get(REMIND_MINUTES_BEFORE) == 15; });
    EXPECT_EQ(d.state().preferences.get(REMIND_MINUTES_BEFORE), 15);
    EXPECT_EQ(labels("15 min before").size(), 1u);
    EXPECT_EQ(labels("Always").size(), 1u);
    EXPECT_EQ(item().icon_countdown(), IconCountdown::AlwaysShown);

    home.write_app_file("preferences.json", R"({"remind_at_start": false})");
    watch_until([&] { return !d.state().preferences.get(REMIND_AT_START); });
    EXPECT_FALSE(d.state().preferences.get(REMIND_AT_START));
    EXPECT_EQ(labels("2 min before").size(), 1u);
    EXPECT_EQ(item().icon_countdown(), IconCountdown::Automatic);
}

// The app reads preferences.json once for all its parts: a row's change reaches the reminders
// as another process's change reaches the rows and the reminders alike.
TEST_F(PreferenceSettingsTest, OneReadingOfTheFileServesTheRowsAndTheReminders) {
    home.write_app_file("preferences.json",
                        R"({"remind_minutes_before": 0, "remind_at_start": false})");
    auto& d = start();
    platform::headless::RecordingNotifier notifier;
    const std::vector<calendar_data::Event> day = {meeting("Review", 90)};
    int links_changed = 0;
    ReminderService reminders(backend->application(), notifier, d.preferences(),
                              {[&] { return day; },
                               [](const std::string&) {},
                               {},
                               [&] { ++links_changed; },
                               [](const std::string&) {}});
    backend->application().run_pending();
    EXPECT_TRUE(notifier.shown().empty());

    // The meeting starts within the two minutes now asked for.
    open_settings();
    click("Remind me");
    click("2 minutes before");
    ASSERT_EQ(notifier.shown().size(), 1u);
    EXPECT_NE(notifier.shown()[0].notification.summary.find("Review"), std::string::npos);

    home.write_app_file("preferences.json",
                        R"({"remind_minutes_before": 15, "extra_link_hosts": ["Meet.Acme.org"]})");
    watch_until([&] { return links_changed == 1; });
    EXPECT_EQ(d.state().preferences.get(REMIND_MINUTES_BEFORE), 15);
    EXPECT_EQ(labels("15 min before").size(), 1u);
    EXPECT_EQ(d.state().preferences.get(preferences::EXTRA_LINK_HOSTS),
              std::vector<std::string>{"meet.acme.org"});
    calendar_data::set_extra_link_hosts({});
}

// The addresses' field: each change is stored as the list it reads as, reaches the readers,
// and asks for the meetings again; the text as typed stays in the field meanwhile.
TEST_F(PreferenceSettingsTest, TypedAddressesAreStoredAsAListAndReachTheReaders) {
    auto& d = start();
    platform::headless::RecordingNotifier notifier;
    int read_again = 0;
    ReminderService reminders(backend->application(), notifier, d.preferences(),
                              {[] { return std::vector<calendar_data::Event>{}; },
                               [](const std::string&) {},
                               {},
                               [&] { ++read_again; },
                               [](const std::string&) {}});
    backend->application().run_pending();
    open_settings();
    EXPECT_EQ(labels("My e-mail addresses").size(), 1u);

    d.callbacks().set_preference("my_addresses", std::string("Ann@Acme.com, me@home.example,"));
    EXPECT_EQ(d.state().preferences.get(preferences::MY_ADDRESSES),
              (std::vector<std::string>{"ann@acme.com", "me@home.example"}));
    EXPECT_EQ(home.read_app_file("preferences.json"),
              "{\n  \"my_addresses\": [\n    \"ann@acme.com\",\n    \"me@home.example\"\n  ]\n}");
    EXPECT_EQ(d.state().typed_lists.at("my_addresses"), "Ann@Acme.com, me@home.example,");
    watch_until([&] { return read_again == 1; });
    EXPECT_TRUE(calendar_data::is_my_address("ME@home.example"));

    // Another process's list replaces what was typed.
    home.write_app_file("preferences.json", R"({"my_addresses": ["boss@acme.com"]})");
    watch_until([&] { return read_again == 2; });
    EXPECT_FALSE(d.state().typed_lists.count("my_addresses"));
    EXPECT_TRUE(calendar_data::is_my_address("boss@acme.com"));
    EXPECT_FALSE(calendar_data::is_my_address("ann@acme.com"));
    calendar_data::set_my_addresses({});
}

}  // namespace
}  // namespace quorvel::app
