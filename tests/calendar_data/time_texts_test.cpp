/*
 * Checks the wording and values that describe a meeting relative to the current time: countdowns,
 * elapsed time, status labels, progress, day tests and clock ranges. Each test starts with the
 * clock fixed at noon in Berlin on 2 May 2024, and most inputs are offsets from that moment, so
 * results are exact. Tests that need another day or zone change the clock or zone midway, and what
 * follows in that test depends on it.
 */
#include <chrono>

#include "helpers.h"

namespace quorvel::calendar_data::test {
namespace {

using namespace std::chrono;

class TimeTexts : public ZonedTest {
  protected:
    void SetUp() override {
        ZonedTest::SetUp();
        fix("2024-05-02T12:00:00+02:00");
    }
    // Negative seconds give a moment in the past. The clock stands still, so separate calls within
    // a test share one base, and a start and end built this way lie exactly as far apart as their
    // offsets.
    static Instant ahead(double secs) {
        return support::local_instant(support::now() +
                                      duration_cast<support::Micros>(duration<double>(secs)));
    }
};

// Fractions are dropped, not rounded: 1084.7 s is 18 minutes and 4.7 s, hence "18m 04s". From one
// hour on, seconds vanish in both forms and hours run past 24 without becoming days. Less than a
// whole second ahead, or any time past, is "now".
TEST_F(TimeTexts, Countdown) {
    struct Row {
        double secs;
        const char* with_seconds;
        const char* without;
    } rows[] = {
        {6480, "1h 48m", "1h 48m"},
        {1084.7, "18m 04s", "18m"},
        {59, "0m 59s", "0m"},
        {3600, "1h 00m", "1h 00m"},
        {25 * 3600 + 61, "25h 01m", "25h 01m"},
        {0.4, "now", "now"},
        {0.9, "now", "now"},
        {-0.9, "now", "now"},
        {-3600, "now", "now"},
        {1, "0m 01s", "0m"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(countdown(ahead(r.secs)), r.with_seconds) << r.secs;
        EXPECT_EQ(countdown(ahead(r.secs), false), r.without) << r.secs;
    }
}

TEST_F(TimeTexts, RelativeAndElapsed) {
    EXPECT_EQ(relative(ahead(18 * 60)), "in 18m");
    EXPECT_EQ(relative(ahead(30)), "in 0m");
    EXPECT_EQ(relative(ahead(2 * 3600 + 5 * 60)), "in 2h 05m");
    struct Row {
        double ago;
        const char* text;
    } rows[] = {{1500, "25m"}, {7800, "2h 10m"}, {10800, "3h"}, {10859, "3h"},
                {30, "0m"},    {-600, "0m"},     {59.9, "0m"}};
    // The sign is turned, so -600 is a start still ten minutes ahead and reads "0m". Unlike in a
    // countdown, zero minutes are left out after full hours: 10859 s is "3h".
    for (const auto& r : rows) EXPECT_EQ(elapsed(ahead(-r.ago)), r.text) << r.ago;
}

// The status is taken as given, not worked out from the times, so callers must pass one that fits
// them.
Event meeting(Instant start, Instant end, EventStatus status) {
    Event e;
    e.start = start;
    e.end = end;
    e.status = status;
    return e;
}

TEST_F(TimeTexts, StatusLabel) {
    // A past meeting is measured from its start, not its end: it began 7800 s ago and ended 300 s
    // ago, and the label says 2h 10m.
    EXPECT_EQ(status_label(meeting(ahead(-(2 * 3600 + 600)), ahead(-300), EventStatus::Past)),
              "2h 10m ago");
    // A running meeting counts down to its end, here 1530 s, with the odd 30 s dropped.
    EXPECT_EQ(status_label(meeting(ahead(-600), ahead(25 * 60 + 30), EventStatus::Now)),
              "25m left");
    EXPECT_EQ(status_label(meeting(ahead(-600), ahead(3600 + 300), EventStatus::Now)),
              "1h 05m left");
    EXPECT_EQ(status_label(meeting(ahead(18 * 60), ahead(3600), EventStatus::Upcoming)), "in 18m");
}

TEST_F(TimeTexts, Progress) {
    // 900 s of 1800 s have gone, hence 0.5. The values stay at 0 before the start and at 1 after
    // the end.
    EXPECT_DOUBLE_EQ(progress(meeting(ahead(-900), ahead(900), EventStatus::Now)), 0.5);
    EXPECT_DOUBLE_EQ(progress(meeting(ahead(60), ahead(1860), EventStatus::Upcoming)), 0.0);
    EXPECT_DOUBLE_EQ(progress(meeting(ahead(-1860), ahead(-60), EventStatus::Past)), 1.0);
    // With no length, or an end before the start, there is no span to divide by; such a meeting
    // counts as done.
    EXPECT_DOUBLE_EQ(progress(meeting(ahead(-60), ahead(-60), EventStatus::Past)), 1.0);
    EXPECT_DOUBLE_EQ(progress(meeting(ahead(-60), ahead(-120), EventStatus::Past)), 1.0);
}

TEST_F(TimeTexts, TodayAndTomorrowUseLocalDates) {
    Event late = meeting(at("2024-05-02T23:30:00+02:00"), at("2024-05-03T00:30:00+02:00"),
                         EventStatus::Upcoming);
    EXPECT_TRUE(is_today(late));
    fix("2024-05-03T00:10:00+02:00");
    // The meeting is still running at 00:10, but the date of its start decides.
    EXPECT_FALSE(is_today(late));
    // Stored in UTC, 22:30Z is already tomorrow in Berlin.
    fix("2024-05-02T12:00:00+02:00");
    EXPECT_FALSE(is_today(
        meeting(at("2024-05-02T22:30:00Z"), at("2024-05-02T23:00:00Z"), EventStatus::Upcoming)));

    std::vector<Event> today_only = {meeting(at("2024-05-02T09:00:00+02:00"),
                                             at("2024-05-02T10:00:00+02:00"), EventStatus::Past)};
    EXPECT_FALSE(first_tomorrow(today_only));
    Event nine = meeting(at("2024-05-03T09:00:00+02:00"), at("2024-05-03T10:00:00+02:00"),
                         EventStatus::Upcoming);
    // 06:30Z is 08:30 in Berlin, so this one comes before nine although it stands later in the
    // list.
    Event half_eight =
        meeting(at("2024-05-03T06:30:00Z"), at("2024-05-03T07:00:00Z"), EventStatus::Upcoming);
    nine.summary = "nine";
    half_eight.summary = "half eight";
    // Same start as half_eight: on a tie the one listed first must win.
    Event twin = half_eight;
    twin.summary = "twin";
    auto first = first_tomorrow({today_only[0], nine, half_eight, twin});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->summary, "half eight");
}

TEST_F(TimeTexts, TimeRangeInLocalClock) {
    EXPECT_EQ(time_range(at("2024-05-02T09:30:00+02:00"), at("2024-05-02T10:15:00+02:00")),
              "09:30 \u2013 10:15");
    EXPECT_EQ(time_range(at("2024-05-02T07:05:00Z"), at("2024-05-02T08:00:00Z")),
              "09:05 \u2013 10:00");
    // The same instants as above now read six hours earlier, so the range follows the zone set at
    // the time of the call.
    set_tz("America/New_York");
    EXPECT_EQ(time_range(at("2024-05-02T07:05:00Z"), at("2024-05-02T08:00:00Z")),
              "03:05 \u2013 04:00");
}

}  // namespace
}  // namespace quorvel::calendar_data::test
