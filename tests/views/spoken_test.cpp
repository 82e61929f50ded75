/*
 * Checks what the built views tell assistive technology: their roles, their names, whether a row
 * is expanded, and how durations are worded. The SpokenTest cases build a menu or settings tree
 * from a State, pick out the views of one role in tree order and compare their names with literal
 * strings, so order counts as well as wording. The expected minutes are exact because ViewsTest
 * holds the clock at 10:30; the last test moves that clock itself.
 */
#include "ui/ui.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

using platform::AccessibleRole;

// Leftover seconds are dropped, not rounded: 24 * 60 + 59 is one second short of 25 minutes and
// still reads as 24. At 3600 the zero minutes are left out, and 3660 brings the minute part back.
TEST(Spoken, DurationsAreWholeMinutes) {
    struct Case {
        long long seconds;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{{0, "under a minute"},
                                           {59, "under a minute"},
                                           {60, "1 minute"},
                                           {119, "1 minute"},
                                           {24 * 60 + 59, "24 minutes"},
                                           {3600, "1 hour"},
                                           {3660, "1 hour 1 minute"},
                                           {2 * 3600 + 5 * 60 + 30, "2 hours 5 minutes"}})
        EXPECT_EQ(spoken_duration(c.seconds), c.says) << c.seconds;
}

class SpokenTest : public ViewsTest {
  protected:
    // At 10:30: Design review from 10:00 to 10:54, Customer call at 11:04, an ended standup.
    State day() {
        // The entry's id has to be "work", the calendar_id that meeting() gives its events.
        State s = make_state({ics_entry("work", "Work", "#8FE0C0")});
        s.events = {meeting("s", "Standup", 9, 0, 9, 15),
                    meeting("d", "Design review", 10, 0, 10, 54),
                    meeting("c", "Customer call", 11, 4, 11, 30)};
        // The ended standup gets a link too, so its lack of a Join button in the tests below is
        // not due to a missing link.
        for (Event& e : s.events) e.join_url = "https://meet.google.com/abc-defg-hij";
        return s;
    }
    // Visits a view before its subviews, which gives the order the expected lists rely on. The
    // pointers are borrowed from the tree, so the Built that holds it must outlive them.
    static std::vector<View*> with_role(View& root, AccessibleRole role) {
        std::vector<View*> out;
        // A std::function, because a lambda declared with auto could not call itself by name.
        std::function<void(View&)> walk = [&](View& v) {
            if (v.accessibility_role() == role) out.push_back(&v);
            for (auto& c : v.subviews()) walk(*c);
        };
        walk(root);
        return out;
    }
    static std::vector<std::string> names(const std::vector<View*>& views) {
        std::vector<std::string> out;
        for (View* v : views) out.push_back(v->accessibility_name());
        return out;
    }
};

TEST_F(SpokenTest, RowsCardsAndJoinButtonsAreNamedAsTheyAreRead) {
    auto callbacks = rec.table();
    Built b = build_menu(day(), callbacks);
    EXPECT_EQ(names(with_role(*b.view, AccessibleRole::Panel)),
              (std::vector<std::string>{"Happening now: Design review, 24 minutes left",
                                        "Up next: Customer call, in 34 minutes"}));
    // The ended meeting is counted from its start, not its end: 09:00 to 10:30 is 1 hour 30
    // minutes. The other two count from 10:30 to 10:54 and to 11:04.
    EXPECT_EQ(
        names(with_role(*b.view, AccessibleRole::ListItem)),
        (std::vector<std::string>{"09:00 to 09:15, Standup, Work, started 1 hour 30 minutes ago",
                                  "10:00 to 10:54, Design review, Work, now, 24 minutes left",
                                  "11:04 to 11:30, Customer call, Work, next, in 34 minutes"}));
    auto lists = with_role(*b.view, AccessibleRole::List);
    // Stops the test here on a wrong count, since lists[0] would be out of range on an empty list.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0]->accessibility_name(), "Today");
    // The cards' Join buttons (the rows are closed) name their meeting.
    EXPECT_EQ(names(with_role(*b.view, AccessibleRole::PushButton)),
              (std::vector<std::string>{"Join Design review", "Join Customer call"}));
}

TEST_F(SpokenTest, AnOpenedRowIsExpandedAndItsJoinNamesTheMeeting) {
    State s = day();
    s.expanded_event_id = "c";
    auto callbacks = rec.table();
    Built b = build_menu(s, callbacks);
    std::vector<std::optional<bool>> expanded;
    for (View* row : with_role(*b.view, AccessibleRole::ListItem))
        expanded.push_back(row->accessibility_expanded());
    // A closed row must report false rather than an empty optional, which would compare unequal.
    EXPECT_EQ(expanded, (std::vector<std::optional<bool>>{false, false, true}));
    // The first two buttons belong to the cards; the last three come from the opened row, so "Join
    // Customer call" is expected twice.
    EXPECT_EQ(names(with_role(*b.view, AccessibleRole::PushButton)),
              (std::vector<std::string>{"Join Design review", "Join Customer call",
                                        "Join Customer call", "Copy link", "Details"}));
}

TEST_F(SpokenTest, AnEmptyStateIsReadWithItsButton) {
    auto callbacks = rec.table();
    Built b = build_menu(make_state(), callbacks);
    EXPECT_EQ(
        names(with_role(*b.view, AccessibleRole::Label)),
        (std::vector<std::string>{"No calendars connected",
                                  "Add your calendar's private iCal address to get started."}));
    EXPECT_EQ(names(with_role(*b.view, AccessibleRole::PushButton)),
              (std::vector<std::string>{"Add calendar"}));
}

TEST_F(SpokenTest, SettingsControlsAreNamedByTheirRows) {
    auto callbacks = rec.table();
    Built b = build_settings(make_state({ics_entry("work", "Work", "#8FE0C0")}), callbacks);
    auto switches = names(with_role(*b.view, AccessibleRole::Switch));
    ASSERT_FALSE(switches.empty());
    EXPECT_EQ(switches.front(), "Open at login");
    // Only the first switch's wording is pinned; the others just need some name.
    for (const std::string& name : switches) EXPECT_FALSE(name.empty());
    EXPECT_EQ(names(with_role(*b.view, AccessibleRole::CheckBox)),
              (std::vector<std::string>{"Work"}));
}

// The per-second rebuild leaves the names alone until a whole minute has passed.
TEST_F(SpokenTest, NamesChangeOnlyWithTheMinute) {
    auto callbacks = rec.table();
    // From 10:30:01, with 23 minutes and 59 seconds left.
    auto row_names = [&](int seconds_later) {
        // The clock must be set before day(), because meeting() stamps each event's status from
        // the current time.
        support::fix_clock(at(10, 30) + std::chrono::seconds(1 + seconds_later));
        State s = day();
        Built b = build_menu(s, callbacks);
        return names(with_role(*b.view, AccessibleRole::ListItem))[1] + " | " +
               names(with_role(*b.view, AccessibleRole::Panel))[1];
    };
    std::string first = row_names(0);
    EXPECT_EQ(row_names(1), first);
    EXPECT_EQ(row_names(59), first);
    // At 10:31:01 there are 22:59 left until 10:54 and 32:59 until 11:04, hence 22 and 32. One
    // second earlier exactly 23:00 was left, which still read as 23.
    EXPECT_EQ(row_names(60),
              "10:00 to 10:54, Design review, Work, now, 22 minutes left | "
              "Up next: Customer call, in 32 minutes");
    EXPECT_NE(first.find("23 minutes left"), std::string::npos) << first;
}

}  // namespace
}  // namespace quorvel::views::testing
