// The add view's "On this computer" section: the desktop's calendars by account, each with
// its colour and Add (or "Added"), and what it says when the desktop cannot be asked.
#include "calendar_data/desktop_calendars.h"
#include "ui/dot.h"
#include "views/parts.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

class AddDesktopTest : public ViewsTest {
  protected:
    static calendar_data::DesktopListing two_accounts() {
        return {.calendars = {{"home-uid", "Home", "Personal", "#3366CC"},
                              {"work-uid", "Work", "Personal", "#8FE0C0"},
                              {"team-uid", "Team", "ann@example.com \u2014 Google", ""}},
                .problem = ""};
    }
    static calendars::CalendarEntry desktop_entry(const std::string& uid) {
        calendars::CalendarEntry e(support::ordered_json{{"id", "d1"},
                                                         {"kind", "desktop"},
                                                         {"name", "Work"},
                                                         {"source", "Personal"},
                                                         {"color", "#8FE0C0"},
                                                         {"enabled", true},
                                                         {"source_uid", uid}});
        return e;
    }
    double y_of(View& root, const std::string& shown) { return in_root(text(root, shown), root).y; }
};

TEST_F(AddDesktopTest, ListsTheCalendarsByAccountWithTheirColourAndAnAddButton) {
    State s = make_state({desktop_entry("work-uid")});
    s.desktop_calendars = two_accounts();
    auto callbacks = rec.table();
    Built b = build_add(s, callbacks);
    View& root = *b.view;

    // Each account heads its calendars, in the listing's order, below the iCal row.
    double header = y_of(root, "ON THIS COMPUTER");
    EXPECT_GT(header, y_of(root, "Where do I find this address?"));
    EXPECT_LT(header, y_of(root, "Personal"));
    EXPECT_LT(y_of(root, "Personal"), y_of(root, "Home"));
    EXPECT_LT(y_of(root, "Home"), y_of(root, "Work"));
    EXPECT_LT(y_of(root, "Work"), y_of(root, "ann@example.com \u2014 Google"));
    EXPECT_LT(y_of(root, "ann@example.com \u2014 Google"), y_of(root, "Team"));
    EXPECT_LT(y_of(root, "Team"), in_root(button_titled(root, "Cancel"), root).y);

    // A calendar already in the list says so; the others offer Add, which names their UID.
    EXPECT_EQ(texts(root, "Added").size(), 1u);
    EXPECT_EQ(y_of(root, "Added") + text(root, "Added").frame().height / 2,
              y_of(root, "Work") + text(root, "Work").frame().height / 2);
    std::vector<ui::Button*> adds;
    for (auto* button : all_of<ui::Button>(root))
        if (button->title_field()->string_value() == "Add" &&
            button->style() == ui::ButtonStyle::Soft)
            adds.push_back(button);
    ASSERT_EQ(adds.size(), 2u);
    adds[1]->click();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].name, "add_desktop");
    EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), "team-uid");

    // One dot per calendar in its own colour; none given, the accent.
    auto dots = all_of<ui::Dot>(root);
    ASSERT_EQ(dots.size(), 3u);
    expect_color(dots[0]->color(), theme::hexc("#3366CC"), "Home");
    expect_color(dots[2]->color(), theme::ACCENT, "Team");
}

TEST_F(AddDesktopTest, SaysWhenTheDesktopCannotBeAskedAndNothingBeforeItAnswered) {
    State s = make_state();
    auto callbacks = rec.table();
    Built before = build_add(s, callbacks);
    EXPECT_TRUE(texts(*before.view, "ON THIS COMPUTER").empty());

    s.desktop_calendars = calendar_data::DesktopListing{
        .calendars = {}, .problem = std::string(calendar_data::EDS_NOT_RUNNING)};
    Built without = build_add(s, callbacks);
    EXPECT_EQ(texts(*without.view, std::string(calendar_data::NO_DESKTOP_CALENDARS)).size(), 1u);
    EXPECT_GT(without.height, before.height);
    // Nothing else of the view moves: Add and Cancel keep their places below it.
    EXPECT_EQ(button_titled(*without.view, "Cancel").frame().y -
                  button_titled(*before.view, "Cancel").frame().y,
              without.height - before.height);
}

}  // namespace
}  // namespace quorvel::views::testing
