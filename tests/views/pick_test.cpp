/*
 * Builds the calendar picker from a hand-made State and checks the resulting view tree: exact
 * frames, colours, text, enabled states and the callbacks its controls fire. A fixture helper
 * fills the State, build_pick turns it into a Built holding the view and its height, and the tests
 * search that tree by type or by text. Callbacks come from the recorder's table, so clicks end up
 * as named calls with arguments that can be compared in order. Vertical positions are derived from
 * the measured height of the account label, so they don't depend on exact font metrics.
 */
#include "platform/scroll_view.h"
#include "ui/ui.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

using google_auth::AccountCalendar;
using platform::ScrollView;

class PickTest : public ViewsTest {
  protected:
    // Ids and titles are numbered from zero, so picking(2) yields cal0 and cal1. The selected set
    // is stored as given and not checked against those ids, which lets a test select ids that
    // match no row.
    State picking(int n, std::set<std::string> selected = {}) {
        State s = make_state();
        s.view = PopoverView::Pick;
        s.pick_account = "jane@example.com";
        for (int i = 0; i < n; ++i)
            s.pick_calendars.push_back({"cal" + std::to_string(i) + "@group.calendar.google.com",
                                        "Calendar " + std::to_string(i), i == 0});
        s.pick_selected = std::move(selected);
        return s;
    }
};

TEST_F(PickTest, Layout) {
    State s = picking(3, {"cal0@group.calendar.google.com"});
    auto callbacks = rec.table();
    Built b = build_pick(s, callbacks);

    auto back = all_of<ui::IconButton>(*b.view);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->frame(), Rect(12, 0, 26, 26));
    EXPECT_EQ(back[0]->icon()->image()->symbol_name(), "chevron.left");
    TextField& title = text(*b.view, "Choose calendars");
    EXPECT_EQ(title.frame().x, 42);
    EXPECT_DOUBLE_EQ(title.frame().y, (26 - title.frame().height) / 2);
    expect_color(title.text_color(), theme::hexc("#F2F3F5"));

    TextField& account = text(*b.view, "jane@example.com");
    EXPECT_EQ(account.frame(), Rect(42, 30, 388, account.frame().height));
    expect_color(account.text_color(), theme::TEXT_TERTIARY);
    EXPECT_EQ(account.font(), platform::Font::system(12));
    // Running top edge of the next block: the label starts at 30 and is followed by a gap of 12.
    // Later expectations build on this value, so a change in spacing here shifts all of them.
    double y = 30 + account.frame().height + 12;

    EXPECT_TRUE(all_of<ScrollView>(*b.view).empty());
    auto holders = all_of<ui::FlippedView>(*b.view);
    ASSERT_EQ(holders.size(), 2u);  // the body and the holder
    // Relies on all_of returning the outer body before the holder nested in it.
    View* holder = holders[1];
    EXPECT_EQ(holder->frame(), Rect(16, y, 388, 3 * 34));
    auto rows = holder->subviews();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        auto* row = dynamic_cast<ui::HoverView*>(rows[i].get());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->frame(), Rect(0, 34.0 * i, 388, 34));
        // The row itself neither highlights nor reacts to clicks; toggling goes through the
        // checkbox.
        EXPECT_FALSE(row->hover_color());
        EXPECT_FALSE(row->has_click_action());
        auto& check = only<ui::Checkbox>(*row);
        // 8.5 centres the 17-point box in the 34-point row: (34 - 17) / 2.
        EXPECT_EQ(check.frame(), Rect(6, 8.5, 17, 17));
        EXPECT_EQ(check.is_on(), i == 0);
        expect_color(check.color(), theme::ACCENT);
        TextField& name = text(*row, "Calendar " + std::to_string(i));
        EXPECT_EQ(name.frame(), Rect(30, (34 - name.frame().height) / 2, 354, name.frame().height));
        expect_color(name.text_color(), theme::hexc("#ECEEF1"));
        EXPECT_EQ(name.font(), platform::Font::system(13));
    }
    // Three rows take 102 points, then a gap of 14 leads to the button.
    y += 3 * 34 + 14;

    auto buttons = all_of<ui::Button>(*b.view);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->frame(), Rect(16, y, 388, 36));
    EXPECT_EQ(buttons[0]->style(), ui::ButtonStyle::Primary);
    // The 50 is the button's 36 plus 14 of space beneath it.
    EXPECT_DOUBLE_EQ(b.height, y + 50);
    EXPECT_EQ(b.view->frame(), Rect(0, 0, 420, y + 50));

    // Row 2 starts unticked and row 0 ticked, so the toggles must report true and then false. The
    // order of these four actions fixes the indexes into rec.calls below.
    only<ui::Checkbox>(*rows[2]).toggle();
    only<ui::Checkbox>(*rows[0]).toggle();
    buttons[0]->click();
    back[0]->click();
    ASSERT_EQ(rec.calls.size(), 4u);
    EXPECT_EQ(rec.calls[0].name, "toggle_pick");
    EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), "cal2@group.calendar.google.com");
    EXPECT_EQ(arg_text(rec.calls[0].args.at(1)), "true");
    EXPECT_EQ(arg_text(rec.calls[1].args.at(0)), "cal0@group.calendar.google.com");
    EXPECT_EQ(arg_text(rec.calls[1].args.at(1)), "false");
    EXPECT_EQ(rec.calls[2].name, "commit_pick");
    EXPECT_EQ(rec.calls[3].name, "go_settings");
}

// The title counts the ids in the selected set, not the ticked rows: "a", "b" and "c" match none
// of the three calendars, yet give "Add 3 calendars". The cases cover zero, singular and plural.
TEST_F(PickTest, ButtonTitleFollowsTheCount) {
    auto callbacks = rec.table();
    struct Case {
        std::set<std::string> selected;
        std::string title;
        bool enabled;
    } cases[] = {
        {{}, "Add", false},
        {{"a"}, "Add 1 calendar", true},
        {{"a", "b", "c"}, "Add 3 calendars", true},
    };
    for (const auto& c : cases) {
        State s = picking(3, c.selected);
        Built b = build_pick(s, callbacks);
        auto button = all_of<ui::Button>(*b.view).at(0);
        EXPECT_EQ(button->title_field()->string_value(), c.title);
        EXPECT_EQ(button->is_enabled(), c.enabled) << c.title;
    }
    // Without the commit action nothing poses as working.
    auto without = rec.table({"commit_pick", "toggle_pick"});
    // One calendar is selected, so the count alone would enable the button; only the absent action
    // can account for it being disabled.
    State s = picking(2, {"cal0@group.calendar.google.com"});
    Built b = build_pick(s, without);
    EXPECT_FALSE(all_of<ui::Button>(*b.view).at(0)->is_enabled());
    for (auto* check : all_of<ui::Checkbox>(*b.view)) EXPECT_FALSE(check->is_enabled());
}

// Pins both sides of the height limit: 7 * 34 = 238 fits without a scroll view, while 8 * 34 = 272
// needs one whose visible part stays at 238.
TEST_F(PickTest, SevenRowsFitEightScrollFromTheTop) {
    auto callbacks = rec.table();
    {
        State s = picking(7);
        Built b = build_pick(s, callbacks);
        EXPECT_TRUE(all_of<ScrollView>(*b.view).empty());
        auto holder = all_of<ui::FlippedView>(*b.view).at(1);
        EXPECT_EQ(holder->frame().height, 238);
    }
    State s = picking(8);
    Built b = build_pick(s, callbacks);
    auto scrolls = all_of<ScrollView>(*b.view);
    ASSERT_EQ(scrolls.size(), 1u);
    TextField& account = text(*b.view, "jane@example.com");
    double y = 30 + account.frame().height + 12;
    EXPECT_EQ(scrolls[0]->frame(), Rect(16, y, 388, 238));
    // The document keeps its full 272 points, leaving one 34-point row to scroll to.
    EXPECT_EQ(scrolls[0]->document_view()->frame(), Rect(0, 0, 388, 272));
    EXPECT_EQ(scrolls[0]->content_offset().y, 0);
    EXPECT_FALSE(scrolls[0]->draws_background());
    EXPECT_TRUE(scrolls[0]->has_vertical_scroller());
    EXPECT_TRUE(scrolls[0]->autohides_scrollers());
    // The total uses the capped 238, not 272, so further rows don't make the popover taller.
    EXPECT_DOUBLE_EQ(b.height, y + 238 + 14 + 50);
}

TEST_F(PickTest, EmptySummaryShowsTheIdAndNoAccountKeepsTheLineHeight) {
    auto callbacks = rec.table();
    State s = picking(0);
    // Replaces the empty list with one calendar whose title is blank, so the id has to appear in
    // its place.
    s.pick_calendars = {{"team@group.calendar.google.com", "", false}};
    Built with = build_pick(s, callbacks);
    EXPECT_EQ(texts(*with.view, "team@group.calendar.google.com").size(), 1u);

    s.pick_account = std::nullopt;
    Built without = build_pick(s, callbacks);
    // Equal heights show that a missing account still reserves its line, so the content below
    // doesn't move.
    EXPECT_DOUBLE_EQ(without.height, with.height);
    // The placeholder is found by its empty text; exactly one match also shows that no other label
    // was left blank.
    auto labels = texts(*without.view, "");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->frame().origin(), (platform::Point{42, 30}));
    EXPECT_GT(labels[0]->frame().height, 0);
}

}  // namespace
}  // namespace quorvel::views::testing
