// Whole popovers rendered at scale 2, written out to look at, and probed where a fault would
// only show in the drawing.
#include <cmath>

#include "platform/headless/headless.h"
#include "ui/ui.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

using platform::headless::Rendering;

// `top` drawn over `bottom` (source-over).
Color over(Color top, Color bottom) {
    // The colours are not premultiplied, so the weighted sum is divided by the resulting alpha.
    // One of the two must have alpha above 0, or that divides by zero. Example: red 1 at alpha 0.5
    // over an opaque red 0 gives alpha 1 and red 0.5.
    double a = top.a + bottom.a * (1 - top.a);
    auto mix = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

// What the popover's own fill looks like on a black screen.
const Color SCREEN{0, 0, 0, 1};
// SCREEN is opaque, so this has alpha 1, and so has anything laid over it. That is what lets a
// blended colour be compared with a drawn pixel.
const Color POPOVER = over(theme::BG_POPOVER, SCREEN);

::testing::AssertionResult shows(const Rendering::Pixel& px, Color c, int tolerance = 3) {
    // Colours are rounded to whole bytes and compared channel by channel; alpha is left out. With
    // the tolerance of 3, a wanted 143 accepts 140 to 146.
    int want[3] = {static_cast<int>(std::lround(c.r * 255)),
                   static_cast<int>(std::lround(c.g * 255)),
                   static_cast<int>(std::lround(c.b * 255))};
    int got[3] = {px.r, px.g, px.b};
    for (int i = 0; i < 3; ++i)
        if (std::abs(want[i] - got[i]) > tolerance)
            return ::testing::AssertionFailure()
                   << "pixel rgb(" << px.r << "," << px.g << "," << px.b << ") is not " << c.hex();
    return ::testing::AssertionSuccess();
}

// render_popover() leaves the tree it drew in root, and the tests search that tree for the places
// to probe. Probes are given in points from the popover's top left, although the picture has two
// pixels per point.
class RenderTest : public ViewsTest {
  protected:
    // A day with a past, a running and several coming meetings, so one menu shows the live card,
    // the UP NEXT card and clash badges together.
    State day_state() {
        State s = make_state(
            {ics_entry("work", "Work", "#8FB4FF"), ics_entry("home", "Family", "#FFB37A")});
        // Set relative to the present, so the sync looks 20 seconds old whenever the test runs.
        s.last_synced = support::now_seconds() - 20;
        Event past = meeting("e1", "Standup", 8, 0, 8, 30);
        Event live = meeting("e2", "Design review", 10, 0, 11, 0);
        live.join_url = "https://meet.google.com/abc-defg-hij";
        Event clash1 = meeting("e3", "Budget sync", 11, 30, 12, 0);
        // The flag is set by hand on both meetings; their times do overlap, from 11:45 to 12:00.
        clash1.clashes = true;
        Event clash2 =
            meeting("e4", "Vendor call with a very long title that will not fit", 11, 45, 12, 15);
        clash2.clashes = true;
        clash2.color = "#FFB37A";
        clash2.calendar_name = "Family";
        Event later = meeting("e5", "1:1 with Sam", 14, 0, 14, 30);
        // The last argument moves the meeting one day on.
        Event tomorrow = meeting("e6", "Planning", 9, 0, 10, 0, 1);
        s.events = {past, live, clash1, clash2, later, tomorrow};
        return s;
    }

    // The whole popover, written as PNG under render_dir() so it can be looked at.
    Rendering render_popover(State& state, const std::string& name) {
        auto callbacks = rec.table();
        Built h = build_header(state, callbacks);
        // A view other than Settings, Add or Pick gets the menu body; the header and footer are
        // built for every view.
        Built b = state.view == PopoverView::Settings ? build_settings(state, callbacks)
                  : state.view == PopoverView::Add    ? build_add(state, callbacks)
                  : state.view == PopoverView::Pick   ? build_pick(state, callbacks)
                                                      : build_menu(state, callbacks);
        Built f = build_footer(state, callbacks);
        // This replaces the tree of an earlier call, so view pointers taken from root before a
        // second render must not be used after it. Rect copies stay good.
        root = compose(h.view, h.height, b.view, b.height, f.view, f.height);
        Rendering r = platform::headless::render(*root, 2, SCREEN);
        r.write_png(render_dir() / (name + ".png"));
        return r;
    }

    std::shared_ptr<View> root;
};

TEST_F(RenderTest, MenuView) {
    State s = day_state();
    s.expanded_event_id = "e3";
    Rendering r = render_popover(s, "menu");
    // 420 points at scale 2.
    EXPECT_EQ(r.width_px(), 840);
    EXPECT_EQ(r.height_px(), static_cast<int>(std::ceil(root->frame().height * 2)));

    // The live card: accent bar along its left edge, progress half drawn, the Join fill.
    auto cards = all_of<ui::Card>(*root);
    // These stay null when nothing matches, and the ASSERT after the loop stops the test before
    // they are used.
    ui::Card* live = nullptr;
    ui::Card* next = nullptr;
    ui::Card* bar = nullptr;
    // Cards carry no names, so each is known by its look: the live one by its fill, the next one
    // by having a gradient, the progress bar by its height of 4 together with its colour.
    for (auto* c : cards) {
        if (c->fill() && *c->fill() == theme::CARD_NOW) live = c;
        if (c->gradient()) next = c;
        if (c->frame().height == 4 && c->fill() && *c->fill() == theme::hexc("#8FE0C0")) bar = c;
    }
    ASSERT_TRUE(live && next && bar);
    Rect lc = in_root(*live, *root);
    // 1.5 in from the left edge lands inside the accent bar, and half the height keeps clear of
    // the rounded corners.
    EXPECT_TRUE(shows(r.at(lc.x + 1.5, lc.y + lc.height / 2), theme::hexc("#8FE0C0")));
    Rect b = in_root(*bar, *root);
    EXPECT_EQ(b.width, 184);
    // The filled part is 184 wide, so 90 is well inside it, while 300 in the next check is past
    // its end and shows the bare track.
    EXPECT_TRUE(shows(r.at(b.x + 90, b.y + 2), theme::hexc("#8FE0C0")));
    EXPECT_TRUE(
        shows(r.at(b.x + 300, b.y + 2), over(theme::white(0.1), over(theme::CARD_NOW, POPOVER))));
    Rect join = in_root(*all_of<ui::Button>(*live).at(0), *root);
    EXPECT_TRUE(shows(r.at(join.x + 8, join.y + join.height / 2), theme::ACCENT));

    // The UP NEXT card fades from its top colour to its bottom colour.
    Rect nc = in_root(*next, *root);
    // Both probes share one x and stay 2 inside the edges, where the gradient has hardly moved
    // from its end colours.
    auto top = r.at(nc.x + 200, nc.y + 2), bottom = r.at(nc.x + 200, nc.max_y() - 2);
    // A flat fill or a gradient drawn upside down fails here.
    EXPECT_GT(top.r, bottom.r);
    EXPECT_TRUE(shows(top, over(theme::CARD_TOP, POPOVER), 2));
    EXPECT_TRUE(shows(bottom, over(theme::CARD_BOTTOM, POPOVER), 2));

    // Badges: NOW in the accent look, CLASH in the orange look (inside the scrolled list).
    auto badges = all_of<ui::Badge>(*root);
    // Returns the first badge with that text, so "CLASH" means the first of the two in tree order.
    // A missing badge throws, which fails the test with its name.
    auto badge = [&](const std::string& text) -> ui::Badge& {
        for (auto* b : badges)
            if (b->label_field()->displayed_text() == text) return *b;
        throw std::runtime_error("no badge " + text);
    };
    ASSERT_EQ(badges.size(), 4u);  // NOW, NEXT, CLASH beside NEXT, CLASH
    Rect now_badge = in_root(badge("NOW"), *root), clash_badge = in_root(badge("CLASH"), *root);
    // The expected blend has the popover directly beneath the badge, with no card colour between.
    EXPECT_TRUE(shows(r.at(now_badge.x + 2.5, now_badge.y + 8), over(theme::NOW_BG, POPOVER)));
    EXPECT_TRUE(
        shows(r.at(clash_badge.x + 2.5, clash_badge.y + 8), over(theme::CLASH_BG, POPOVER)));
}

TEST_F(RenderTest, SettingsViewHoverShowsOnlyWhereAClickWaits) {
    State s = day_state();
    s.view = PopoverView::Settings;
    render_popover(s, "settings");
    // The window takes the tree just rendered and feeds it pointer moves, so each render below
    // shows the hover state of the last move.
    platform::headless::OffscreenWindow window(root);
    auto areas = std::vector<ui::HoverView*>{};
    // The name areas are told from the other hover views by their width of 293; the ASSERT expects
    // one for each of the two calendars.
    for (auto* h : all_of<ui::HoverView>(*root))
        if (h->frame().width == 293) areas.push_back(h);
    ASSERT_EQ(areas.size(), 2u);
    Rect area = in_root(*areas[0], *root);
    Rect row = in_root(*areas[0]->superview(), *root);
    platform::Point in_area{area.x + 260, area.y + area.height / 2};  // right of the texts
    // The area spans 33 to 326 within the row, so 338 is 12 past its end, and 23 is half the row's
    // height.
    platform::Point in_row{row.x + 338, row.y + 23};  // between the area and "Remove"

    Rendering rest = window.render(2, SCREEN);
    EXPECT_TRUE(shows(rest.at(in_area.x, in_area.y), POPOVER));
    // Over the row but outside the area, neither may light up, since a click there does nothing.
    window.move(in_row);
    Rendering over_row = window.render(2, SCREEN);
    EXPECT_TRUE(shows(over_row.at(in_row.x, in_row.y), POPOVER));
    EXPECT_TRUE(shows(over_row.at(in_area.x, in_area.y), POPOVER));
    // The pointer comes straight from the row, and the fill must stay within the area.
    window.move(in_area);
    Rendering over_area = window.render(2, SCREEN);
    EXPECT_TRUE(shows(over_area.at(in_area.x, in_area.y), over(theme::BG_HOVER, POPOVER)));
    EXPECT_TRUE(shows(over_area.at(in_row.x, in_row.y), POPOVER));
    over_area.write_png(render_dir() / "settings-hover.png");

    // The first calendar's checkbox is filled in its colour, the switch track is grey (off).
    auto boxes = all_of<ui::Checkbox>(*root);
    Rect box = in_root(*boxes[0], *root);
    EXPECT_TRUE(shows(over_area.at(box.x + 3, box.y + 3), theme::hexc("#8FB4FF")));
    // The first switch is "Open at login". 32 of its 38 lies on the right, away from the knob of a
    // switch that is off.
    Rect sw = in_root(*all_of<ui::Switch>(*root).at(0), *root);
    EXPECT_TRUE(shows(over_area.at(sw.x + 32, sw.y + 11), over(theme::white(0.14), POPOVER)));
}

TEST_F(RenderTest, AddViewSwatchesAndButtons) {
    State s = day_state();
    s.view = PopoverView::Add;
    s.draft["url"] =
        "https://calendar.google.com/calendar/ical/jane.doe%40example.com/private-abc/basic.ics";
    s.help_open = true;
    Rendering r = render_popover(s, "add");
    auto swatches = all_of<ui::Swatch>(*root);
    ASSERT_EQ(swatches.size(), 5u);
    ASSERT_TRUE(swatches[1]->is_selected());  // the first colour no calendar uses
    // The chosen swatch: a smaller disc inside a ring, with a gap between; the others are discs.
    Rect chosen = in_root(*swatches[1], *root), other = in_root(*swatches[3], *root);
    Color card_bg = over(theme::white(0.05), POPOVER);
    // Swatch i shows PALETTE[i], so the same index picks both the view and the expected colour.
    Color c1 = theme::hexc(calendars::PALETTE[1]), c3 = theme::hexc(calendars::PALETTE[3]);
    EXPECT_TRUE(shows(r.at(chosen.x + 10, chosen.y + 10), c1));
    // 2.25 from the left falls in the gap, where the card shows through. The gap is thin and lies
    // between two smoothed edges, hence the wider tolerance of 8.
    EXPECT_TRUE(shows(r.at(chosen.x + 2.25, chosen.y + 10), card_bg, 8));
    // The same offset on a swatch that is not chosen already lies inside its disc.
    EXPECT_TRUE(shows(r.at(other.x + 2.25, other.y + 10), c3));
    auto buttons = all_of<ui::Button>(*root);
    // "Add" is taken to be the last button in the tree; a button added after it would be probed
    // instead.
    Rect add = in_root(*buttons.back(), *root);
    EXPECT_TRUE(shows(r.at(add.x + 10, add.y + 17), theme::ACCENT));

    // Without a valid address "Add" is drawn disabled.
    s.draft["url"] = "not an address";
    Rendering r2 = render_popover(s, "add-invalid");
    // The second render made a new tree, so the button is looked up again.
    Rect add2 = in_root(*all_of<ui::Button>(*root).back(), *root);
    EXPECT_TRUE(shows(r2.at(add2.x + 10, add2.y + 17), over(theme::white(0.07), POPOVER)));
}

TEST_F(RenderTest, EmptyAndPickViews) {
    State s = make_state();
    // No probes here: the menu without calendars has to build and draw, and the picture is there
    // to look at.
    render_popover(s, "menu-no-calendars");
    State p = day_state();
    p.view = PopoverView::Pick;
    p.pick_account = "jane@example.com";
    for (int i = 0; i < 9; ++i)
        p.pick_calendars.push_back(
            {"c" + std::to_string(i), i == 0 ? "Jane Doe" : "Team " + std::to_string(i), i == 0});
    p.pick_selected = {"c0", "c3"};
    Rendering r = render_popover(p, "pick");
    auto boxes = all_of<ui::Checkbox>(*root);
    ASSERT_EQ(boxes.size(), 9u);
    // Boxes follow the order of pick_calendars, so box 3 belongs to "c3", which is selected, and
    // box 1 to "c1", which is not.
    Rect ticked = in_root(*boxes[3], *root), unticked = in_root(*boxes[1], *root);
    EXPECT_TRUE(shows(r.at(ticked.x + 3, ticked.y + 3), theme::ACCENT));
    // Near the middle of the top side but below the border, where an empty box lets the popover
    // through.
    EXPECT_TRUE(shows(r.at(unticked.x + 8.5, unticked.y + 3), POPOVER));
}

}  // namespace
}  // namespace quorvel::views::testing
