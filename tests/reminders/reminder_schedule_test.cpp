// When which reminder comes, on a fixed clock: thresholds, once only, after a restart, moved
// and cancelled meetings, clashes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "reminders/reminder_schedule.h"
#include "support/instant.h"

namespace quorvel::reminders {
namespace {

using calendar_data::Event;

support::TimePoint at_local(const std::string& hhmmss) {
    return support::parse_iso("2024-05-02T" + hhmmss + "+02:00")->utc;
}

Event meeting(const std::string& title, const std::string& start, const std::string& end,
              const std::string& calendar = "Work",
              std::optional<std::string> link = std::nullopt) {
    Event e;
    e.start = *support::parse_iso("2024-05-02T" + start + ":00+02:00");
    e.end = *support::parse_iso("2024-05-02T" + end + ":00+02:00");
    e.summary = title;
    e.calendar_name = calendar;
    e.calendar_id = "cal";
    e.id = "cal:" + support::format_iso(e.start) + ":" + title;
    e.join_url = std::move(link);
    return e;
}

class Schedule : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void TearDown() override { support::reset_clock(); }
    // What a look at `when` shows and withdraws, as short texts.
    static std::vector<std::string> look_at(ReminderSchedule& s, const std::string& when,
                                            const std::vector<Event>& events,
                                            ReminderSettings settings = {}) {
        support::fix_clock(at_local(when));
        ReminderStep step = s.look(events, settings);
        std::vector<std::string> out;
        for (const auto& key : step.withdraw) out.push_back("withdraw " + key);
        for (const auto& r : step.show) {
            std::string line = r.summary + " | " + r.body + (r.urgent ? " | urgent" : "");
            if (r.replaces) line += " | replaces " + *r.replaces;
            for (const auto& j : r.joins) line += " | " + j.label + " " + j.url;
            out.push_back(line);
        }
        return out;
    }
};

using Lines = std::vector<std::string>;

TEST_F(Schedule, RemindsBeforeAndAtTheStartOnceEach) {
    const Event review =
        meeting("Design review", "10:30", "11:00", "Work", "https://meet.google.com/abc");
    support::fix_clock(at_local("10:00:00"));
    ReminderSchedule s;
    EXPECT_EQ(look_at(s, "10:27:59", {review}), Lines{});
    EXPECT_EQ(look_at(s, "10:28:00", {review}),
              Lines{"Design review | in 2 min \u00b7 10:30 \u2013 11:00 \u00b7 Work | Join "
                    "https://meet.google.com/abc"});
    EXPECT_EQ(look_at(s, "10:28:01", {review}), Lines{});
    // A refresh brings the same meeting again: still once.
    Event again = review;
    EXPECT_EQ(look_at(s, "10:29:59", {again}), Lines{});
    EXPECT_EQ(s.shown(), std::vector<std::string>{"before:" + meeting_key(review)});
    EXPECT_EQ(look_at(s, "10:30:00", {again}),
              Lines{"Design review is starting | 10:30 \u2013 11:00 \u00b7 Work | urgent | "
                    "replaces before:" +
                    meeting_key(review) + " | Join https://meet.google.com/abc"});
    EXPECT_EQ(look_at(s, "10:30:01", {again}), Lines{});
    EXPECT_EQ(s.shown(), std::vector<std::string>{"start:" + meeting_key(review)});
}

TEST_F(Schedule, TheSettingsDecideWhichReminderComesWhen) {
    const Event standup = meeting("Standup", "10:30", "10:45", "");
    struct Case {
        ReminderSettings settings;
        const char* when;
        Lines shown;
    } cases[] = {
        {{15, true}, "10:14:59", {}},
        {{15, true}, "10:15:00", {"Standup | in 15 min \u00b7 10:30 \u2013 10:45"}},
        {{1, true}, "10:29:00", {"Standup | in 1 min \u00b7 10:30 \u2013 10:45"}},
        // Seen late (a refresh brought it): the time left is rounded up.
        {{10, true}, "10:25:30", {"Standup | in 5 min \u00b7 10:30 \u2013 10:45"}},
        {{0, true}, "10:29:00", {}},
        {{0, true}, "10:30:00", {"Standup is starting | 10:30 \u2013 10:45 | urgent"}},
        {{2, false}, "10:30:00", {}},
        {{0, false}, "10:30:00", {}},
        // The start's reminder holds for five minutes, and never past the end.
        {{2, true}, "10:35:00", {"Standup is starting | 10:30 \u2013 10:45 | urgent"}},
        {{2, true}, "10:35:01", {}},
    };
    for (const auto& c : cases) {
        support::fix_clock(at_local("10:00:00"));
        ReminderSchedule s;
        EXPECT_EQ(look_at(s, c.when, {standup}, c.settings), c.shown)
            << c.when << " " << c.settings.minutes_before << " " << c.settings.at_start;
    }
    support::fix_clock(at_local("10:00:00"));
    ReminderSchedule short_one;
    EXPECT_EQ(look_at(short_one, "10:31:00", {meeting("Blink", "10:30", "10:31")}), Lines{});
}

TEST_F(Schedule, AfterARestartOnlyThresholdsOfTheLastMinuteCount) {
    const Event review = meeting("Review", "10:30", "11:00");
    struct Case {
        const char* began;
        Lines first_look;  // at the moment it began
    } cases[] = {
        {"10:29:00",
         {"Review | in 1 min \u00b7 10:30 \u2013 11:00 \u00b7 Work"}},  // 10:28 was 60 s before
        {"10:29:01", {}},
        {"10:31:00", {"Review is starting | 10:30 \u2013 11:00 \u00b7 Work | urgent"}},
        {"10:31:01", {}},
    };
    for (const auto& c : cases) {
        support::fix_clock(at_local(c.began));
        ReminderSchedule s;
        EXPECT_EQ(look_at(s, c.began, {review}), c.first_look) << c.began;
    }
    // Begun after the first threshold, it still reminds at the start.
    support::fix_clock(at_local("10:29:30"));
    ReminderSchedule s;
    EXPECT_EQ(look_at(s, "10:29:30", {review}), Lines{});
    EXPECT_EQ(look_at(s, "10:30:00", {review}),
              Lines{"Review is starting | 10:30 \u2013 11:00 \u00b7 Work | urgent"});
}

TEST_F(Schedule, MovedOrCancelledMeetingsWithdrawTheirReminder) {
    const Event review = meeting("Review", "10:30", "11:00");
    const Event other = meeting("Other", "10:31", "10:40", "Home");
    support::fix_clock(at_local("10:00:00"));
    ReminderSchedule s;
    ASSERT_EQ(look_at(s, "10:29:00", {review, other}).size(), 1u);  // the two clash: one reminder
    // Review moves to 11:00: a new meeting as far as reminders go.
    const Event moved = meeting("Review", "11:00", "11:30");
    EXPECT_EQ(look_at(s, "10:29:10", {moved, other}),
              Lines{"withdraw before:" + meeting_key(review)});
    EXPECT_TRUE(s.shown().empty());
    // Other is not reminded of again, though its reminder went with Review's.
    EXPECT_EQ(look_at(s, "10:31:00", {moved, other}),
              Lines{"Other is starting | 10:31 \u2013 10:40 \u00b7 Home | urgent"});
    // Other's start reminder went when its first five minutes were over.
    EXPECT_EQ(look_at(s, "10:58:00", {moved, other}),
              (Lines{"withdraw start:" + meeting_key(other),
                     "Review | in 2 min \u00b7 11:00 \u2013 11:30 \u00b7 Work"}));
    // Cancelled: gone from the list.
    EXPECT_EQ(look_at(s, "10:59:00", {other}), (Lines{"withdraw before:" + meeting_key(moved)}));
    // A reminder the user closed is not withdrawn, nor replaced.
    const Event late = meeting("Late", "12:00", "12:30");
    ASSERT_EQ(look_at(s, "11:58:00", {other, late}).size(), 1u);
    s.closed("before:" + meeting_key(late));
    EXPECT_EQ(look_at(s, "12:00:00", {other, late}),
              Lines{"Late is starting | 12:00 \u2013 12:30 \u00b7 Work | urgent"});
    EXPECT_EQ(look_at(s, "12:01:00", {other}), Lines{"withdraw start:" + meeting_key(late)});
}

TEST_F(Schedule, AClashSendsOneReminderNamingBoth) {
    const Event a = meeting("Planning", "10:30", "11:00", "Work", "https://meet.google.com/abc");
    const Event b = meeting("Dentist", "10:30", "11:15", "Home");
    const Event c = meeting("Retro", "10:45", "11:30", "Work", "https://meet.jit.si/retro");
    const Event d = meeting("Early", "10:29", "10:30", "Work");
    support::fix_clock(at_local("10:00:00"));
    ReminderSchedule s;
    // Early ends as Planning starts: no clash, so a reminder of its own.
    EXPECT_EQ(
        look_at(s, "10:28:00", {d, b, a, c}),
        (Lines{"Early | in 1 min \u00b7 10:29 \u2013 10:30 \u00b7 Work",
               "Dentist and Planning | Dentist: in 2 min \u00b7 10:30 \u2013 11:15 \u00b7 Home\n"
               "Planning: in 2 min \u00b7 10:30 \u2013 11:00 \u00b7 Work | Join Planning "
               "https://meet.google.com/abc"}));
    // Early's reminder stays until its start, then goes.
    EXPECT_EQ(look_at(s, "10:30:00", {d, b, a, c}),
              (Lines{"withdraw before:" + meeting_key(d),
                     "Dentist and Planning are starting | Dentist: 10:30 \u2013 11:15 \u00b7 Home\n"
                     "Planning: 10:30 \u2013 11:00 \u00b7 Work | urgent | replaces before:" +
                         meeting_key(b) + " | Join Planning https://meet.google.com/abc"}));
    // Retro clashes with both but comes later: its own reminders, each once.
    EXPECT_EQ(look_at(s, "10:43:00", {d, b, a, c}),
              (Lines{"withdraw start:" + meeting_key(b),
                     "Retro | in 2 min \u00b7 10:45 \u2013 11:30 \u00b7 Work | Join "
                     "https://meet.jit.si/retro"}));
    // Three due at once: "A, B and C".
    support::fix_clock(at_local("10:00:00"));
    ReminderSchedule three;
    auto lines = look_at(three, "10:30:00", {a, b, meeting("Sync", "10:30", "10:50")});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find(" | ")), "Planning, Dentist and Sync are starting");
}

// A reminder belongs to the meeting, not to a calendar's copy of it or to a refresh.
TEST_F(Schedule, OncePerMeetingWhicheverCalendarsHoldIt) {
    Event work = meeting("Review", "10:30", "11:00", "Work");
    Event home = meeting("Review", "10:30", "11:00", "Home");
    home.calendar_id = "home";
    home.id = "home:" + support::format_iso(home.start) + ":Review";
    // Without a UID: the title and the start name it.
    EXPECT_EQ(meeting_key(work), meeting_key(home));
    Event with_uid = work, renamed = work, next_day = work;
    with_uid.uid = renamed.uid = next_day.uid = "r1@acme";
    renamed.summary = "Review, room 4";
    next_day.start.utc += std::chrono::hours(24);
    next_day.end.utc += std::chrono::hours(24);
    EXPECT_NE(meeting_key(with_uid), meeting_key(work));
    EXPECT_EQ(meeting_key(with_uid), meeting_key(renamed));
    EXPECT_NE(meeting_key(with_uid), meeting_key(next_day));

    support::fix_clock(at_local("10:00:00"));
    ReminderSchedule s;
    EXPECT_EQ(look_at(s, "10:28:00", {work, home}).size(), 1u);  // two copies, one reminder
    EXPECT_EQ(look_at(s, "10:28:10", {home}), Lines{});          // Work switched off
    EXPECT_EQ(look_at(s, "10:28:20", {}),
              Lines{"withdraw before:" + meeting_key(work)});  // Home off too
    EXPECT_EQ(look_at(s, "10:28:30", {work, home}), Lines{});  // both on again
    EXPECT_EQ(look_at(s, "10:30:00", {home, work}).size(), 1u);
    EXPECT_EQ(look_at(s, "10:30:10", {work}), Lines{});

    support::fix_clock(at_local("10:00:00"));
    ReminderSchedule by_uid;
    EXPECT_EQ(look_at(by_uid, "10:28:00", {with_uid}).size(), 1u);
    EXPECT_EQ(look_at(by_uid, "10:29:00", {renamed}), Lines{});
}

// The service sleeps until next_due: a look a moment before it shows nothing, a look at it
// shows the reminder, and then the one after is next.
TEST_F(Schedule, TheNextDueIsExactlyWhenTheNextReminderComes) {
    support::fix_clock(at_local("10:00:00"));
    ReminderSchedule s;
    // C ends as it starts: a reminder before it, none at its start.
    const std::vector<Event> events = {meeting("A", "10:30", "11:00"),
                                       meeting("B", "10:45", "11:15"),
                                       meeting("C", "10:50", "10:50")};
    EXPECT_TRUE(look_at(s, "10:00:00", events).empty());
    // Each reminder, and each withdrawal once a reminder's time is over: A's start reminder
    // after five minutes; at 10:50 B's, and C's before-start one at C's start.
    for (auto [due, lines] : {std::pair{"10:28:00", 1u},
                              {"10:30:00", 1u},
                              {"10:35:00", 1u},
                              {"10:43:00", 1u},
                              {"10:45:00", 1u},
                              {"10:48:00", 1u},
                              {"10:50:00", 2u}}) {
        auto next = s.next_due(events, {});
        ASSERT_TRUE(next) << due;
        EXPECT_EQ(*next, at_local(due));
        support::fix_clock(*next - support::Micros(1));
        EXPECT_TRUE(s.look(events, {}).empty()) << "early, " << due;
        EXPECT_EQ(look_at(s, due, events).size(), lines) << due;
    }
    EXPECT_EQ(s.next_due(events, {}), std::nullopt);

    // The settings decide which moments count.
    struct Case {
        ReminderSettings settings;
        const char* due;  // nullptr: none
    } cases[] = {
        {{2, true}, "10:28:00"},  {{0, true}, "10:30:00"}, {{15, false}, "10:15:00"},
        {{45, true}, "10:30:00"},  // the threshold went by before the schedule began
        {{0, false}, nullptr},
    };
    for (const auto& c : cases) {
        support::fix_clock(at_local("10:10:00"));
        ReminderSchedule fresh;
        auto next = fresh.next_due(events, c.settings);
        if (c.due)
            EXPECT_EQ(next, at_local(c.due)) << c.settings.minutes_before;
        else
            EXPECT_EQ(next, std::nullopt);
    }
}

}  // namespace
}  // namespace quorvel::reminders
