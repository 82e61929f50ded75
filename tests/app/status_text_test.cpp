// The status texts as one reading: at the phase boundaries every text a tray or a bar takes
// agrees with the others, and the rest of the day and the next change come with them.
#include "app/status_text.h"
#include "app_fixture.h"
#include "theme/theme.h"

namespace quorvel::app {

using calendar_data::Event;
using Kind = platform::IconFace::Kind;

TEST_F(AppTest, StatusTextAtThePhaseBoundaries) {
    const std::optional<std::string> no_error;
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::optional<std::string> error;
        TitlePhase phase;
        std::string text, short_text;
        std::optional<platform::Color> color;
        platform::IconFace icon;
        std::string tooltip_title;
        std::optional<double> seconds_to_change;
    } cases[] = {
        {"just over five minutes ahead",
         {meeting("Design review", 300.5)},
         no_error,
         TitlePhase::Normal,
         "Design review \u00b7 5m",
         "5m",
         std::nullopt,
         {Kind::Countdown, "5:00"},
         "Design review \u00b7 5m",
         0.5},
        {"five minutes ahead",
         {meeting("Design review", 300)},
         no_error,
         TitlePhase::Imminent,
         "\u25cf Design review \u00b7 5m 00s",
         "\u25cf 5m 00s",
         theme::ALERT_TEXT,
         {Kind::Countdown, "5:00"},
         "Design review \u00b7 5m 00s",
         1e-6},
        {"at the start",
         {meeting("Design review", 0)},
         no_error,
         TitlePhase::Started,
         "\u25cf Design review \u00b7 started",
         "\u25cf started",
         theme::LIVE_DOT,
         {Kind::Started, ""},
         "Design review \u00b7 started",
         300.000001},
        {"five minutes after the start",
         {meeting("Design review", -300)},
         no_error,
         TitlePhase::Started,
         "\u25cf Design review \u00b7 started",
         "\u25cf started",
         theme::LIVE_DOT,
         {Kind::Started, ""},
         "Design review \u00b7 started",
         1e-6},
        // Still in progress, but no longer named: only its end is to come.
        {"just past five minutes after the start",
         {meeting("Design review", -300.5)},
         no_error,
         TitlePhase::Normal,
         "",
         "",
         std::nullopt,
         {},
         "Quorvel",
         1499.5},
        {"no meeting", {}, no_error, TitlePhase::Normal, "", "", std::nullopt, {}, "Quorvel", {}},
        {"a failure with nothing shown",
         {},
         "Work: timed out",
         TitlePhase::Error,
         "\u26a0",
         "\u26a0",
         std::nullopt,
         {},
         "Quorvel",
         {}},
        // The mark comes from the phase, never from a title that begins with one.
        {"a title that begins with the alert mark",
         {meeting("\u25cf Standup", 900)},
         no_error,
         TitlePhase::Normal,
         "\u25cf Standup \u00b7 15m",
         "15m",
         std::nullopt,
         {Kind::Countdown, "15"},
         "\u25cf Standup \u00b7 15m",
         1e-6},
    };
    for (const auto& c : cases) {
        StatusText s = status_text(c.events, c.error);
        EXPECT_EQ(s.phase, c.phase) << c.what;
        EXPECT_EQ(s.text, c.text) << c.what;
        EXPECT_EQ(s.title, c.text.empty() ? "" : (c.error ? " " : "  ") + c.text) << c.what;
        EXPECT_EQ(s.short_text, c.short_text) << c.what;
        EXPECT_EQ(s.color, c.color) << c.what;
        EXPECT_EQ(s.alerting(), c.color.has_value()) << c.what;
        EXPECT_EQ(s.icon, c.icon) << c.what;
        EXPECT_EQ(s.tooltip_title, c.tooltip_title) << c.what;
        EXPECT_EQ(s.meeting.has_value(), !s.summary.empty()) << c.what;
        EXPECT_EQ(s.error, c.phase == TitlePhase::Error ? c.error : std::nullopt) << c.what;
        ASSERT_EQ(s.seconds_to_change.has_value(), c.seconds_to_change.has_value()) << c.what;
        if (c.seconds_to_change) {
            EXPECT_NEAR(*s.seconds_to_change, *c.seconds_to_change, 1e-9) << c.what;
        }
    }
}

TEST_F(AppTest, StatusTextListsTheRestOfToday) {
    Event over = meeting("Over", -3600);
    Event running = meeting("Running", -600);
    Event later = meeting("Later", 7200, 60);
    later.calendar_name.clear();
    Event tomorrow = meeting("Tomorrow", 86400);
    StatusText s = status_text({over, running, later, tomorrow}, std::nullopt);
    EXPECT_EQ(s.day_lines,
              (std::vector<std::string>{"09:50 \u2013 10:20 \u00b7 Running \u00b7 Work",
                                        "12:00 \u2013 13:00 \u00b7 Later"}));
    // A failure while meetings are shown is no failure of these texts.
    s = status_text({running}, "Work: timed out");
    EXPECT_EQ(s.phase, TitlePhase::Normal);
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_EQ(s.tooltip_text, "");
    s = status_text({over, tomorrow}, std::nullopt);
    EXPECT_EQ(s.day_lines, std::vector<std::string>{"No more meetings today"});
    s = status_text({}, "Work: timed out");
    EXPECT_EQ(s.day_lines, std::vector<std::string>{"Work: timed out"});
    EXPECT_EQ(s.tooltip_text, "Work: timed out");
}

}  // namespace quorvel::app
