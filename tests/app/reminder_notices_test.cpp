// The reminders as notifications: what is shown with which actions, and what the user's
// choices do.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "app/reminder_notices.h"
#include "platform/headless/recording_notifier.h"
#include "support/instant.h"

namespace quorvel::app {
namespace {

using calendar_data::Event;
using platform::headless::RecordingNotifier;

// Both times are HH:MM on 2 May 2024 at +02:00, so "10:30" becomes 10:30:00+02:00, which is 08:30
// UTC. The parse results are dereferenced unchecked, so pass only well-formed times.
Event notice_meeting(const std::string& title, const std::string& start, const std::string& end,
                     std::optional<std::string> link) {
    Event e;
    e.start = *support::parse_iso("2024-05-02T" + start + ":00+02:00");
    e.end = *support::parse_iso("2024-05-02T" + end + ":00+02:00");
    e.summary = title;
    e.calendar_name = "Work";
    // Built from start and title, so the same arguments give the same id, while a namesake at
    // another start gets its own.
    e.id = "w:" + start + ":" + title;
    e.join_url = std::move(link);
    return e;
}

// Takes seconds too, unlike the meeting times. The clock stands still at that moment until the
// next call, so a test moves time by calling this and then look().
void clock_at(const std::string& hhmmss) {
    support::fix_clock(support::parse_iso("2024-05-02T" + hhmmss + "+02:00")->utc);
}

// Joins key and label, as in "join=Join", so one comparison checks the keys, the labels and their
// order.
std::vector<std::string> action_keys(const platform::Notification& n) {
    std::vector<std::string> keys;
    for (const auto& a : n.actions) keys.push_back(a.key + "=" + a.label);
    return keys;
}

class Notices : public ::testing::Test {
  protected:
    // Berlin is at +02:00 in May, the offset written into the test times, so local time and those
    // literals agree.
    void SetUp() override {
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        clock_at("10:00:00");
    }
    // Without this the fixed time would carry over into later tests of the same process.
    void TearDown() override { support::reset_clock(); }
    RecordingNotifier notifier;
    std::vector<std::string> opened;
    int shown_meetings = 0;
};

TEST_F(Notices, JoinOpensTheLinkAndTakesTheNotificationAway) {
    ReminderNotices notices(
        notifier, [&](const std::string& url) { opened.push_back(url); },
        [&] { ++shown_meetings; });
    const std::vector<Event> day = {
        notice_meeting("Review", "10:30", "11:00", "https://meet.google.com/abc"),
        notice_meeting("Lunch", "12:00", "13:00", std::nullopt)};
    // Two minutes before the 10:30 start the first reminder is due; lunch at 12:00 is still far
    // off, hence a single notification.
    clock_at("10:28:00");
    notices.look(day, {});
    ASSERT_EQ(notifier.shown().size(), 1u);
    // A copy, since later looks add to the list it comes from.
    auto first = notifier.shown()[0];
    EXPECT_EQ(first.notification.summary, "Review");
    EXPECT_FALSE(first.notification.urgent);
    EXPECT_EQ(action_keys(first.notification),
              (std::vector<std::string>{"default=Show meetings", "join=Join"}));
    // A click on the notification brings up the meetings and leaves it.
    notifier.choose(first.id, "default");
    EXPECT_EQ(shown_meetings, 1);
    EXPECT_TRUE(notifier.withdrawn().empty());
    // At the start it is replaced.
    clock_at("10:30:00");
    notices.look(day, {});
    ASSERT_EQ(notifier.shown().size(), 2u);
    auto second = notifier.shown()[1];
    EXPECT_EQ(second.replaces, first.id);
    EXPECT_TRUE(second.notification.urgent);
    EXPECT_EQ(second.notification.summary, "Review is starting");
    notifier.choose(second.id, "join");
    EXPECT_EQ(opened, std::vector<std::string>{"https://meet.google.com/abc"});
    EXPECT_EQ(notifier.withdrawn(), std::vector<platform::Notifier::Id>{second.id});
    EXPECT_TRUE(notifier.on_screen().empty());
    // Unknown actions and ids do nothing.
    notifier.choose(second.id, "join");
    notifier.choose(99, "join");
    EXPECT_EQ(opened.size(), 1u);

    // Without a link only the click of its own; a cancelled meeting's notification goes.
    clock_at("11:58:00");
    notices.look(day, {});
    ASSERT_EQ(notifier.shown().size(), 3u);
    auto lunch = notifier.shown()[2];
    EXPECT_EQ(action_keys(lunch.notification), std::vector<std::string>{"default=Show meetings"});
    // A cancellation is simply a list that no longer holds the meeting.
    notices.look({day[0]}, {});
    EXPECT_EQ(notifier.withdrawn().back(), lunch.id);
}

TEST_F(Notices, AClashOffersEachLinkAndTheBarOffersNoClickOfItsOwn) {
    // The empty last callback leaves nothing for a click to bring up, so no "default" action is
    // offered.
    ReminderNotices notices(notifier, [&](const std::string& url) { opened.push_back(url); }, {});
    const std::vector<Event> day = {
        notice_meeting("Planning", "10:30", "11:00", "https://meet.google.com/abc"),
        notice_meeting("Interview", "10:30", "11:30", "https://meet.jit.si/iv")};
    clock_at("10:28:00");
    // Equal starts share one notification, and the numbers in the join keys follow the order of
    // the meetings.
    notices.look(day, {});
    ASSERT_EQ(notifier.shown().size(), 1u);
    auto shown = notifier.shown()[0];
    EXPECT_EQ(shown.notification.summary, "Planning and Interview");
    EXPECT_EQ(action_keys(shown.notification),
              (std::vector<std::string>{"join-1=Join Planning", "join-2=Join Interview"}));
    notifier.choose(shown.id, "join-2");
    EXPECT_EQ(opened, std::vector<std::string>{"https://meet.jit.si/iv"});
    // Closed by the user: the start's reminder replaces nothing.
    clock_at("10:30:00");
    notices.look(day, {});
    ASSERT_EQ(notifier.shown().size(), 2u);
    EXPECT_EQ(notifier.shown()[1].replaces, std::nullopt);
    notifier.dismiss(notifier.shown()[1].id);
    notices.look({}, {});
    // The one withdrawal counted is from choosing "join-2" above; neither the dismissal nor the
    // look at an empty day adds another.
    EXPECT_EQ(notifier.withdrawn().size(), 1u) << "a notification the user closed is not withdrawn";
}

}  // namespace
}  // namespace quorvel::app
