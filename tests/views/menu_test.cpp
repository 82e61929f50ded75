/*
 * Tests the main page of the popover: build_menu picks an empty state or stacks the cards, the
 * section header and the list of rows, and build_event_row and build_day_divider make the list's
 * parts. What appears follows from the events and the fixed clock, which stands at 10:30
 * throughout. Rows are 38 high and placed 39 apart; many expected numbers come from that step.
 * Further tests cover the scroll position, rows that are built only when drawn, how long a built
 * menu stays right, and clicks sent through an offscreen window.
 */
#include "calendar_data/time_texts.h"
#include "platform/headless/headless.h"
#include "platform/scroll_view.h"
#include "ui/ui.h"
#include "views/symbols.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

using platform::ScrollView;
using theme::white;

class MenuTest : public ViewsTest {
  protected:
    // The state gets one enabled calendar, because without any calendar build_menu shows the "No
    // calendars connected" page even when there are meetings.
    State with_events(std::vector<Event> events) {
        State s = make_state({ics_entry("work", "Work", "#8FE0C0")});
        s.events = std::move(events);
        return s;
    }
    // n half-hour meetings today, starting at 00:30 and every hour after (00:30, 01:30, …).
    static std::vector<Event> hourly(int first_hour, int n, const std::string& prefix = "m") {
        // Meeting i starts on the full hour first_hour + i and ends at half past, so hourly(12, 8)
        // runs from m0 at 12:00 to m7 at 19:00. Two batches in one list need different prefixes,
        // or their ids would collide.
        std::vector<Event> out;
        for (int i = 0; i < n; ++i)
            out.push_back(meeting(prefix + std::to_string(i), "Meeting " + std::to_string(i),
                                  first_hour + i, 0, first_hour + i, 30));
        return out;
    }
    // The list (the scroll view, or the holder when it does not scroll) and the section header.
    struct List {
        // Null when the list fits without scrolling; holder is null as well when there is no list
        // at all.
        ScrollView* scroll = nullptr;
        View* holder = nullptr;
    };
    // Relies on the order of the body's subviews: a list that does not scroll is the last one. The
    // exact type check keeps another last subview, such as the count label, from being taken for
    // the list.
    static List list_of(View& body) {
        List l;
        auto scrolls = all_of<ScrollView>(body);
        if (!scrolls.empty()) {
            l.scroll = scrolls.front();
            l.holder = l.scroll->document_view();
        } else {
            auto subs = body.subviews();
            if (!subs.empty() && typeid(*subs.back()) == typeid(ui::FlippedView))
                l.holder = subs.back().get();
        }
        return l;
    }
};

// Goes through the empty pages and which of them wins. No calendars comes before everything, even
// existing meetings. One enabled calendar is enough to leave the switched-off page. An error
// counts only when it has text and no meetings are there.
TEST_F(MenuTest, EmptyStates) {
    struct Case {
        std::string what;
        calendars::CalendarList calendars;
        std::optional<std::string> error;
        std::vector<Event> events;
        std::string title, subtitle;
        std::optional<std::string> button, action;
    };
    auto cal = ics_entry("work", "Work", "#8FE0C0");
    // Copies the entry before switching it off, so that cal itself stays enabled for the cases
    // that need a working calendar.
    auto off = cal, home_off = ics_entry("home", "Home", "#FFB37A");
    off.set("enabled", false);
    home_off.set("enabled", false);
    std::vector<Case> cases = {
        {"every calendar switched off",
         {off, home_off},
         std::nullopt,
         {},
         "Your calendars are switched off",
         "Switch a calendar on in the settings to see its meetings here.",
         "Open settings",
         "go_settings"},
        {"one of two switched off",
         {off, cal},
         std::nullopt,
         {},
         "Nothing today",
         "No meetings on your calendars today.",
         std::nullopt,
         std::nullopt},
        {"no calendars, even with meetings",
         {},
         std::nullopt,
         {meeting("a", "Standup", 11, 0, 11, 15)},
         "No calendars connected",
         "Add your calendar's private iCal address to get started.",
         "Add calendar",
         "go_add"},
        {"error and no meetings",
         {cal},
         "Work: HTTP 404",
         {},
         "Couldn't reach your calendar",
         "Work: HTTP 404",
         "Try again",
         "refresh"},
        {"nothing",
         {cal},
         std::nullopt,
         {},
         "Nothing today",
         "No meetings on your calendars today.",
         std::nullopt,
         std::nullopt},
        {"empty error text",
         {cal},
         "",
         {},
         "Nothing today",
         "No meetings on your calendars today.",
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder is shared by all passes, and the check for exactly one call below needs an
        // empty list.
        rec.calls.clear();
        State s = make_state(c.calendars);
        s.error = c.error;
        s.events = c.events;
        auto callbacks = rec.table();
        Built b = build_menu(s, callbacks);
        // The title and the subtitle, plus the button's own title where there is a button.
        EXPECT_EQ(all_texts(*b.view).size(), c.button ? 3u : 2u);

        TextField& title = text(*b.view, c.title);
        EXPECT_EQ(title.frame(), Rect(20, 26, 380, title.frame().height));
        EXPECT_EQ(title.alignment(), platform::TextAlignment::Center);
        EXPECT_EQ(title.font(), platform::Font::system(15, theme::SEMIBOLD));
        expect_color(title.text_color(), theme::TEXT_PRIMARY);
        TextField& sub = text(*b.view, c.subtitle);
        // 26 points above the title and 6 below it; both heights are measured, because the
        // subtitle may wrap.
        double y = 26 + title.frame().height + 6;
        EXPECT_EQ(sub.frame(), Rect(40, y, 340, sub.frame().height));
        EXPECT_EQ(sub.alignment(), platform::TextAlignment::Center);
        EXPECT_TRUE(sub.wraps());
        expect_color(sub.text_color(), theme::TEXT_TERTIARY);
        y += sub.frame().height + 4;

        auto buttons = all_of<ui::Button>(*b.view);
        if (c.button) {
            ASSERT_EQ(buttons.size(), 1u);
            // Together with the 4 added after the subtitle, the button stands 12 below the text.
            // Pages without a button keep only the 4.
            y += 8;
            // Centred: 130 + 160 + 130 = 420.
            EXPECT_EQ(buttons[0]->frame(), Rect(130, y, 160, 34));
            EXPECT_EQ(buttons[0]->style(), ui::ButtonStyle::Primary);
            EXPECT_EQ(buttons[0]->title_field()->string_value(), *c.button);
            buttons[0]->click();
            ASSERT_EQ(rec.calls.size(), 1u);
            EXPECT_EQ(rec.calls[0].name, *c.action);
            y += 34;
        } else {
            EXPECT_TRUE(buttons.empty());
        }
        EXPECT_DOUBLE_EQ(b.height, y + 22);
        EXPECT_EQ(b.view->frame(), Rect(0, 0, 420, y + 22));
    }
}

// Here a missing action removes the button altogether, unlike the cards' Join button, which stays
// and is disabled.
TEST_F(MenuTest, NoCalendarStateWithoutGoAddHasNoButton) {
    State s = make_state();
    auto callbacks = rec.table({"go_add"});
    EXPECT_TRUE(all_of<ui::Button>(*build_menu(s, callbacks).view).empty());
}

// Meetings already loaded are worth more than the error page, so a failed refresh does not hide
// them.
TEST_F(MenuTest, ErrorWithMeetingsLeftShowsTheMeetings) {
    State s = with_events({meeting("a", "Standup", 11, 0, 11, 15)});
    s.error = "Work: timed out";
    auto callbacks = rec.table();
    Built b = build_menu(s, callbacks);
    EXPECT_TRUE(texts(*b.view, "Couldn't reach your calendar").empty());
    EXPECT_EQ(texts(*b.view, "Standup").size(), 2u);  // the card and the row
}

// The meetings run from 01:00 to 03:30 and are over. Without a card above it the section header
// stands at 4 instead of 18 below the last card.
TEST_F(MenuTest, AllPastAndNoneTomorrowPutsTheSectionHeaderAtFour) {
    State s = with_events(hourly(1, 3));
    auto callbacks = rec.table();
    Built b = build_menu(s, callbacks);
    EXPECT_TRUE(all_of<ui::Card>(*b.view).empty());
    TextField& header = text(*b.view, "TODAY");
    EXPECT_EQ(header.frame().origin(), (platform::Point{18, 4}));
    TextField& count = text(*b.view, "3 today \u00b7 3 done");
    // The count is aligned to the right edge, 18 from the side like the header on the left: 420 -
    // 18 = 402.
    EXPECT_DOUBLE_EQ(count.frame().max_x(), 402);
    EXPECT_EQ(count.frame().y, 4);
    expect_color(count.text_color(), theme::TEXT_MUTED);
    EXPECT_DOUBLE_EQ(count.frame().width, count.fitted_size().width);

    List l = list_of(*b.view);
    ASSERT_TRUE(l.holder);
    EXPECT_FALSE(l.scroll);
    double list_y = 4 + header.frame().height + 8;
    // Three rows at 39 each make 117; the step includes one point below each row, the last one
    // too.
    EXPECT_EQ(l.holder->frame(), Rect(10, list_y, 400, 3 * 39));
    EXPECT_DOUBLE_EQ(b.height, list_y + 3 * 39 + 6);
}

TEST_F(MenuTest, MeetingsOfOtherDaysOnlyGiveZeroTodayAndNoList) {
    // A list left over from yesterday: nothing live or coming, no rows.
    State s = with_events({meeting("y1", "Old", 9, 0, 10, 0, -1)});
    auto callbacks = rec.table();
    Built b = build_menu(s, callbacks);
    TextField& header = text(*b.view, "TODAY");
    EXPECT_EQ(header.frame().y, 4);
    EXPECT_EQ(texts(*b.view, "0 today").size(), 1u);
    EXPECT_FALSE(list_of(*b.view).holder);
    // Without a list only 4 points follow the gap of 8 below the header; with one there are 6
    // below the list.
    EXPECT_DOUBLE_EQ(b.height, 4 + header.frame().height + 8 + 4);

    // One the day after tomorrow still fills the UP NEXT card.
    s.events = {meeting("f1", "Offsite", 9, 0, 17, 0, 2)};
    // The new view replaces the first one, which may free it, so the header is looked up again
    // instead of using the earlier reference. The event fills the card but gets no row and does
    // not count for today.
    b = build_menu(s, callbacks);
    auto cards = all_of<ui::Card>(*b.view);
    ASSERT_EQ(cards.size(), 1u);
    TextField& h2 = text(*b.view, "TODAY");
    EXPECT_DOUBLE_EQ(h2.frame().y, cards[0]->frame().max_y() + 18);
    EXPECT_EQ(texts(*b.view, "0 today").size(), 1u);
    EXPECT_DOUBLE_EQ(b.height, h2.frame().y + h2.frame().height + 8 + 4);
}

// The meeting in progress comes first, then 8 points, then the next one. The header keeps 18 below
// the lower card, whichever that is.
TEST_F(MenuTest, CardsStackAboveTheList) {
    Event live = meeting("l", "Design review", 10, 0, 11, 0);
    Event next = meeting("n", "Budget", 11, 30, 12, 0);
    State s = with_events({live, next});
    auto callbacks = rec.table();
    Built b = build_menu(s, callbacks);
    auto& now_card = enclosing<ui::Card>(text(*b.view, "HAPPENING NOW"));
    auto& next_card = enclosing<ui::Card>(text(*b.view, "UP NEXT"));
    EXPECT_EQ(now_card.frame().y, 0);
    EXPECT_DOUBLE_EQ(next_card.frame().y, now_card.frame().max_y() + 8);
    EXPECT_DOUBLE_EQ(text(*b.view, "TODAY").frame().y, next_card.frame().max_y() + 18);
    EXPECT_EQ(texts(*b.view, "2 today").size(), 1u);
}

// While a meeting has just started beside an earlier one still running, the card names the
// one the status title names; afterwards (or once that one is over) the first in progress.
TEST_F(MenuTest, HappeningNowNamesTheMeetingJustStarted) {
    auto callbacks = rec.table();
    struct Case {
        std::string what;
        int start_minute, end_minute;  // the second meeting, from 10:xx to 10:yy
        std::string card, link;
    };
    // The clock stands at 10:30.
    std::vector<Case> cases = {
        {"started two minutes ago", 28, 59, "Budget", "https://zoom.us/j/2"},
        {"started exactly five minutes ago", 25, 59, "Budget", "https://zoom.us/j/2"},
        {"started six minutes ago", 24, 59, "Design review", "https://zoom.us/j/1"},
        {"started two minutes ago and already over", 28, 29, "Design review",
         "https://zoom.us/j/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rec.calls.clear();
        Event older = meeting("a", "Design review", 10, 0, 11, 0);
        older.join_url = "https://zoom.us/j/1";
        Event newer = meeting("b", "Budget", 10, c.start_minute, 10, c.end_minute);
        // The two links differ so that the click below shows whether the Join button belongs to
        // the meeting the card names.
        newer.join_url = "https://zoom.us/j/2";
        State s = with_events({older, newer});
        Built b = build_menu(s, callbacks);
        // Both meetings also have rows in the list, so the search for the name is limited to the
        // card itself.
        auto& card = enclosing<ui::Card>(text(*b.view, "HAPPENING NOW"));
        EXPECT_EQ(texts(card, c.card).size(), 1u);
        auto join = all_of<ui::Button>(card);
        // There must be exactly one button, as the click and the link check would otherwise say
        // nothing about this card.
        ASSERT_EQ(join.size(), 1u);
        join[0]->click();
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), c.link);
    }
}

// The list grows with its rows up to a cap and scrolls beyond it. The cap is 304, or 304 - 2 * 38
// = 228 with a live meeting, whose card takes up room above. Seven rows need 273 and fit, eight
// need 312 and do not. With a live meeting five rows need 195 and six need 234.
TEST_F(MenuTest, ListCapIs304WithoutAndTwoRowsLessWithALiveMeeting) {
    auto callbacks = rec.table();
    struct Case {
        std::string what;
        std::vector<Event> events;
        std::optional<std::string> expanded;
        double total;
        bool scrolls;
        double visible;
    };
    Event live = meeting("live", "Live", 10, 0, 11, 0);
    // Puts the live meeting at the front, as it starts before the hourly ones. It has a row of its
    // own, so n later meetings make n + 1 rows.
    auto with_live = [&](int n) {
        auto ev = hourly(12, n);
        ev.insert(ev.begin(), live);
        return ev;
    };
    std::vector<Case> cases = {
        {"7 rows", hourly(12, 7), std::nullopt, 7 * 39, false, 7 * 39},
        {"8 rows", hourly(12, 8), std::nullopt, 8 * 39, true, 304},
        {"live + 4", with_live(4), std::nullopt, 5 * 39, false, 5 * 39},
        {"live + 5", with_live(5), std::nullopt, 6 * 39, true, 228},
        {"live + 3, one expanded", with_live(3), std::string("m0"), 3 * 39 + 79, false,
         3 * 39 + 79},
        {"live + 4, one expanded", with_live(4), std::string("m0"), 4 * 39 + 79, true, 228},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        State s = with_events(c.events);
        s.expanded_event_id = c.expanded;
        Built b = build_menu(s, callbacks);
        List l = list_of(*b.view);
        ASSERT_TRUE(l.holder);
        // The holder keeps its full height even when the list scrolls; only the scroll view around
        // it is capped. An expanded row counts 79, that is 78 and the one point below: 3 * 39 + 79
        // = 196 fits into 228, and 4 * 39 + 79 = 235 does not.
        EXPECT_DOUBLE_EQ(l.holder->frame().height, c.total);
        EXPECT_EQ(static_cast<bool>(l.scroll), c.scrolls);
        View* list = l.scroll ? static_cast<View*>(l.scroll) : l.holder;
        EXPECT_EQ(list->frame().x, 10);
        EXPECT_EQ(list->frame().width, 400);
        EXPECT_DOUBLE_EQ(list->frame().height, c.visible);
        // The page ends 6 below the visible part of the list, not below its full contents.
        EXPECT_DOUBLE_EQ(b.height, list->frame().max_y() + 6);
        if (l.scroll) {
            EXPECT_FALSE(l.scroll->draws_background());
            EXPECT_TRUE(l.scroll->has_vertical_scroller());
            EXPECT_TRUE(l.scroll->autohides_scrollers());
        }
    }
}

// The offset is the focus row's y less one row height of 38, held between 0 and the end of the
// list. For the first row that would be -38, so it is 0. For the tenth it is 9 * 39 - 38 = 313,
// which is below the limit of 16 * 39 - 304 = 320. With 12 rows the limit is 164 and takes over.
TEST_F(MenuTest, ScrollsSoTheFocusRowStandsOneRowBelowTheTop) {
    auto callbacks = rec.table();
    struct Case {
        std::string what;
        int past, upcoming;
        double offset;
    };
    std::vector<Case> cases = {
        {"focus is the first row", 0, 12, 0},
        {"focus is the tenth row", 9, 7, 9 * 39 - 38},
        {"focus near the end: the list ends at its bottom", 9, 3, 12 * 39 - 304},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The past meetings start at midnight and the last is over by 08:30; the others start at
        // 11:00. So the first of the later batch is the focus row, at index c.past.
        auto ev = hourly(0, c.past, "p");
        auto later = hourly(11, c.upcoming, "u");
        ev.insert(ev.end(), later.begin(), later.end());
        State s = with_events(ev);
        Built b = build_menu(s, callbacks);
        List l = list_of(*b.view);
        ASSERT_TRUE(l.scroll);
        EXPECT_DOUBLE_EQ(l.scroll->content_offset().y, c.offset);
    }
}

// With today's meetings over, tomorrow's first one moves into the card and also closes the list,
// under a divider of its own.
TEST_F(MenuTest, ComingMeetingTomorrow) {
    auto ev = hourly(0, 8, "p");
    Event tomorrow = meeting("t", "Planning", 9, 0, 10, 0, 1);
    tomorrow.clashes = true;
    ev.push_back(tomorrow);
    State s = with_events(ev);
    auto callbacks = rec.table();
    Built b = build_menu(s, callbacks);

    auto cards = all_of<ui::Card>(*b.view);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(texts(*cards[0], "UP NEXT").size(), 1u);
    EXPECT_EQ(texts(*cards[0], "Planning").size(), 1u);
    // Tomorrow's meeting is not counted, neither as one of today's nor as done.
    EXPECT_EQ(texts(*b.view, "8 today \u00b7 8 done").size(), 1u);

    List l = list_of(*b.view);
    ASSERT_TRUE(l.scroll);  // 8 × 39 + 27 + 39 > 304
    // With today's rows all done the list opens at the top; tomorrow's row at the bottom does not
    // draw it down.
    EXPECT_EQ(l.scroll->content_offset().y, 0);
    auto elements = l.holder->subviews();
    // Eight rows, the divider and tomorrow's row, in this order, which the indices below depend
    // on.
    ASSERT_EQ(elements.size(), 10u);
    // The divider is 26 high and, like a row, has one point below it, so the next row starts 27
    // further down.
    EXPECT_EQ(elements[8]->frame(), Rect(0, 8 * 39, 400, 26));
    EXPECT_EQ(texts(*elements[8], "TOMORROW").size(), 1u);
    EXPECT_EQ(elements[9]->frame(), Rect(0, 8 * 39 + 27, 400, 38));
    // The next-day row: relative start, no badge (even though it clashes), plain colours.
    TextField& right = text(*elements[9], "in 22h 30m");
    expect_color(right.text_color(), white(0.36));
    EXPECT_TRUE(all_of<ui::Badge>(*elements[9]).empty());
    EXPECT_EQ(text(*elements[9], "Planning").font(), platform::Font::system(13.5));
}

// The caption is turned into capitals, and the rule fills what the measured caption leaves free.
TEST_F(MenuTest, DayDivider) {
    Built d = build_day_divider("Tomorrow", 400);
    EXPECT_EQ(d.height, 26);
    EXPECT_EQ(d.view->frame(), Rect(0, 0, 400, 26));
    TextField& caption = text(*d.view, "TOMORROW");
    double lw = caption.frame().width;
    // The caption stands 4 above the divider's bottom edge, not in its middle, so it sits closer
    // to the rows it introduces.
    EXPECT_DOUBLE_EQ(caption.frame().y, 26 - caption.frame().height - 4);
    EXPECT_EQ(caption.frame().x, 10);
    expect_color(caption.text_color(), white(0.3));
    EXPECT_EQ(caption.font(), platform::Font::system(10, theme::SEMIBOLD));
    auto& rule = only<View>(*d.view);
    // With a caption 60 wide the rule would start at 80 and be 400 - 20 - 60 - 10 = 310 wide,
    // ending at 390. The right margin of 10 holds for other widths too.
    EXPECT_EQ(rule.frame(), Rect(10 + lw + 10, 18, 400 - 20 - lw - 10, 1));
    EXPECT_DOUBLE_EQ(rule.frame().max_x(), 390);
}

TEST_F(MenuTest, RowLayoutAndColours) {
    State s = with_events({});
    auto callbacks = rec.table();
    Event e = meeting("u", "Budget sync", 11, 30, 12, 0);
    // The last argument marks the row as the next meeting, which gives it the badge, the accented
    // right text and the medium title.
    Built b = build_event_row(e, s, callbacks, 400, true);
    EXPECT_EQ(b.height, 38);
    EXPECT_EQ(b.view->frame(), Rect(0, 0, 400, 38));
    auto* row = &only<ui::HoverView>(*b.view);
    EXPECT_EQ(row->frame(), Rect(0, 0, 400, 38));
    expect_color(*row->hover_color(), theme::BG_HOVER);
    EXPECT_TRUE(row->has_hand());

    // A dot, the time, a chevron, the right text, the title and a badge.
    ASSERT_EQ(row->subview_count(), 6u);
    auto& dot = only<ui::Dot>(*row);
    EXPECT_EQ(dot.frame(), Rect(10, 16, 6, 6));
    expect_color(dot.color(), theme::hexc("#8FE0C0"));
    TextField& time = text(*row, "11:30");
    // The time has a fixed column from 28 to 72, so the titles of all rows start at 82 whatever
    // digits the time has.
    EXPECT_EQ(time.frame(), Rect(28, (38 - time.frame().height) / 2, 44, time.frame().height));
    EXPECT_EQ(time.font(), platform::Font::monospaced_digit(13, theme::MEDIUM));
    expect_color(time.text_color(), white(0.52));
    auto& chevron = only<platform::ImageView>(*row);
    EXPECT_EQ(chevron.image()->symbol_name(), "chevron.right");
    // The chevron ends at 377 + 13 = 390, 10 from the row's edge, and is centred at (38 - 13) / 2
    // = 12.5.
    EXPECT_EQ(chevron.frame(), Rect(377, 12.5, 13, 13));
    TextField& right = text(*row, "in 1h 00m");
    double rw = right.frame().width;
    EXPECT_DOUBLE_EQ(rw, right.fitted_size().width);
    // 8 points left of the chevron. The right text is laid out from this edge, and its measured
    // width decides how much is left for the title.
    EXPECT_DOUBLE_EQ(right.frame().max_x(), 369);
    expect_color(right.text_color(), theme::ACCENT);
    TextField& title = text(*row, "Budget sync");
    EXPECT_EQ(title.font(), platform::Font::system(13.5, theme::MEDIUM));
    expect_color(title.text_color(), theme::hexc("#ECEEF1"));
    auto& badge = only<ui::Badge>(*row);
    EXPECT_EQ(badge.label_field()->displayed_text(), "NEXT");
    EXPECT_TRUE(badge.is_accent());
    EXPECT_EQ(title.frame().x, 82);
    // 277 is 369 - 82 - 10: the space from the title's start to the right text's end, less a gap
    // of 10. With a right text of 57 and a badge of 40 the title gets 277 - 57 - 48 = 172, and the
    // badge runs from 262 to 302.
    EXPECT_DOUBLE_EQ(title.frame().width, 277 - rw - (badge.frame().width + 8));
    EXPECT_DOUBLE_EQ(badge.frame().x, 82 + title.frame().width + 8);
    EXPECT_EQ(badge.frame().y, 11);
    EXPECT_DOUBLE_EQ(badge.frame().max_x(), 369 - rw - 10);  // 10 pt left of the right text

    row->click();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].name, "toggle_event");
    // The row hands over the event's id, which is also what expanded_event_id is compared with.
    EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), "u");
}

TEST_F(MenuTest, PastRowIsDimmed) {
    State s = with_events({});
    auto callbacks = rec.table();
    Event e = meeting("p", "Standup", 9, 0, 9, 15);
    // The clash is set on purpose: for a meeting that is over it must not bring a badge.
    e.clashes = true;
    Built b = build_event_row(e, s, callbacks, 400);
    auto& row = only<ui::HoverView>(*b.view);
    EXPECT_TRUE(all_of<ui::Badge>(row).empty());  // a past clash has no badge
    expect_color(only<ui::Dot>(row).color(), theme::hexc("#8FE0C0").with_alpha(0.4));
    expect_color(text(row, "09:00").text_color(), white(0.28));
    // Counted from the start at 09:00, not from the end at 09:15: until 10:30 that is an hour and
    // a half.
    TextField& right = text(row, "1h 30m ago");
    expect_color(right.text_color(), white(0.24));
    TextField& title = text(row, "Standup");
    expect_color(title.text_color(), white(0.42));
    EXPECT_EQ(title.font(), platform::Font::system(13.5));
    // Without a badge the title gets the whole space that the right text leaves.
    EXPECT_DOUBLE_EQ(title.frame().width, 277 - right.frame().width);
}

// The phase decides first: a live row gets NOW, the next one NEXT, a past one nothing. CLASH then
// follows as a second badge, or stands alone on a later row.
TEST_F(MenuTest, BadgeRules) {
    State s = with_events({});
    auto callbacks = rec.table();
    struct Case {
        std::string what;
        Event event;
        bool clashes, is_next;
        std::vector<std::string> badges;  // left to right
    };
    std::vector<Case> cases = {
        {"live", meeting("a", "A", 10, 0, 11, 0), false, false, {"NOW"}},
        {"live clash", meeting("a", "A", 10, 0, 11, 0), true, false, {"NOW", "CLASH"}},
        {"next clash", meeting("a", "A", 11, 0, 12, 0), true, true, {"NEXT", "CLASH"}},
        {"later clash", meeting("a", "A", 11, 0, 12, 0), true, false, {"CLASH"}},
        {"later", meeting("a", "A", 11, 0, 12, 0), false, false, {}},
        {"past clash", meeting("a", "A", 9, 0, 10, 0), true, false, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the flag on the case's own event, which is why the loop takes its cases by a
        // reference that can be changed.
        c.event.clashes = c.clashes;
        Built b = build_event_row(c.event, s, callbacks, 400, c.is_next);
        auto badges = all_of<ui::Badge>(*b.view);
        ASSERT_EQ(badges.size(), c.badges.size());
        for (size_t i = 0; i < badges.size(); ++i) {
            EXPECT_EQ(badges[i]->label_field()->displayed_text(), c.badges[i]);
            // CLASH is the one badge without the accent, so that it differs from the badges that
            // tell the phase.
            EXPECT_EQ(badges[i]->is_accent(), c.badges[i] != "CLASH");
        }
        TextField& title = text(*b.view, "A");
        // Walks from the title to the right: 8 points before the first badge and 4 between badges.
        double x = title.frame().max_x() + 8;
        for (auto* badge : badges) {
            EXPECT_DOUBLE_EQ(badge->frame().x, x);
            x = badge->frame().max_x() + 4;
        }
        // The badges end 10 points left of the right text, as one badge does.
        if (!badges.empty() && title.frame().width > 40) {
            TextField& right = text(*b.view, calendar_data::status_label(c.event));
            EXPECT_DOUBLE_EQ(badges.back()->frame().max_x() + 10, right.frame().x);
        }
    }
    // The live row's right text is accented too, and its title medium.
    Built live = build_event_row(meeting("a", "A", 10, 0, 11, 0), s, callbacks, 400);
    // This row is not marked as next, so the accent and the weight come from the meeting being in
    // progress.
    expect_color(text(*live.view, "30m left").text_color(), theme::ACCENT);
    EXPECT_EQ(text(*live.view, "A").font().weight, theme::MEDIUM);
}

TEST_F(MenuTest, NarrowTitleKeepsFortyPointsAndPushesTheBadgeRight) {
    State s = with_events({});
    auto callbacks = rec.table();
    Event e = meeting("a", "A long title", 11, 0, 12, 0);
    // In a row 200 wide the space for the title is 277 - 200 = 77 before the right text and the
    // badge are taken off. What remains is less than 40, so the lower limit applies.
    Built b = build_event_row(e, s, callbacks, 200, true);
    TextField& title = text(*b.view, "A long title");
    EXPECT_EQ(title.frame().width, 40);
    auto& badge = *all_of<ui::Badge>(*b.view).at(0);
    // The badge is placed after the title and not from the right, so it gives up its usual
    // distance to the right text when the title is at its minimum.
    EXPECT_DOUBLE_EQ(badge.frame().x, 82 + 40 + 8);
}

TEST_F(MenuTest, ExpandedRowWithAndWithoutALink) {
    auto callbacks = rec.table();
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "with a link" : "without a link");
        rec.calls.clear();
        Event e = meeting("x", "Sync", 11, 0, 11, 30);
        if (link) e.join_url = "https://meet.google.com/xyz";
        State s = with_events({e});
        s.expanded_event_id = "x";
        Built b = build_event_row(e, s, callbacks, 400);
        // The row's 38 and 40 for the buttons: they start at 40 and are 28 high, which leaves 10
        // below them.
        EXPECT_EQ(b.height, 78);
        EXPECT_EQ(b.view->frame().height, 78);
        // Only the upper part stays the clickable row, so a click beside the buttons does not fold
        // it up.
        EXPECT_EQ(only<ui::HoverView>(*b.view).frame().height, 38);
        auto chevron = all_of<platform::ImageView>(*b.view).at(0);
        EXPECT_EQ(chevron->image()->symbol_name(), "chevron.down");

        auto buttons = all_of<ui::Button>(*b.view);
        for (auto* button : buttons) {
            EXPECT_EQ(button->superview(), b.view.get());  // beside the clickable row, not in it
            EXPECT_EQ(button->radius(), theme::R_SMALL);
            EXPECT_EQ(button->title_field()->font(), platform::Font::system(12, theme::MEDIUM));
        }
        if (link) {
            ASSERT_EQ(buttons.size(), 3u);
            auto& join = button_titled(*b.view, "Join");
            auto& copy = button_titled(*b.view, "Copy link");
            EXPECT_EQ(join.frame(), Rect(82, 40, 62, 28));
            EXPECT_EQ(join.style(), ui::ButtonStyle::Soft);
            // Join ends at 82 + 62 = 144 and 6 points follow; Copy link ends at 224, which puts
            // Details at 230.
            EXPECT_EQ(copy.frame(), Rect(150, 40, 74, 28));
            EXPECT_EQ(copy.style(), ui::ButtonStyle::Ghost);
            EXPECT_EQ(button_titled(*b.view, "Details").frame(), Rect(230, 40, 62, 28));
            join.click();
            copy.click();
            button_titled(*b.view, "Details").click();
            ASSERT_EQ(rec.calls.size(), 3u);
            EXPECT_EQ(rec.calls[0].name, "join");
            EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), "https://meet.google.com/xyz");
            EXPECT_EQ(rec.calls[1].name, "copy");
            EXPECT_EQ(arg_text(rec.calls[1].args.at(0)), "https://meet.google.com/xyz");
        } else {
            ASSERT_EQ(buttons.size(), 1u);
            // Without a link there is nothing to join or copy, and Details moves up to the title's
            // edge at 82 instead of leaving a gap.
            EXPECT_EQ(button_titled(*b.view, "Details").frame(), Rect(82, 40, 62, 28));
            button_titled(*b.view, "Details").click();
        }
        EXPECT_EQ(button_titled(*b.view, "Details").style(), ui::ButtonStyle::Ghost);
        ASSERT_FALSE(rec.calls.empty());
        EXPECT_EQ(rec.calls.back().name, "details");
        // Unlike the toggle, this action gets the whole event. get_if gives null if the argument
        // holds another type, which the next line turns into a failure.
        auto* passed = std::get_if<Event>(&rec.calls.back().args.at(0));
        ASSERT_TRUE(passed);
        EXPECT_EQ(*passed, e);
    }
}

// A missing symbol must not leave a hole: the chevron's 13 points and the gap of 8 go to the
// title, and the right text moves 21 over.
TEST_F(MenuTest, WithoutTheChevronSymbolTheRightTextMovesOver) {
    State s = with_events({});
    auto callbacks = rec.table();
    Event e = meeting("u", "Budget sync", 11, 30, 12, 0);
    Built with = build_event_row(e, s, callbacks, 400);
    // The source is shared by all views built afterwards, so the row with the chevron has to be
    // built before this call.
    set_symbol_source(
        [](const std::string& name, double size, Color color, platform::FontWeight weight) {
            // rfind with position 0 tests for the prefix, which covers the chevron in both
            // directions. Other symbols still come from the usual source.
            return name.rfind("chevron.", 0) == 0 ? nullptr : ui::symbol(name, size, color, weight);
        });
    Built without = build_event_row(e, s, callbacks, 400);
    EXPECT_TRUE(all_of<platform::ImageView>(*without.view).empty());
    TextField& r1 = text(*with.view, "in 1h 00m");
    TextField& r2 = text(*without.view, "in 1h 00m");
    EXPECT_DOUBLE_EQ(r2.frame().x - r1.frame().x, 21);
    EXPECT_DOUBLE_EQ(r2.frame().max_x(), 390);
    EXPECT_DOUBLE_EQ(text(*without.view, "Budget sync").frame().width -
                         text(*with.view, "Budget sync").frame().width,
                     21);
}

// A long day: the rows in sight and a screen either side are built with the list, the others
// once they are drawn, wherever the list is scrolled; drawn so, they look as built at once.
TEST_F(MenuTest, ALongDayBuildsTheRowsNearSightAndTheOthersWhenDrawn) {
    std::vector<Event> ev;
    for (int i = 0; i < 400; ++i) {
        // One meeting every three minutes, each two minutes long: number 210 starts at minute 630,
        // which is 10:30, and number 399 ends at 19:59, still on the same day.
        int start = i * 3, end = start + 2;
        ev.push_back(meeting("m" + std::to_string(i), "Meeting " + std::to_string(i), start / 60,
                             start % 60, end / 60, end % 60));
    }
    State s = with_events(ev);
    auto callbacks = rec.table();
    Built b = build_menu(s, callbacks);
    List l = list_of(*b.view);
    ASSERT_TRUE(l.scroll);
    // Counts the rows that are really built by their titles; a row that has only its place so far
    // has no texts yet.
    auto built = [&] {
        int n = 0;
        for (const auto& t : all_texts(*l.holder)) n += t.starts_with("Meeting ");
        return n;
    };
    // Every row has its place; 10:30's is the focus row.
    EXPECT_EQ(l.holder->subviews().size(), 400u);
    EXPECT_DOUBLE_EQ(l.holder->frame().height, 400 * 39.0);
    EXPECT_EQ(texts(*l.holder, "Meeting 210").size(), 1u);
    // With a live meeting 228 points are visible, about six rows, so one screen more on either
    // side makes about 18. The bounds are loose enough to survive small changes, yet fail if only
    // the visible rows or all 400 are built.
    EXPECT_GT(built(), 8);
    EXPECT_LT(built(), 40);
    EXPECT_TRUE(texts(*l.holder, "Meeting 399").empty());

    // Scrolling alone is not what the test looks at; the rendering after it draws the rows now in
    // sight and thereby builds them.
    l.scroll->scroll_to_point({0, l.scroll->max_offset_y()});
    auto first = platform::headless::render(*b.view, 2);
    EXPECT_EQ(texts(*l.holder, "Meeting 399").size(), 1u);
    // The rows built first are still counted, and the end of the list adds its own. A limit of 80
    // shows that the rows in between were skipped.
    EXPECT_LT(built(), 80);
    // By now the rows in sight are built, so this picture shows them as ordinary rows. If it
    // equals the first, building during the drawing left nothing half done.
    auto again = platform::headless::render(*b.view, 2);
    // The sizes have to agree first, because the loop reads both pictures at the same coordinates.
    ASSERT_EQ(first.width_px(), again.width_px());
    ASSERT_EQ(first.height_px(), again.height_px());
    int differing = 0;
    for (int y = 0; y < first.height_px(); ++y)
        for (int x = 0; x < first.width_px(); ++x) {
            auto p = first.at_px(x, y), q = again.at_px(x, y);
            differing += p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a;
        }
    EXPECT_EQ(differing, 0);
    // The last row stands in sight and reads as a row does.
    auto last = texts(*l.holder, "Meeting 399");
    ASSERT_EQ(last.size(), 1u);
    // The label lies in scrolled content, so both frames are converted to the root's coordinates
    // before they are compared.
    platform::Rect in_root = last[0]->frame_in_root();
    platform::Rect shown = l.scroll->frame_in_root();
    EXPECT_GE(in_root.y, shown.y);
    EXPECT_LE(in_root.max_y(), shown.max_y());
}

// How long a built menu stays right as it follows the clock: to the next start or end, the
// end of a just started meeting's five minutes, or midnight (the clock stands at 10:30).
TEST_F(MenuTest, ABuiltMenuStaysRightUntilAPhaseOrTheDayChanges) {
    // The five minutes include their last instant: at exactly 10:33 a meeting from 10:28 is still
    // the one just started. The menu therefore changes one microsecond later, while starts, ends
    // and midnight count at once.
    const support::Micros after_hold(1);
    struct Case {
        const char* what;
        std::vector<Event> events;
        support::TimePoint until;
    } cases[] = {
        {"nothing", {}, at(0, 0, 1)},
        {"a meeting to come", {meeting("a", "A", 11, 0, 11, 30)}, at(11, 0)},
        {"one on since 10:00", {meeting("a", "A", 10, 0, 10, 45)}, at(10, 45)},
        {"one just started", {meeting("a", "A", 10, 28, 11, 30)}, at(10, 33) + after_hold},
        {"one starting now", {meeting("a", "A", 10, 30, 11, 30)}, at(10, 35) + after_hold},
        {"one that ended", {meeting("a", "A", 9, 0, 10, 0)}, at(0, 0, 1)},
        {"one tomorrow", {meeting("a", "A", 9, 0, 10, 0, 1)}, at(0, 0, 1)},
        {"the earliest of several",
         {meeting("a", "A", 9, 0, 12, 0), meeting("b", "B", 10, 40, 11, 0),
          meeting("c", "C", 10, 20, 10, 50)},
         at(10, 40)},
    };
    for (auto& c : cases) {
        State state = with_events(c.events);
        // The earliest change wins. In the last case the meeting from 10:20 is past its five
        // minutes and ends at 10:50, but another starts at 10:40. A meeting tomorrow at 09:00 does
        // not matter, since midnight comes first.
        EXPECT_EQ(menu_stays_until(state), c.until) << c.what;
    }
}

// Only the first meeting to come is marked as next; the one after it has no badge, and the order
// of the events is kept.
TEST_F(MenuTest, RowsOfTodayInListOrderWithNextMarked) {
    Event past = meeting("a", "Early", 8, 0, 8, 30);
    Event live = meeting("b", "Now", 10, 0, 11, 0);
    Event next = meeting("c", "Next", 11, 0, 11, 30);
    Event later = meeting("d", "Later", 13, 0, 13, 30);
    State s = with_events({past, live, next, later});
    auto callbacks = rec.table();
    Built b = build_menu(s, callbacks);
    List l = list_of(*b.view);
    ASSERT_TRUE(l.holder);
    auto rows = l.holder->subviews();
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::string> badges;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->frame().y, 39.0 * static_cast<double>(i));
        auto found = all_of<ui::Badge>(*rows[i]);
        // A dash stands for a row without a badge, so that one list shows both the badges and the
        // rows they belong to.
        badges.push_back(found.empty() ? "-" : found[0]->label_field()->displayed_text());
    }
    EXPECT_EQ(badges, (std::vector<std::string>{"-", "NOW", "NEXT", "-"}));
    EXPECT_EQ(texts(*b.view, "4 today \u00b7 1 done").size(), 1u);
}

TEST_F(MenuTest, ClickingARowInTheWindowTogglesIt) {
    State s =
        with_events({meeting("a", "Standup", 11, 0, 11, 15), meeting("b", "Review", 12, 0, 13, 0)});
    auto callbacks = rec.table();
    Built b = build_menu(s, callbacks);
    // The click goes through the window's own search for the view under the point, not directly to
    // the row as in the other tests.
    platform::headless::OffscreenWindow window(b.view);
    // The title's frame is relative to its row, so it is converted to the coordinates of the view
    // the window shows.
    Rect title = in_root(text(*b.view, "Review"), *b.view);
    window.click({title.x + 5, title.y + title.height / 2});  // on the title label inside the row
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].name, "toggle_event");
    EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), "b");
}

}  // namespace
}  // namespace quorvel::views::testing

namespace quorvel::views::testing {
namespace {

// The popover rebuilds its content inside the action a click fires, so the clicked control
// is taken away while its click is still being handled.
TEST_F(MenuTest, AClickWhoseActionRebuildsTheContentLandsOnce) {
    State s =
        with_events({meeting("a", "Standup", 11, 0, 11, 15), meeting("b", "Review", 12, 0, 13, 0)});
    // The root stays in the window throughout; only its content is exchanged, which is why the
    // window can be made once.
    auto root = std::make_shared<ui::FlippedView>(Rect{0, 0, W, 400});
    Callbacks callbacks;
    int toggles = 0;
    // render and the action hold references to each other's surroundings, so the state, the root
    // and the callbacks have to outlive the views built from them.
    std::function<void()> render = [&] {
        root->remove_all_subviews();
        root->add_subview(build_menu(s, callbacks).view);
    };
    // Set before the first render, because build_menu looks at the table while building and a
    // control without its action is inert.
    callbacks.toggle_event = [&](const std::string& id) {
        ++toggles;
        // A second click on the open row closes it. The id is used up before render is called,
        // since it may belong to the row that render takes away.
        s.expanded_event_id =
            s.expanded_event_id == id ? std::nullopt : std::optional<std::string>(id);
        render();
    };
    render();
    platform::headless::OffscreenWindow window(root);
    // Finds the label anew for each click: after a rebuild the previous one is no longer in the
    // root, and the row may have moved.
    auto on_title = [&](const std::string& title) {
        Rect r = in_root(text(*root, title), *root);
        return platform::Point{r.x + 5, r.y + r.height / 2};
    };
    window.click(on_title("Review"));
    // A single toggle shows that the click was not passed on to the new row, which now stands in
    // the same place. A second one would have closed the row again.
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(s.expanded_event_id, "b");
    // Details is a button of the expanded part, so one occurrence means that exactly one row is
    // open.
    EXPECT_EQ(texts(*root, "Details").size(), 1u);
    window.click(on_title("Review"));
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(s.expanded_event_id, std::nullopt);
    EXPECT_TRUE(texts(*root, "Details").empty());
}

}  // namespace
}  // namespace quorvel::views::testing
