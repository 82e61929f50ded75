// What the status item carries besides its title: the icon's countdown, the tooltip and the
// item's menu, as the title's updates set them.
#include "app/status_menu.h"
#include "app_fixture.h"

namespace quorvel::app {

using calendar_data::Event;
using Kind = platform::IconFace::Kind;

TEST_F(AppTest, IconFaceAndTooltipFollowTheTitle) {
    auto& d = start();
    // A failure with nothing shown: the mark, and the failure in the tooltip.
    d.refresh_cycle().apply_result({}, "Work: timed out");
    EXPECT_EQ(item().icon_face(), platform::IconFace{});
    EXPECT_EQ(item().tooltip_title(), "Quorvel");
    EXPECT_EQ(item().tooltip_text(), "Work: timed out");
    struct Case {
        std::vector<Event> events;
        platform::IconFace face;
        const char* tip_title;
        const char* tip_text;
    } cases[] = {
        {{}, {}, "Quorvel", ""},
        {{meeting("Design review", 6480)},
         {Kind::Countdown, "1h"},
         "Design review \u00b7 1h 48m",
         "11:48 \u2013 12:18 \u00b7 Work"},
        {{meeting("Design review", 3600)},
         {Kind::Countdown, "1h"},
         "Design review \u00b7 1h 00m",
         "11:00 \u2013 11:30 \u00b7 Work"},
        {{meeting("Design review", 3599)},
         {Kind::Countdown, "59"},
         "Design review \u00b7 59m",
         "10:59 \u2013 11:29 \u00b7 Work"},
        {{meeting("Design review", 301)},
         {Kind::Countdown, "5"},
         "Design review \u00b7 5m",
         "10:05 \u2013 10:35 \u00b7 Work"},
        {{meeting("Design review", 300)},
         {Kind::Countdown, "5:00"},
         "Design review \u00b7 5m 00s",
         "10:05 \u2013 10:35 \u00b7 Work"},
        {{meeting("Design review", 299)},
         {Kind::Countdown, "4:59"},
         "Design review \u00b7 4m 59s",
         "10:04 \u2013 10:34 \u00b7 Work"},
        {{meeting("Design review", 0.5)},
         {Kind::Countdown, "now"},
         "Design review \u00b7 now",
         "10:00 \u2013 10:30 \u00b7 Work"},
        {{meeting("Design review", -10)},
         {Kind::Started, ""},
         "Design review \u00b7 started",
         "09:59 \u2013 10:29 \u00b7 Work"},
        // The tooltip has room for the whole title the label cuts.
        {{meeting("Twenty-three characters", 900)},
         {Kind::Countdown, "15"},
         "Twenty-three characters \u00b7 15m",
         "10:15 \u2013 10:45 \u00b7 Work"},
    };
    for (auto& c : cases) {
        d.refresh_cycle().apply_result(c.events, std::nullopt);
        EXPECT_EQ(item().icon_face(), c.face) << c.tip_title;
        EXPECT_EQ(item().tooltip_title(), c.tip_title);
        EXPECT_EQ(item().tooltip_text(), c.tip_text) << c.tip_title;
    }
}

TEST_F(AppTest, TheMenuOffersToJoinTheMeetingInProgressOrTheNextWithALink) {
    auto& d = start();
    auto titles = [&] {
        std::vector<std::string> out;
        for (auto& entry : item().menu()) out.push_back(entry.title);
        return out;
    };
    const std::vector<std::string> rest = {"Open Quorvel", "Refresh", "Settings\u2026", "", "Quit"};
    EXPECT_EQ(titles(), rest);

    Event running = meeting("Retro", -1200, 60);
    Event next = meeting("Planning_call", 1800);
    next.join_url = "https://meet.google.com/abc-defg-hij";
    d.refresh_cycle().apply_result({running, next}, std::nullopt);
    // The running one has no link: the next one's Join.
    std::vector<std::string> with_join = {"Join Planning_call"};
    with_join.insert(with_join.end(), rest.begin(), rest.end());
    EXPECT_EQ(titles(), with_join);

    running.join_url = "https://zoom.us/j/123";
    d.refresh_cycle().apply_result({running, next}, std::nullopt);
    EXPECT_EQ(titles().front(), "Join Retro");
    std::size_t opened = backend->system().opened().size();
    item().menu().front().action();
    ASSERT_EQ(backend->system().opened().size(), opened + 1);
    EXPECT_EQ(backend->system().opened().back(), "https://zoom.us/j/123");

    // Opening from the menu shows the popover; Settings… shows the settings view in it.
    item().menu()[1].action();
    ASSERT_TRUE(d.popover().is_shown());
    item().menu()[3].action();
    EXPECT_TRUE(d.popover().is_shown());
    EXPECT_EQ(d.state().view, views::PopoverView::Settings);
}

TEST(StatusFace, JoinEntryCutsALongTitle) {
    Event e;
    e.summary = std::string(60, 'x');
    std::string title = join_entry_title(e);
    EXPECT_EQ(title, "Join " + std::string(39, 'x') + "\u2026");
}

}  // namespace quorvel::app
