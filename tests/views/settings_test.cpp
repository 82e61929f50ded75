/*
 * Checks the settings body that build_settings makes from a State: where each row sits, what it
 * says, how it looks and what its controls ask of the application. A test fills a State, builds it
 * with the recorder's callback table, finds views by text, type or place in rows(), and then
 * clicks and reads rec.calls. Expected positions are added up from the top, so a change of one
 * height moves the rows below it. The update feed is kept in support::mutable_settings(), outside
 * the State, so it has to be set before the build.
 */
#include "support/settings.h"
#include "ui/ui.h"
#include "updater/updater.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

using theme::white;

// With n calendars rows() gives login at 0, the calendars from 1 to n, then add, updates and help;
// the indexes used in the tests follow from that.
class SettingsTest : public ViewsTest {
  protected:
    // Wraps the JSON as it is given, so a test can leave keys out and see what the row makes of
    // their absence.
    static calendars::CalendarEntry bare(support::ordered_json j) {
        return calendars::CalendarEntry(std::move(j));
    }
    // The rows placed directly in the body at x 10, in order.
    static std::vector<View*> rows(View& body) {
        std::vector<View*> out;
        // Chosen by type, among direct children only. The preference rows sit one level deeper in
        // their own container, so they are not listed, and neither are the header and the
        // separator. The pointers belong to the body and are good while it lives.
        for (auto& v : body.subviews())
            if (dynamic_cast<ui::HoverView*>(v.get())) out.push_back(v.get());
        return out;
    }
};

// The 217 is 46 for login, 16 above the header and 6 below it, 38 for "Add calendar", 8 and 9
// around the separator, 46 for updates, 38 for help and 10 at the bottom.
TEST_F(SettingsTest, HeightIs217PlusThePreferenceRowsHeaderAnd46PerCalendar) {
    // The header's height depends on the font, so it is measured and not written down as a number.
    double h = ui::section_header("Calendars")->frame().height;
    auto callbacks = rec.table();
    // None, one and several: three calendars add 3 * 46 = 138 to the height.
    for (int n : {0, 1, 3}) {
        calendars::CalendarList list;
        for (int i = 0; i < n; ++i)
            list.push_back(ics_entry("c" + std::to_string(i), "Cal", "#8FB4FF"));
        State s = make_state(list);
        Built b = build_settings(s, callbacks);
        EXPECT_DOUBLE_EQ(b.height, 217 + preference_rows_height() + h + 46 * n) << n;
        EXPECT_EQ(b.view->frame(), Rect(0, 0, 420, b.height));
        EXPECT_EQ(rows(*b.view).size(),
                  static_cast<std::size_t>(n + 4));  // login, calendars, add, updates, help
    }
}

TEST_F(SettingsTest, OpenAtLoginRow) {
    State s = make_state();
    s.launch_at_login = true;
    auto callbacks = rec.table();
    Built b = build_settings(s, callbacks);
    auto* row = dynamic_cast<ui::HoverView*>(rows(*b.view).at(0));
    EXPECT_EQ(row->frame(), Rect(10, 0, 400, 46));
    EXPECT_FALSE(row->hover_color());  // no click of its own, no fill
    EXPECT_FALSE(row->has_hand());
    EXPECT_FALSE(row->has_click_action());
    EXPECT_EQ(text(*row, "Open at login").frame().origin(), (platform::Point{10, 8}));
    TextField& sub = text(*row, "Starts with your system");
    // The subtitle hangs 2 below the title, whose height again comes from the font.
    EXPECT_DOUBLE_EQ(sub.frame().y, 8 + text(*row, "Open at login").frame().height + 2);
    expect_color(sub.text_color(), theme::TEXT_TERTIARY);

    auto switches = all_of<ui::Switch>(*row);
    ASSERT_EQ(switches.size(), 1u);
    // 352 + 38 leaves 10 to the right edge of the 400, and 12 centres the 22 in 46.
    EXPECT_EQ(switches[0]->frame(), Rect(352, 12, 38, 22));
    EXPECT_TRUE(switches[0]->is_on());
    // The switch is on, so the callback gets the new state, "false", and not the old one.
    switches[0]->toggle();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].name, "toggle_login");
    EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), "false");

    // A program run from its build tree says whom the login item would start.
    s.login_item_is_build = true;
    // Built beside b, which stays alive, so sub can still be compared with the new row.
    Built built = build_settings(s, callbacks);
    View* built_row = rows(*built.view).at(0);
    // The text for a build replaces the usual one and takes its exact place.
    EXPECT_EQ(texts(*built_row, "Starts with your system").size(), 0u);
    EXPECT_EQ(text(*built_row, "Starts this build with your system").frame().origin(),
              sub.frame().origin());
}

TEST_F(SettingsTest, NoCalendarsPutsAddCalendarRightUnderTheHeader) {
    State s = make_state();
    auto callbacks = rec.table();
    Built b = build_settings(s, callbacks);
    TextField& header = text(*b.view, "CALENDARS");
    // Login row, preference rows, then a gap of 16.
    const double header_y = 46 + preference_rows_height() + 16;
    EXPECT_EQ(header.frame().origin(), (platform::Point{20, header_y}));
    expect_color(header.text_color(), theme::TEXT_SECTION);
    // Without calendars "Add calendar" moves up to index 1.
    View* add = rows(*b.view).at(1);
    // 6 below the header, and 38 high because the row has a single line.
    EXPECT_EQ(add->frame(), Rect(10, header_y + header.frame().height + 6, 400, 38));
    EXPECT_EQ(texts(*add, "Add calendar").size(), 1u);
}

TEST_F(SettingsTest, CalendarRow) {
    State s = make_state({ics_entry("cal-1", "Work", "#FFB37A")});
    auto callbacks = rec.table();
    Built b = build_settings(s, callbacks);
    // The calendars start 6 below the header, the same gap "Add calendar" has when the list is
    // empty.
    double y0 = text(*b.view, "CALENDARS").frame().max_y() + 6;
    auto* row = dynamic_cast<ui::HoverView*>(rows(*b.view).at(1));
    EXPECT_EQ(row->frame(), Rect(10, y0, 400, 46));
    // The row itself is inert: the checkbox, the name area and "Remove" each take their own
    // clicks, so a click between them does nothing.
    EXPECT_FALSE(row->hover_color());
    EXPECT_FALSE(row->has_click_action());

    ASSERT_EQ(row->subview_count(), 3u);  // checkbox, name area, Remove
    auto& check = only<ui::Checkbox>(*row);
    // (46 - 17) / 2 = 14.5.
    EXPECT_EQ(check.frame(), Rect(10, 14.5, 17, 17));
    EXPECT_TRUE(check.is_on());
    expect_color(check.color(), theme::hexc("#FFB37A"));

    auto& area = enclosing<ui::HoverView>(text(*row, "Work"));
    // 4 free above and below leaves 38 of the 46. The labels inside are inset by 4 on both sides,
    // which gives their width of 293 - 8 = 285.
    EXPECT_EQ(area.frame(), Rect(33, 4, 293, 38));
    EXPECT_EQ(area.radius(), theme::R_SMALL);
    expect_color(*area.hover_color(), theme::BG_HOVER);
    EXPECT_TRUE(area.has_hand());
    TextField& name = text(area, "Work");
    EXPECT_EQ(name.frame(), Rect(4, 4, 285, name.frame().height));
    EXPECT_EQ(name.font(), platform::Font::system(14));
    expect_color(name.text_color(), theme::hexc("#ECEEF1"));
    TextField& source = text(area, "Google Calendar");
    EXPECT_EQ(source.frame(), Rect(4, 4 + name.frame().height + 2, 285, source.frame().height));
    expect_color(source.text_color(), theme::TEXT_TERTIARY);

    auto& remove = only<ui::TextLink>(*row);
    EXPECT_EQ(remove.title_field()->string_value(), "Remove");
    // Tied to the right edge, so the link may be as wide as its text needs.
    EXPECT_DOUBLE_EQ(remove.frame().max_x(), 390);
    EXPECT_DOUBLE_EQ(remove.frame().y, (46 - remove.frame().height) / 2);
    expect_color(remove.base_color(), theme::TEXT_MUTED);
    expect_color(remove.hover_text_color(), theme::QUIT_HOVER);

    // The three controls are used in turn on one tree; the recorder changes nothing, so the row
    // stays as built between the clicks.
    check.toggle();
    area.click();
    remove.click();
    ASSERT_EQ(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[0].name, "toggle_calendar");
    // Each call names the calendar by its id, not by its name or place. The checkbox adds its new
    // state as a second argument.
    EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), "cal-1");
    EXPECT_EQ(arg_text(rec.calls[0].args.at(1)), "false");
    EXPECT_EQ(rec.calls[1].name, "rename_calendar");
    EXPECT_EQ(arg_text(rec.calls[1].args.at(0)), "cal-1");
    EXPECT_EQ(rec.calls[2].name, "remove_calendar");
    EXPECT_EQ(arg_text(rec.calls[2].args.at(0)), "cal-1");
}

// Three gaps an entry can have: hardly any keys, an empty colour with the calendar switched off,
// and a name too long for the row. Each must still give a full row.
TEST_F(SettingsTest, EntriesWithMissingKeys) {
    State s = make_state(
        {bare({{"id", "a"}, {"kind", "ics"}}),
         bare({{"id", "b"}, {"name", "Off"}, {"enabled", false}, {"color", ""}}),
         bare({{"id", "c"},
               {"name",
                "A calendar name so long that it can never fit into the room a row gives it"},
               {"source", "Google Calendar"}})});
    auto callbacks = rec.table();
    Built b = build_settings(s, callbacks);
    auto r = rows(*b.view);
    auto boxes = all_of<ui::Checkbox>(*b.view);
    // Must hold before the boxes are indexed, and shows that no entry was skipped.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes[0]->is_on());  // no "enabled" key counts as enabled
    EXPECT_FALSE(boxes[1]->is_on());
    // A missing colour and an empty one both fall back to the accent colour.
    expect_color(boxes[0]->color(), theme::ACCENT);     // no colour
    expect_color(boxes[1]->color(), theme::ACCENT);     // empty colour
    EXPECT_EQ(texts(*r.at(1), "Calendar").size(), 1u);  // no name
    // No source: an empty second line, still there.
    auto labels = all_of<TextField>(enclosing<ui::HoverView>(text(*r.at(1), "Calendar")));
    // The line for the source is kept even without text, so the row has the same two labels as any
    // other.
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[1]->string_value(), "");
    // A long name is cut within 285 points.
    TextField& longname = text(*r.at(3), s.calendars[2].name());
    // The label is found by the full name, so the text is shortened in the drawing and not in the
    // label's value.
    EXPECT_EQ(longname.frame().width, 285);
    EXPECT_EQ(longname.line_break_mode(), platform::LineBreakMode::TruncatingTail);
    // Proves that the name really is too wide; with a shorter one the truncation checks would say
    // nothing.
    EXPECT_GT(longname.fitted_size().width, 285);
}

TEST_F(SettingsTest, AKindThisVersionDoesNotReadSaysSoAndCanStillBeEdited) {
    // The entry has a name, a source and an address like any other, so its kind is what changes
    // the second line.
    State s = make_state({bare({{"id", "x1"},
                                {"kind", "exchange"},
                                {"name", "Elsewhere"},
                                {"source", "Exchange \u00b7 me"},
                                {"color", "#C79BFF"},
                                {"enabled", true},
                                {"url", "https://example.com/a.ics"}}),
                          ics_entry("a", "Work", "#8FB4FF")});
    auto callbacks = rec.table();
    Built b = build_settings(s, callbacks);
    auto r = rows(*b.view);
    // The same row as any calendar's, its second line saying why it shows no meetings.
    auto& area = enclosing<ui::HoverView>(text(*r.at(1), "Elsewhere"));
    auto labels = all_of<TextField>(area);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[1]->string_value(), "Not read by this version");
    // The note takes the place of the stored source and is not added to it.
    EXPECT_TRUE(texts(*b.view, "Exchange \u00b7 me").empty());
    // The calendar beside it keeps its own source, so the note applies to one row and not to the
    // list.
    EXPECT_EQ(
        all_of<TextField>(enclosing<ui::HoverView>(text(*r.at(2), "Work")))[1]->string_value(),
        "Google Calendar");

    // All three controls still work, so a calendar that cannot be read can be switched off,
    // renamed or removed.
    only<ui::Checkbox>(*r.at(1)).toggle();
    area.click();
    only<ui::TextLink>(*r.at(1)).click();
    std::vector<std::string> called;
    for (const auto& call : rec.calls) {
        called.push_back(call.name);
        EXPECT_EQ(arg_text(call.args.at(0)), "x1");
    }
    // The order is that of the clicks above.
    EXPECT_EQ(called,
              (std::vector<std::string>{"toggle_calendar", "rename_calendar", "remove_calendar"}));
}

TEST_F(SettingsTest, AddSeparatorUpdatesAndHelp) {
    // A feed has to be set for the row to read "Up to date"; without one it names another way of
    // updating.
    support::mutable_settings().update_feed = "https://updates.example.org/feed.json";
    State s = make_state({ics_entry("a", "Work", "#8FB4FF")});
    auto callbacks = rec.table();
    Built b = build_settings(s, callbacks);
    auto r = rows(*b.view);
    ASSERT_EQ(r.size(), 5u);
    // y runs down the page from the end of the calendar row, and each block below adds its own
    // height and gap.
    double y = r[1]->frame().max_y();

    auto* add = dynamic_cast<ui::HoverView*>(r[2]);
    EXPECT_EQ(add->frame(), Rect(10, y, 400, 38));
    expect_color(*add->hover_color(), theme::BG_HOVER);
    EXPECT_TRUE(add->has_hand());
    auto plus = all_of<platform::ImageView>(*add).at(0);
    EXPECT_EQ(plus->image()->symbol_name(), "plus");
    EXPECT_EQ(plus->frame(), Rect(10, 11, 16, 16));
    expect_color(*plus->content_tint_color(), theme::ACCENT);
    TextField& add_label = text(*add, "Add calendar");
    EXPECT_DOUBLE_EQ(add_label.frame().y, (38 - add_label.frame().height) / 2);
    EXPECT_EQ(add_label.frame().x, 34);
    expect_color(add_label.text_color(), theme::ACCENT);
    // The height of the "Add calendar" row and 8 down to the separator.
    y += 38 + 8;

    // The separator has no text or type to search for, so it is known by its exact frame: 20 in on
    // both sides and 1 high.
    bool found_rule = false;
    for (auto& v : b.view->subviews())
        if (v->frame() == Rect(20, y, 380, 1)) found_rule = true;
    EXPECT_TRUE(found_rule);
    // The line itself and 8 below it.
    y += 9;

    auto* updates = dynamic_cast<ui::HoverView*>(r[3]);
    EXPECT_EQ(updates->frame(), Rect(10, y, 400, 46));
    EXPECT_EQ(texts(*updates, "Check for updates").size(), 1u);
    EXPECT_EQ(texts(*updates, "You're on version 1.4.2").size(), 1u);
    TextField& value = text(*updates, "Up to date");
    // The value is aligned by its right edge, so a longer text grows to the left.
    EXPECT_DOUBLE_EQ(value.frame().max_x(), 390);
    EXPECT_DOUBLE_EQ(value.frame().y, (46 - value.frame().height) / 2);
    expect_color(value.text_color(), white(0.4));
    expect_color(*updates->hover_color(), theme::BG_HOVER);
    y += 46;

    auto* help = dynamic_cast<ui::HoverView*>(r[4]);
    EXPECT_EQ(help->frame(), Rect(10, y, 400, 38));
    EXPECT_EQ(text(*help, "Help").frame().origin(), (platform::Point{10, 10}));
    // 10 stay free below the last row.
    EXPECT_DOUBLE_EQ(b.height, y + 38 + 10);

    // One click on each row that acts as a whole, checked in the same order below.
    add->click();
    updates->click();
    help->click();
    ASSERT_EQ(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[0].name, "go_add");
    EXPECT_EQ(rec.calls[1].name, "check_updates");
    EXPECT_EQ(rec.calls[2].name, "help");
}

TEST_F(SettingsTest, UpdateRowTextsAndAMissingCheck) {
    State s = make_state();
    s.pending_update = updater::UpdateInfo{};
    // The version is stored without the "v"; the row puts it in front.
    s.pending_update->version = "2.0.1";
    s.update_status = "Downloading… 40%";
    // Leaves check_updates out of the table, which the checks at the end depend on.
    auto callbacks = rec.table({"check_updates"});
    Built b = build_settings(s, callbacks);
    // No calendars, so updates comes third, after login and add.
    auto* updates = dynamic_cast<ui::HoverView*>(rows(*b.view).at(2));
    EXPECT_EQ(texts(*updates, "v2.0.1 available").size(), 1u);
    EXPECT_EQ(texts(*updates, "Downloading… 40%").size(), 1u);
    // Without the action the row does not pose as clickable.
    EXPECT_FALSE(updates->has_click_action());
    EXPECT_FALSE(updates->hover_color());
    EXPECT_FALSE(updates->has_hand());
}

// The row says who brings updates to this build, never "Up to date" for a check not made.
TEST_F(SettingsTest, UpdateRowTellsWhoUpdatesThisBuild) {
    // The feed decides first: when one is set, it makes no difference whether this is a build.
    // Without a feed, a build says there is none and an installed program points to the package
    // manager.
    struct Case {
        std::string feed;
        bool from_build;
        std::string value;
    } cases[] = {
        {"https://updates.example.org/feed.json", false, "Up to date"},
        {"https://updates.example.org/feed.json", true, "Up to date"},
        {"", false, "Package manager"},
        {"", true, "No update feed"},
    };
    auto callbacks = rec.table();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value + (c.from_build ? ", build" : ""));
        // Set anew in every case, before the build, because the setting outlasts the State.
        support::mutable_settings().update_feed = c.feed;
        State s = make_state();
        s.login_item_is_build = c.from_build;
        Built b = build_settings(s, callbacks);
        auto& updates = enclosing<ui::HoverView>(text(*b.view, "Check for updates"));
        EXPECT_EQ(texts(updates, c.value).size(), 1u);
        // The two other texts must be absent, so a row showing several values at once would fail.
        for (const char* other : {"Up to date", "Package manager", "No update feed"})
            if (other != c.value) {
                EXPECT_TRUE(texts(updates, other).empty()) << other;
            }
    }
}

TEST_F(SettingsTest, SettingsRowVariants) {
    // Title alone: the low row of 38.
    Built plain = build_settings_row(400, "Help");
    EXPECT_EQ(plain.height, 38);
    // Empty texts count as none, so no labels are made for them and the row stays at 38.
    Built empty_sub = build_settings_row(400, "Help", std::string(""), std::string(""));
    EXPECT_EQ(empty_sub.height, 38);
    EXPECT_EQ(all_of<TextField>(*empty_sub.view).size(), 1u);
    // Handed over at 0, 0; the row keeps the knob's size and sets its place.
    auto knob = std::make_shared<ui::FlippedView>(Rect{0, 0, 30, 10});
    Built with = build_settings_row(
        300, "T", std::string("S"), std::string("V"), [] {}, knob);
    // A subtitle raises the row from 38 to 46.
    EXPECT_EQ(with.height, 46);
    // The frame follows from the width passed in: 300 - 10 - 30 = 260 across and (46 - 10) / 2 =
    // 18 down.
    EXPECT_EQ(knob->frame(), Rect(260, 18, 30, 10));
    EXPECT_DOUBLE_EQ(text(*with.view, "V").frame().max_x(), 290);
}

}  // namespace
}  // namespace quorvel::views::testing
