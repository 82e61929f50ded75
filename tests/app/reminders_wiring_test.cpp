// The delegate's reminders: asked for, they follow the meetings each title update brings, a
// Join opens the link and a click on the notification opens the popover (where there is one
// to see).
#include "app_fixture.h"
#include "platform/headless/recording_notifier.h"

namespace quorvel::app {

using platform::headless::RecordingNotifier;

class RemindersWiring : public AppTest {
  protected:
    AppDelegate& start_with(AppOptions::Reminders reminders) {
        AppOptions o;
        o.calendars = calendars::CalendarList{};
        o.start_loops = false;
        o.reminders = std::move(reminders);
        delegate = std::make_unique<AppDelegate>(*backend, std::move(o));
        delegate->applicationDidFinishLaunching();
        settle();
        return *delegate;
    }
    static calendar_data::Event review() {
        auto e = meeting("Review", 120);
        e.join_url = "https://meet.google.com/abc-defg-hij";
        return e;
    }
    std::vector<std::string> action_keys(const RecordingNotifier::Shown& shown) {
        std::vector<std::string> keys;
        for (const auto& a : shown.notification.actions) keys.push_back(a.key);
        return keys;
    }
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    // What the bar's own opener was given.
    std::vector<std::string> opened;
};

TEST_F(RemindersWiring, TheAppRemindsOfNewMeetingsAndItsClickOpensThePopover) {
    auto& d = start_with({notifier, {}, true});
    EXPECT_TRUE(notifier->shown().empty());
    // Two minutes ahead: the default reminder is due at once.
    d.refresh_cycle().apply_result({review()}, std::nullopt);
    backend->application().run_pending();
    ASSERT_EQ(notifier->shown().size(), 1u);
    const auto shown = notifier->shown()[0];
    EXPECT_EQ(shown.notification.summary, "Review");
    EXPECT_EQ(action_keys(shown), (std::vector<std::string>{"default", "join"}));

    ASSERT_FALSE(d.popover().is_shown());
    notifier->choose(shown.id, "default");
    EXPECT_TRUE(d.popover().is_shown());
    notifier->choose(shown.id, "join");
    ASSERT_FALSE(backend->system().opened().empty());
    EXPECT_EQ(backend->system().opened().back(), "https://meet.google.com/abc-defg-hij");

    // At the start, through the reminder's own timer.
    backend->application().advance(120);
    ASSERT_EQ(notifier->shown().size(), 2u);
    EXPECT_EQ(notifier->shown()[1].notification.summary, "Review is starting");
}

TEST_F(RemindersWiring, AStepOfTheClockLooksAgainWithinTheMinute) {
    auto& d = start_with({notifier, {}, true});
    auto& a = backend->application();
    // Its reminder falls due 30 s from now, two minutes before the start.
    d.refresh_cycle().apply_result({meeting("Sync", 150)}, std::nullopt);
    a.run_pending();
    // Title updates that follow neither new meetings nor a step leave the reminders be.
    at(20);
    d.refresh_cycle().update_title();
    a.run_pending();
    EXPECT_TRUE(notifier->shown().empty());
    // The wall clock set past the reminder, within the same minute, before its timer fires.
    at(45);
    d.refresh_cycle().clock_stepped();
    a.run_pending();
    ASSERT_EQ(notifier->shown().size(), 1u);
    EXPECT_EQ(notifier->shown()[0].notification.summary, "Sync");
}

TEST_F(RemindersWiring, TheBarsRemindersOfferJoinAloneThroughItsOwnOpener) {
    auto& d = start_with({notifier, [&](const std::string& url) { opened.push_back(url); }, false});
    d.refresh_cycle().apply_result({review()}, std::nullopt);
    backend->application().run_pending();
    ASSERT_EQ(notifier->shown().size(), 1u);
    const auto shown = notifier->shown()[0];
    EXPECT_EQ(action_keys(shown), std::vector<std::string>{"join"});
    const std::size_t opened_by_backend = backend->system().opened().size();
    notifier->choose(shown.id, "join");
    EXPECT_EQ(opened, std::vector<std::string>{"https://meet.google.com/abc-defg-hij"});
    EXPECT_EQ(backend->system().opened().size(), opened_by_backend);
    EXPECT_FALSE(d.popover().is_shown());
}

}  // namespace quorvel::app
