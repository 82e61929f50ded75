// The settings' preference rows in the running app: a click in the popover is stored in
// preferences.json and reaches the status item; a damaged file is refused with an alert and
// left as it is; another process's edit reaches the rows and the status item.
#include <functional>

#include "app/constants.h"
#include "app_fixture.h"
#include "platform/text_field.h"
#include "ui/hover_view.h"

namespace quorvel::app {
namespace {

using platform::IconCountdown;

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
                tf && !tf->isEditable() && tf->displayedText() == text)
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
    EXPECT_EQ(d.state().remind_minutes_before, 2);
    EXPECT_FALSE(d.state().remind_at_start);
    EXPECT_EQ(item().iconCountdown(), IconCountdown::Automatic);
    open_settings();

    struct Step {
        const char* click;
        std::optional<views::ChoiceMenu> menu_after;
        const char* value_after;  // shown once the step is done
    } steps[] = {
        {"Remind me", views::ChoiceMenu::RemindBefore, "2 min before"},
        {"10 minutes before", std::nullopt, "10 min before"},
        {"Countdown in the tray icon", views::ChoiceMenu::IconCountdown, "10 min before"},
        {"Remind me", views::ChoiceMenu::RemindBefore, "Automatic"},  // one menu at a time
        {"Remind me", std::nullopt, "10 min before"},
        {"Countdown in the tray icon", views::ChoiceMenu::IconCountdown, "10 min before"},
        {"Never", std::nullopt, "Never"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.click);
        click(s.click);
        EXPECT_EQ(d.state().open_choice_menu, s.menu_after);
        EXPECT_EQ(labels(s.value_after).size(), 1u);
    }
    EXPECT_EQ(d.state().remind_minutes_before, 10);
    EXPECT_EQ(d.state().icon_countdown, IconCountdown::NeverShown);
    EXPECT_EQ(item().iconCountdown(), IconCountdown::NeverShown);

    d.callbacks().toggle_remind_at_start(true);
    EXPECT_TRUE(d.state().remind_at_start);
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
        [&] { d.callbacks().toggle_remind_at_start(false); },
        [&] { d.callbacks().set_remind_minutes(15); },
        [&] { d.callbacks().set_icon_countdown(IconCountdown::AlwaysShown); },
    };
    for (const auto& change : changes) change();
    ASSERT_EQ(backend->alerts().size(), 3u);
    for (const auto& alert : backend->alerts()) {
        EXPECT_EQ(alert.messageText, "Couldn't change your settings");
        EXPECT_EQ(alert.informativeText.rfind("Can't read the preferences ", 0), 0u)
            << alert.informativeText;
    }
    // What the rows show is what applies: the defaults, while the file cannot be read.
    EXPECT_TRUE(d.state().remind_at_start);
    EXPECT_EQ(d.state().remind_minutes_before, 2);
    EXPECT_EQ(item().iconCountdown(), IconCountdown::Automatic);
    EXPECT_EQ(labels("2 min before").size(), 1u);
    EXPECT_EQ(home.read_app_file("preferences.json"), damaged);
}

TEST_F(PreferenceSettingsTest, AnotherProcesssEditReachesTheRowsAndTheStatusItem) {
    auto& d = start();
    open_settings();
    home.write_app_file("preferences.json",
                        R"({"remind_minutes_before": 15, "icon_countdown": "always"})");
    watch_until([&] { return d.state().remind_minutes_before == 15; });
    EXPECT_EQ(d.state().remind_minutes_before, 15);
    EXPECT_EQ(labels("15 min before").size(), 1u);
    EXPECT_EQ(labels("Always").size(), 1u);
    EXPECT_EQ(item().iconCountdown(), IconCountdown::AlwaysShown);

    home.write_app_file("preferences.json", R"({"remind_at_start": false})");
    watch_until([&] { return !d.state().remind_at_start; });
    EXPECT_FALSE(d.state().remind_at_start);
    EXPECT_EQ(labels("2 min before").size(), 1u);
    EXPECT_EQ(item().iconCountdown(), IconCountdown::Automatic);
}

}  // namespace
}  // namespace quorvel::app
