#include "app_fixture.h"
#include "theme/theme.h"

namespace quorvel::app {

using calendar_data::Event;

TEST_F(AppTest, TitleFollowsThePhases) {
    auto& d = start();
    struct Case {
        std::vector<Event> events;
        const char* title;
        std::optional<platform::Color> color;
        bool alerting;
    } cases[] = {
        {{}, "", std::nullopt, false},
        {{meeting("Design review", 299)},
         "  \u25cf Design review \u00b7 4m 59s",
         theme::ALERT_TEXT,
         true},
        {{meeting("Design review", 300)},
         "  \u25cf Design review \u00b7 5m 00s",
         theme::ALERT_TEXT,
         true},
        {{meeting("Design review", 301)}, "  Design review \u00b7 5m", std::nullopt, false},
        {{meeting("Design review", 6480)}, "  Design review \u00b7 1h 48m", std::nullopt, false},
        {{meeting("Design review", 0.5)},
         "  \u25cf Design review \u00b7 now",
         theme::ALERT_TEXT,
         true},
        {{meeting("Design review", -10)},
         "  \u25cf Design review \u00b7 started",
         theme::LIVE_DOT,
         true},
        {{meeting("Design review", -300)},
         "  \u25cf Design review \u00b7 started",
         theme::LIVE_DOT,
         true},
        // Started 300.5 s ago: no longer shown; the next meeting is.
        {{meeting("Old", -300.5, 2), meeting("Next", 3600)},
         "  Next \u00b7 1h 00m",
         std::nullopt,
         false},
        // A short meeting stays "started" after its end, for the whole five minutes.
        {{meeting("Short", -200, 2), meeting("Next", 120)},
         "  \u25cf Short \u00b7 started",
         theme::LIVE_DOT,
         true},
        // The later of two started meetings wins; a started one wins over an imminent one.
        {{meeting("Early", -240), meeting("Later", -120), meeting("Soon", 120)},
         "  \u25cf Later \u00b7 started",
         theme::LIVE_DOT,
         true},
        // Equal starts: the first in the list.
        {{meeting("First", 900), meeting("Second", 900)},
         "  First \u00b7 15m",
         std::nullopt,
         false},
        {{meeting("Exactly twenty-two ch.", 900)},
         "  Exactly twenty-two ch. \u00b7 15m",
         std::nullopt,
         false},
        {{meeting("Twenty-three characters", 900)},
         "  Twenty-three characte\u2026 \u00b7 15m",
         std::nullopt,
         false},
        {{meeting("\u00c9quipe "
                  "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                  "\u00e9\u00e9\u00e9",
                  900)},
         "  \u00c9quipe "
         "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
         "\u2026 \u00b7 15m",
         std::nullopt,
         false},
    };
    for (auto& c : cases) {
        d.refresh_cycle().apply_result(c.events, std::nullopt);
        EXPECT_EQ(item().title(), c.title);
        EXPECT_EQ(item().title_color(), c.color) << c.title;
        EXPECT_EQ(d.refresh_cycle().is_alerting(), c.alerting) << c.title;
    }
}

TEST_F(AppTest, WarningTitleOnlyWhenNothingIsShown) {
    auto& d = start();
    d.refresh_cycle().apply_result({}, "Work: HTTP Error 500: Internal Server Error");
    EXPECT_EQ(item().title(), " \u26a0");
    EXPECT_FALSE(d.refresh_cycle().is_alerting());
    d.refresh_cycle().apply_result({meeting("Standup", 600)}, std::nullopt);
    EXPECT_EQ(item().title(), "  Standup \u00b7 10m");
    // A failure while meetings are shown keeps counting down to them.
    d.refresh_cycle().apply_result({}, "Work: timed out");
    EXPECT_EQ(item().title(), "  Standup \u00b7 10m");
    EXPECT_EQ(d.state().error, "Work: timed out");
}

TEST_F(AppTest, UpdateImageStaysOnceSet) {
    auto& d = start();
    ASSERT_TRUE(item().image());  // the build tree carries the normal icon
    EXPECT_TRUE(item().image()->is_template());
    EXPECT_EQ(item().image()->size().width, 18);
    d.updates().show_update_icon();
    ASSERT_TRUE(item().image());
    EXPECT_FALSE(item().image()->is_template());
    d.refresh_cycle().apply_result({meeting("Standup", 600)}, std::nullopt);
    EXPECT_FALSE(item().image()->is_template());
}

}  // namespace quorvel::app
