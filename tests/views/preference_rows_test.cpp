// The settings' preference rows under "Open at login": their texts, values and row style, the
// small menus the choices open, and what a click asks of the application.
#include <algorithm>

#include "ui/ui.h"
#include "views/settings_preferences.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

using platform::IconCountdown;
using preferences::REMIND_AT_START;
using preferences::REMIND_MINUTES_BEFORE;

// Both helpers find views by the text on screen and then climb to the view around it, so the tests
// do not depend on the order in which the rows are added. The references they return point into
// the tree that was built, so the Built must stay alive while they are used.
class PreferenceRowsTest : public ViewsTest {
  protected:
    // The container of the preference rows, placed directly in the settings body.
    static View& preference_rows_of(View& body) {
        // The label leads to its row, and the row's superview is the container. This holds while
        // the "Remind me" row is a direct child of the container; a wrapper view in between would
        // make every frame measured from here wrong.
        return *enclosing<ui::HoverView>(text(body, "Remind me")).superview();
    }
    static ui::HoverView& row_titled(View& root, const std::string& title) {
        return enclosing<ui::HoverView>(text(root, title));
    }
};

// The expected values rest on what make_state() gives without any set(): 2 minutes, the second
// reminder on, and the automatic countdown. Rows are 46 high and stacked without gaps, hence y 0,
// 46 and 92.
TEST_F(PreferenceRowsTest, TheRowsUnderOpenAtLoginInTheRowStyle) {
    State s = make_state();
    auto callbacks = rec.table();
    Built b = build_settings(s, callbacks);
    View& rows = preference_rows_of(*b.view);
    EXPECT_EQ(rows.superview(), b.view.get());
    // The container starts at 46, right under the "Open at login" row, and its 400 is the 420 of
    // the body less 10 on each side.
    EXPECT_EQ(rows.frame(), Rect(10, 46, 400, preference_rows_height()));
    // The next header starts 16 below the container. Going through preference_rows_height() keeps
    // this true when a row is added.
    EXPECT_DOUBLE_EQ(text(*b.view, "CALENDARS").frame().y, 46 + preference_rows_height() + 16);

    struct Case {
        const char* title;
        const char* subtitle;
        double y;
        const char* value;  // the choice shown; none for the switch
        const char* click;  // what a click on the row asks
        const char* arg;
    } cases[] = {
        {"Remind me", "A notification before each meeting", 0, "2 min before", "toggle_choice_menu",
         "remind_minutes_before"},
        {"Remind me again at the start", "When the meeting begins", 46, nullptr, "set_preference",
         "remind_at_start"},
        {"Countdown in the tray icon", "For panels that show icons only", 92, "Automatic",
         "toggle_choice_menu", "icon_countdown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The calls of the row before are dropped, so the count of one further down belongs to
        // this row alone.
        rec.calls.clear();
        ui::HoverView& row = row_titled(rows, c.title);
        EXPECT_EQ(row.frame(), Rect(0, c.y, 400, 46));
        EXPECT_EQ(text(row, c.title).frame().origin(), (platform::Point{10, 8}));
        expect_color(text(row, c.title).text_color(), theme::hexc("#ECEEF1"));
        expect_color(text(row, c.subtitle).text_color(), theme::TEXT_TERTIARY);
        // A null value marks the switch row, which takes the other branch here and one more check
        // at the end of the loop.
        if (c.value) {
            // The choice on the right, 10 in from the edge, with a chevron; the whole row
            // opens the menu.
            Rect control = in_root(*text(row, c.value).superview(), row);
            EXPECT_DOUBLE_EQ(control.max_x(), 390);
            // Centred in the 46 of the row: a control 20 high would sit at y 13.
            EXPECT_DOUBLE_EQ(control.y, (46 - control.height) / 2);
            auto images = all_of<platform::ImageView>(row);
            ASSERT_EQ(images.size(), 1u);
            EXPECT_EQ(images[0]->image()->symbol_name(), "chevron.down");
            expect_color(*row.hover_color(), theme::BG_HOVER);
            EXPECT_TRUE(row.has_hand());
            row.click();
        } else {
            // The row around a switch takes no click itself, so a click beside the switch changes
            // nothing.
            EXPECT_FALSE(row.has_click_action());
            auto& toggle = only<ui::Switch>(row);
            // The switch ends at 352 + 38 = 390, the same right edge as the choices, and (46 - 22)
            // / 2 gives the 12.
            EXPECT_EQ(toggle.frame(), Rect(352, 12, 38, 22));
            EXPECT_TRUE(toggle.is_on());
            // The switch starts on, so one toggle must hand over "false" as the second argument.
            toggle.toggle();
        }
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].name, c.click);
        EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), c.arg);
        // The switch stores its new state.
        if (!c.value) {
            EXPECT_EQ(arg_text(rec.calls[0].args.at(1)), "false");
        }
    }
}

// The addresses' row: its texts, then a field with the stored list; what is typed there goes
// to set_preference as it is, and a text typed before stands while it reads as the list.
TEST_F(PreferenceRowsTest, MyAddressesRowHasAFieldOfTheList) {
    State s = make_state();
    // The second address is stored in mixed case on purpose: the field is expected to show it in
    // lower case.
    s.preferences.set(preferences::MY_ADDRESSES, {"ann@acme.com", "Ann.Lee@Home.example"});
    auto callbacks = rec.table();
    Built b = build_settings(s, callbacks);
    View& rows = preference_rows_of(*b.view);
    ui::HoverView& row = row_titled(rows, "My e-mail addresses");
    // Fourth in the stack, so y is 3 * 46 = 138.
    EXPECT_EQ(row.frame(), Rect(0, 138, 400, 46));
    EXPECT_EQ(texts(row, "Meetings you declined under them stay out").size(), 1u);
    EXPECT_FALSE(row.has_click_action());
    // Looked up in the container and not in the row, because the field is a sibling placed below
    // the row: 138 + 46 = 184, with 10 free on each side of its 380.
    auto& field = only<ui::FieldBox>(rows);
    EXPECT_EQ(field.frame(), Rect(10, 184, 380, 30));
    EXPECT_EQ(field.value(), "ann@acme.com, ann.lee@home.example");
    // A half-typed address must arrive unchanged. Splitting or tidying happens after the callback,
    // not in the view.
    field.field->user_edited("ann@acme.com, me@");
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].name, "set_preference");
    EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), "my_addresses");
    EXPECT_EQ(arg_text(rec.calls[0].args.at(1)), "ann@acme.com, me@");

    // The trailing comma adds no address, so this text still reads as the stored list and is shown
    // as typed. If the field showed the joined list instead, a comma would vanish as soon as the
    // user typed it.
    s.typed_lists["my_addresses"] = "ann@acme.com, ann.lee@home.example,";
    Built typed = build_settings(s, callbacks);
    EXPECT_EQ(only<ui::FieldBox>(preference_rows_of(*typed.view)).value(),
              "ann@acme.com, ann.lee@home.example,");
    // Without the action the field only shows the list.
    Built shown = build_settings(s, rec.table({"set_preference"}));
    // The names handed to rec.table() are the callbacks left out of the table, so here an edit
    // would have nowhere to go.
    EXPECT_FALSE(only<ui::FieldBox>(preference_rows_of(*shown.view)).field->is_editable());
}

// Commas, semicolons and line ends part the addresses; each is trimmed and lower-cased.
TEST_F(PreferenceRowsTest, TypedListsSplitAtCommasAndLines) {
    using preferences::MY_ADDRESSES;
    // The comma next to the line end, the two semicolons before a comma and the final line end all
    // leave empty pieces, which are dropped. The carriage return must not stay on the last address
    // either.
    EXPECT_EQ(preferences::texts_typed(MY_ADDRESSES, " Ann@Acme.com,\nme@home.example ;;, x@y\r\n"),
              (std::vector<std::string>{"ann@acme.com", "me@home.example", "x@y"}));
    // Separators and blanks alone give an empty list, not a list holding an empty text.
    EXPECT_TRUE(preferences::texts_typed(MY_ADDRESSES, " , \n").empty());
    // The way back: the joined text is one that texts_typed would split into the same two
    // addresses.
    EXPECT_EQ(preferences::typed_text({"a@b", "c@d"}), "a@b, c@d");
}

// The row's value is made from the stored setting, so 0 reads "Off" and 7 still gets a text
// although no menu item stands for it.
TEST_F(PreferenceRowsTest, TheValuesShowTheState) {
    struct Case {
        int minutes;
        IconCountdown icon;
        const char* remind_text;
        const char* icon_text;
    } cases[] = {
        {0, IconCountdown::AlwaysShown, "Off", "Always"},
        {15, IconCountdown::NeverShown, "15 min before", "Never"},
        // A number written into the file by hand, not one of the choices.
        {7, IconCountdown::Automatic, "7 min before", "Automatic"},
    };
    auto callbacks = rec.table();
    for (const Case& c : cases) {
        // A fresh state for each case, so no setting is carried over from the one before.
        State s = make_state();
        s.preferences.set(REMIND_MINUTES_BEFORE, c.minutes);
        s.preferences.set(ICON_COUNTDOWN, c.icon);
        s.preferences.set(REMIND_AT_START, false);
        Built b = build_settings(s, callbacks);
        EXPECT_EQ(texts(row_titled(*b.view, "Remind me"), c.remind_text).size(), 1u)
            << c.remind_text;
        EXPECT_EQ(texts(row_titled(*b.view, "Countdown in the tray icon"), c.icon_text).size(), 1u)
            << c.icon_text;
        // The counterpart of the default state, where this switch is on.
        EXPECT_FALSE(only<ui::Switch>(row_titled(*b.view, "Remind me again at the start")).is_on());
    }
}

// A menu item spells out "minutes" where the row's value says "min", so a search for one never
// hits the other. The choices and args lists run in parallel: item i must store args[i].
TEST_F(PreferenceRowsTest, EachChoiceOpensASmallMenuUnderItsRowWithTheCurrentOneTicked) {
    struct Case {
        std::string_view menu;
        const char* row;
        std::vector<std::string> choices;
        std::string current;
        std::vector<std::string> args;  // what a click on a choice stores
    } cases[] = {
        {REMIND_MINUTES_BEFORE.key,
         "Remind me",
         {"Off", "1 minute before", "2 minutes before", "5 minutes before", "10 minutes before",
          "15 minutes before"},
         "5 minutes before",
         {"0", "1", "2", "5", "10", "15"}},
        {ICON_COUNTDOWN.key,
         "Countdown in the tray icon",
         {"Automatic", "Always", "Never"},
         "Never",
         {"automatic", "always", "never"}},
    };
    auto callbacks = rec.table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        State s = make_state();
        s.preferences.set(REMIND_MINUTES_BEFORE, 5);
        s.preferences.set(ICON_COUNTDOWN, IconCountdown::NeverShown);
        // Measured with the same settings before the menu opens, so the difference in height comes
        // from the menu alone.
        double closed_height = build_settings(s, callbacks).height;
        s.open_choice_menu = std::string(c.menu);
        Built b = build_settings(s, callbacks);
        // 4 above the items, 28 for each, 4 below: six choices add 176, three add 92.
        EXPECT_DOUBLE_EQ(b.height, closed_height + 4 + 28 * c.choices.size() + 4);
        View& rows = preference_rows_of(*b.view);
        ui::HoverView& row = row_titled(rows, c.row);
        // The menu is the view that follows its row.
        const auto& stack = rows.subviews();
        // Compared by address, since the row itself is wanted and not one that looks like it.
        auto at = std::find_if(stack.begin(), stack.end(),
                               [&](const auto& v) { return v.get() == &row; });
        // The row must be found and must not be the last view, or the line below would read past
        // the end.
        ASSERT_TRUE(at != stack.end() && at + 1 != stack.end());
        View& menu = **(at + 1);
        // The first item starts 4 below the row. Items are indented to 24 and end at 24 + 366 =
        // 390, in line with the row's control.
        double y = row.frame().max_y() + 4;
        rec.calls.clear();
        for (std::size_t i = 0; i < c.choices.size(); ++i) {
            const std::string& choice = c.choices[i];
            auto& item = enclosing<ui::HoverView>(text(menu, choice));
            EXPECT_EQ(in_root(item, rows), Rect(24, y, 366, 28)) << choice;
            auto ticks = all_of<platform::ImageView>(item);
            // One tick in the whole menu, on the stored choice; the other items hold no image at
            // all.
            EXPECT_EQ(ticks.size(), choice == c.current ? 1u : 0u) << choice;
            if (!ticks.empty()) {
                EXPECT_EQ(ticks[0]->image()->symbol_name(), "checkmark");
            }
            // The click is only recorded and nothing is rebuilt, so the remaining items stay valid
            // and the calls come in menu order.
            item.click();
            y += 28;
        }
        // Only the open row's menu is there; the rows after it move down by its height.
        EXPECT_EQ(all_of<ui::HoverView>(rows).size(),
                  std::size(PREFERENCE_ROWS) + c.choices.size());
        // Must stop the test on a mismatch, since the loop below indexes rec.calls by choice.
        ASSERT_EQ(rec.calls.size(), c.choices.size());
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            EXPECT_EQ(rec.calls[i].name, "set_preference");
            EXPECT_EQ(arg_text(rec.calls[i].args.at(0)), c.menu);
            // Numbers and kinds are both compared as text, so 5 is "5" and
            // IconCountdown::NeverShown is "never".
            EXPECT_EQ(arg_text(rec.calls[i].args.at(1)), c.args[i]);
        }
    }
    // An open menu pushes the next row from 46 to 46 + 4 + 168 + 4 = 222.
    State s = make_state();
    s.open_choice_menu = std::string(REMIND_MINUTES_BEFORE.key);
    Built b = build_settings(s, callbacks);
    EXPECT_DOUBLE_EQ(row_titled(*b.view, "Remind me again at the start").frame().y,
                     46 + 4 + 6 * 28 + 4);
}

TEST_F(PreferenceRowsTest, WithoutTheCallbacksNothingLooksClickable) {
    State s = make_state();
    // The menu is opened through the state, since no callback is there to do it. That lets the
    // loop reach "Off", which is a menu item here and not the row's value.
    s.open_choice_menu = std::string(REMIND_MINUTES_BEFORE.key);
    Built b = build_settings(s, rec.table({"toggle_choice_menu", "set_preference"}));
    for (const char* title : {"Remind me", "Countdown in the tray icon", "Off"}) {
        ui::HoverView& row = enclosing<ui::HoverView>(text(*b.view, title));
        EXPECT_FALSE(row.has_click_action()) << title;
        EXPECT_FALSE(row.hover_color()) << title;
        EXPECT_FALSE(row.has_hand()) << title;
    }
    auto& toggle = only<ui::Switch>(row_titled(*b.view, "Remind me again at the start"));
    // With no callback to store the change, a click must leave the switch as it was, or it would
    // show a state that was not saved.
    toggle.click();
    EXPECT_TRUE(toggle.is_on());
    EXPECT_TRUE(rec.calls.empty());
}

// The tray icon's countdown is a platform kind, so it is defined beside the rows: what the file
// holds for it, and what a change writes.
TEST(SettingsPreferences, TheIconCountdownReadsItsTextAndFallsBackOnAnyOther) {
    // A missing key, a text in the wrong case and a value that is no text at all each give
    // Automatic, so a file edited by hand cannot make the read fail.
    struct Case {
        const char* json;
        IconCountdown icon;
    } cases[] = {
        {R"({})", IconCountdown::Automatic},
        {R"({"icon_countdown": "never"})", IconCountdown::NeverShown},
        {R"({"icon_countdown": "always"})", IconCountdown::AlwaysShown},
        {R"({"icon_countdown": "automatic"})", IconCountdown::Automatic},
        {R"({"icon_countdown": "Never"})", IconCountdown::Automatic},
        {R"({"icon_countdown": false})", IconCountdown::Automatic},
    };
    for (const Case& c : cases) {
        preferences::Preferences p(support::parse_json(c.json));
        EXPECT_EQ(p.get(ICON_COUNTDOWN), c.icon) << c.json;
    }
    // Starting empty shows that a change writes its own key and no defaults for the others; the
    // second set replaces the first.
    preferences::Preferences p;
    p.set(ICON_COUNTDOWN, IconCountdown::NeverShown);
    p.set(ICON_COUNTDOWN, IconCountdown::AlwaysShown);
    EXPECT_EQ(support::dump_json(p.json()), "{\n  \"icon_countdown\": \"always\"\n}");
}

}  // namespace
}  // namespace quorvel::views::testing
