/*
 * Drives the tray popover through a headless backend: the tests click the status item or call the
 * delegate, then read the popover, the shared state, the render count and the number of live
 * timers. A click on the item opens the popover when it is closed and closes it when it is open,
 * so the clicks in a test come in pairs and their order matters. Time moves only where a test
 * moves it, which makes ticks and sync ages exact.
 */
#include "app/constants.h"
#include "app_fixture.h"
#include "theme/theme.h"

namespace quorvel::app {

class PopoverTest : public AppTest {
  protected:
    platform::headless::HeadlessPopover& shown() {
        auto p = backend->last_popover();
        EXPECT_TRUE(p);
        return *p;
    }
    int popovers_made() const { return static_cast<int>(backend->popovers().size()); }
};

TEST_F(PopoverTest, ClickOpensAFreshMenuAndClickAgainCloses) {
    auto& d = start();
    // The timers of the app's other parts (the preferences' watch).
    const auto others = backend->application().live_timers();
    // Leftovers of an earlier visit, set before the click so that opening has to reset them.
    d.state().view = views::PopoverView::Settings;
    d.state().expanded_event_id = "x";
    item().click();
    auto& p = shown();
    EXPECT_TRUE(p.is_shown());
    EXPECT_TRUE(p.transient());
    EXPECT_FALSE(p.animates());
    EXPECT_TRUE(p.dark());
    EXPECT_EQ(d.state().view, views::PopoverView::Menu);
    EXPECT_FALSE(d.state().expanded_event_id);
    EXPECT_EQ(p.content_size().width, 420);
    EXPECT_EQ(p.content_size(), d.controller().preferred_content_size());
    // Exactly as high as header, body and footer together.
    double total = 0;
    // The heights are compared exactly, so a gap or an overlap between the stacked parts would
    // show up here.
    for (auto& v : d.controller().view()->subviews()) total += v->frame().size().height;
    EXPECT_EQ(p.content_size().height, total);
    EXPECT_EQ(backend->application().activations(), 1);
    EXPECT_EQ(backend->application().live_timers(), others + 1);

    item().click();
    EXPECT_FALSE(p.is_shown());
    EXPECT_EQ(backend->application().live_timers(), others);
}

TEST_F(PopoverTest, OpeningRefreshesOnlyAStaleSync) {
    auto& d = start();
    ASSERT_TRUE(d.state().last_synced);
    struct Case {
        double after;
        bool refreshes;
    } cases[] = {{60, false}, {61, true}};
    for (auto& c : cases) {
        // Set anew in each pass, since the age is counted from T0: 60 s still passes as fresh, 61
        // s starts a fetch.
        d.state().last_synced = support::to_seconds(T0);
        at(c.after);
        item().click();
        EXPECT_EQ(d.refresh_cycle().is_fetching(), c.refreshes) << c.after;
        // Lets a started fetch finish before the closing click; otherwise the next pass could find
        // it still running.
        settle();
        item().click();
    }
    // With no sync recorded there is no age to compare, and opening fetches at once.
    d.state().last_synced.reset();
    item().click();
    EXPECT_TRUE(d.refresh_cycle().is_fetching());
    settle();
}

TEST_F(PopoverTest, SwitchingViewsMakesAFreshPopoverOfTheNewSize) {
    auto& d = start();
    const auto others = backend->application().live_timers();
    d.popover().show_view(views::PopoverView::Settings);  // closed: only the state changes
    EXPECT_EQ(d.state().view, views::PopoverView::Settings);
    EXPECT_EQ(d.controller().render_count(), 0);

    item().click();
    double menu_height = shown().content_size().height;
    // Kept so that the replaced popover can still be asked whether it is shown after the switch.
    auto first = backend->last_popover();
    d.popover().show_view(views::PopoverView::Settings);
    auto second = backend->last_popover();
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->is_shown());
    EXPECT_TRUE(second->is_shown());
    EXPECT_NE(second->content_size().height, menu_height);
    EXPECT_EQ(second->content_size(), d.controller().preferred_content_size());
    // The one-second timer keeps running across the switch.
    EXPECT_EQ(backend->application().live_timers(), others + 1);
}

TEST_F(PopoverTest, TimerRebuildsTheMenuOnlyAndStopsAfterTheSystemCloses) {
    auto& d = start();
    auto& a = backend->application();
    const auto others = a.live_timers();
    item().click();
    // A meeting 2.5 s away: the ticks before its start leave the menu as it was built, its
    // start (a new phase) rebuilds it.
    d.state().events = {meeting("Soon", 2.5)};
    // Writing to the state draws nothing by itself; this draws the new meeting, and the count
    // taken next is the baseline for the ticks.
    d.popover().rerender();
    int renders = d.controller().render_count();
    a.advance(1);
    EXPECT_EQ(d.controller().render_count(), renders);
    a.advance(1);
    EXPECT_EQ(d.controller().render_count(), renders);
    // The ticks fall 1, 2 and 3 s after opening. The start at 2.5 s lies between the second and
    // the third, so only the third rebuilds, and the fourth finds the phase unchanged.
    a.advance(1);
    EXPECT_EQ(d.controller().render_count(), renders + 1);
    a.advance(1);
    EXPECT_EQ(d.controller().render_count(), renders + 1);

    d.popover().show_view(views::PopoverView::Settings);
    renders = d.controller().render_count();
    // Three more ticks pass in the settings view without a rebuild.
    a.advance(3);
    EXPECT_EQ(d.controller().render_count(), renders);

    // This close does not go through the status item, so the timer outlives it until its next
    // tick, which finds the popover closed and ends the timer.
    backend->last_popover()->click_outside();
    EXPECT_EQ(a.live_timers(), others + 1);
    a.advance(1);
    EXPECT_EQ(a.live_timers(), others);
    renders = d.controller().render_count();
    // With the popover closed, a rerender request is dropped.
    d.popover().rerender();
    EXPECT_EQ(d.controller().render_count(), renders);
}

TEST_F(PopoverTest, ToggleSettingsGoesBackToTheMenuFromEveryOtherView) {
    auto& d = start();
    item().click();
    for (views::PopoverView from :
         {views::PopoverView::Settings, views::PopoverView::Add, views::PopoverView::Pick}) {
        // Written straight to the state, so the toggle has to decide by the state's view alone.
        d.state().view = from;
        d.callbacks().toggle_settings();
        EXPECT_EQ(d.state().view, views::PopoverView::Menu) << static_cast<int>(from);
    }
    // The loop ends on the menu, the one view from which the toggle leads to the settings.
    d.callbacks().toggle_settings();
    EXPECT_EQ(d.state().view, views::PopoverView::Settings);
}

}  // namespace quorvel::app

namespace quorvel::app {

TEST_F(PopoverTest, AShortScreenShortensTheDayListAndTheFrameIsTheCardBorder) {
    auto& d = start({calendars::blank_entry("https://cal.example.com/team.ics", {})});
    std::vector<calendar_data::Event> day;
    // Seven meetings half an hour apart, starting 600 s to 11400 s from now, make the list long
    // enough to give up 100 points.
    for (int i = 0; i < 7; ++i)
        day.push_back(meeting("Meeting " + std::to_string(i), 600 + i * 1800.0));
    d.refresh_cycle().apply_result(day, std::nullopt);
    item().click();
    const double tall = shown().content_size().height;
    EXPECT_EQ(shown().border(), theme::BORDER_INNER);
    EXPECT_EQ(shown().radius(), theme::R_CARD);
    item().click();

    // 100 points less room than the popover wants: the list gives them up and scrolls.
    backend->set_screen_room(tall - 100);
    item().click();
    EXPECT_EQ(shown().content_size().height, tall - 100);
    EXPECT_EQ(d.controller().preferred_content_size().height, tall - 100);
    item().click();

    // However short the screen, two rows of the list stay.
    backend->set_screen_room(120);
    item().click();
    // The minimum list height wins over the room: the popover grows past the 120 points, yet stays
    // lower than in the step before.
    EXPECT_GT(shown().content_size().height, 120);
    EXPECT_LT(shown().content_size().height, tall - 100);
}

}  // namespace quorvel::app
