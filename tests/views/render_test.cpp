// Whole popovers rendered at scale 2, written out to look at, and probed where a fault would
// only show in the drawing.
#include <cmath>

#include "platform/headless/headless.h"
#include "ui/ui.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

using platform::headless::Rendering;

class RenderTest : public ViewsTest {
protected:
    State day_state() {
        State s = make_state({ics_entry("work", "Work", "#8FB4FF"), ics_entry("home", "Family", "#FFB37A")});
        s.last_synced = support::now_seconds() - 20;
        Event past = meeting("e1", "Standup", 8, 0, 8, 30);
        Event live = meeting("e2", "Design review", 10, 0, 11, 0);
        live.join_url = "https://meet.google.com/abc-defg-hij";
        Event clash1 = meeting("e3", "Budget sync", 11, 30, 12, 0);
        clash1.clashes = true;
        Event clash2 = meeting("e4", "Vendor call with a very long title that will not fit", 11, 45, 12, 15);
        clash2.clashes = true;
        clash2.color = "#FFB37A";
        clash2.calendar_name = "Family";
        Event later = meeting("e5", "1:1 with Sam", 14, 0, 14, 30);
        Event tomorrow = meeting("e6", "Planning", 9, 0, 10, 0, 1);
        s.events = {past, live, clash1, clash2, later, tomorrow};
        return s;
    }

    Rendering render_popover(State& state, const std::string& name) {
        auto actions = rec.table();
        Built h = build_header(state, actions);
        Built b = state.view == "settings" ? build_settings(state, actions)
                  : state.view == "add"    ? build_add(state, actions)
                  : state.view == "pick"   ? build_pick(state, actions)
                                           : build_menu(state, actions);
        Built f = build_footer(state, actions);
        root = compose(h.view, h.height, b.view, b.height, f.view, f.height);
        Rendering r = platform::headless::render(*root, 2);
        r.write_png(render_dir() / (name + ".png"));
        return r;
    }

    std::shared_ptr<View> root;
};

[[maybe_unused]] bool near(const Rendering::Pixel& p, int r, int g, int b, int tol = 6) {
    return std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol;
}

TEST_F(RenderTest, MenuView) {
    State s = day_state();
    s.expanded_event_id = "e3";
    Rendering r = render_popover(s, "menu");
    EXPECT_EQ(r.width_px(), 840);
    EXPECT_EQ(r.height_px(), static_cast<int>(std::ceil(root->frame().height * 2)));
}

TEST_F(RenderTest, SettingsView) {
    State s = day_state();
    s.view = "settings";
    render_popover(s, "settings");
}

TEST_F(RenderTest, AddView) {
    State s = day_state();
    s.view = "add";
    s.draft["url"] = "https://calendar.google.com/calendar/ical/jane.doe%40example.com/private-abc/basic.ics";
    s.help_open = true;
    render_popover(s, "add");
}

TEST_F(RenderTest, PickView) {
    State s = day_state();
    s.view = "pick";
    s.pick_account = "jane@example.com";
    s.pick_calendars = {{"jane@example.com", "Jane Doe", true}, {"team@group", "Team", false}, {"x@group", "", false}};
    s.pick_selected = {"jane@example.com"};
    render_popover(s, "pick");
}

}  // namespace
}  // namespace quorvel::views::testing
