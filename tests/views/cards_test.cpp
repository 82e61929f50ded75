/*
 * Checks the two cards for a single meeting: build_hero for the one coming up and build_hero_now
 * for the one in progress. Both take the event, the actions and a y position, and read the fixed
 * clock while they build, so the clock has to be set before the call. The layout tests walk down
 * each card with a running position cy and add measured text heights to fixed gaps. The others
 * vary one input at a time, such as link, clock, calendar name, title length or a missing action.
 */
#include "platform/text.h"
#include "ui/ui.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

using theme::white;

// Both helpers have a link by default; passing nullopt or an empty string gives a meeting without
// one.
class CardsTest : public ViewsTest {
  protected:
    // A meeting from 11:00 to 12:00 (UP NEXT at 10:30) or 10:00 to 11:00 (in progress).
    Event coming(std::optional<std::string> link = "https://meet.google.com/abc-defg-hij") {
        Event e = meeting("c1", "Quarterly planning", 11, 0, 12, 0);
        e.join_url = link;
        return e;
    }
    Event live(std::optional<std::string> link = "https://zoom.us/j/123") {
        Event e = meeting("l1", "Design review", 10, 0, 11, 0);
        e.join_url = link;
        return e;
    }
};

TEST_F(CardsTest, UpNextCardLayout) {
    auto callbacks = rec.table();
    Built b = build_hero(coming(), callbacks, 50);
    auto& card = dynamic_cast<ui::Card&>(*b.view);
    // The last argument only places the card. The returned height is the card's own, without the
    // 50 above it.
    EXPECT_EQ(card.frame(), Rect(10, 50, 400, b.height));
    ASSERT_TRUE(card.gradient());
    expect_color(card.gradient()->first, theme::CARD_TOP);
    expect_color(card.gradient()->second, theme::CARD_BOTTOM);
    ASSERT_TRUE(card.border());
    expect_color(*card.border(), white(0.07));
    EXPECT_EQ(card.radius(), theme::R_HERO);
    ASSERT_TRUE(card.accent());
    expect_color(*card.accent(), theme::hexc("#8FE0C0"));

    TextField& kicker = text(card, "UP NEXT");
    EXPECT_EQ(kicker.frame().origin(), (platform::Point{16, 16}));
    double cy = 16 + kicker.frame().height + 6;
    TextField& title = text(card, "Quarterly planning");
    // The text column ends at 16 + 224 = 240, which leaves 14 before the countdown column at 254.
    EXPECT_EQ(title.frame(), Rect(16, cy, 224, title.frame().height));
    EXPECT_EQ(title.font(), platform::Font::system(19, theme::SEMIBOLD));
    cy += title.frame().height + 6;

    auto dots = all_of<ui::Dot>(card);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0]->frame(), Rect(16, cy + 6, 6, 6));
    TextField& context = text(card, "11:00 \u2013 12:00 \u00b7 Work");
    // The dot is 6 wide and 8 points follow it, so the line starts at 30; 30 + 210 = 240 keeps it
    // within the title's right edge.
    EXPECT_EQ(context.frame(), Rect(30, cy, 210, context.frame().height));
    expect_color(context.text_color(), white(0.5));
    cy += context.frame().height;

    TextField& countdown = text(card, "30m 00s");
    // The countdown is right-aligned in a column that ends at 254 + 130 = 384, 16 short of the
    // card's edge. Its text runs from 10:30 to the start at 11:00.
    EXPECT_EQ(countdown.frame(), Rect(254, 14, 130, countdown.frame().height));
    EXPECT_EQ(countdown.alignment(), platform::TextAlignment::Right);
    EXPECT_EQ(countdown.font(), platform::Font::monospaced_digit(26, theme::SEMIBOLD));
    TextField& to_go = text(card, "TO GO");
    EXPECT_EQ(to_go.frame().origin(), (platform::Point{254, 14 + countdown.frame().height + 4}));
    expect_color(to_go.text_color(), white(0.34));

    auto buttons = all_of<ui::Button>(card);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->frame(), Rect(16, cy + 14, 368, 34));
    EXPECT_EQ(buttons[0]->style(), ui::ButtonStyle::Primary);
    EXPECT_EQ(buttons[0]->title_field()->string_value(), "Join");
    // From the context line down: a gap of 14, the button's 34 and 16 of padding.
    EXPECT_DOUBLE_EQ(b.height, cy + 14 + 34 + 16);
    buttons[0]->click();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].name, "join");
    EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), "https://meet.google.com/abc-defg-hij");
}

// The same plan as the other card with a flat fill instead of a gradient, a narrower countdown
// column and a progress bar above the button.
TEST_F(CardsTest, HappeningNowCardLayout) {
    auto callbacks = rec.table();
    Built b = build_hero_now(live(), callbacks, 0);
    auto& card = dynamic_cast<ui::Card&>(*b.view);
    EXPECT_EQ(card.frame(), Rect(10, 0, 400, b.height));
    ASSERT_TRUE(card.fill() && card.border() && card.accent());
    expect_color(*card.fill(), theme::CARD_NOW);
    expect_color(*card.border(), theme::NOW_BORDER);
    EXPECT_FALSE(card.gradient());

    auto dots = all_of<ui::Dot>(card);
    ASSERT_EQ(dots.size(), 1u);  // the live dot only: no calendar dot before the context line
    EXPECT_EQ(dots[0]->frame(), Rect(16, 20, 7, 7));
    expect_color(dots[0]->color(), theme::LIVE_DOT);
    TextField& kicker = text(card, "HAPPENING NOW");
    // The live dot of 7 points and a gap of 8 move the caption from 16 to 31.
    EXPECT_EQ(kicker.frame().origin(), (platform::Point{31, 16}));
    expect_color(kicker.text_color(), theme::LIVE_DOT);
    double cy = 16 + kicker.frame().height + 6;
    TextField& title = text(card, "Design review");
    // The text ends at 16 + 246 = 262, again 14 before the countdown column, which here runs from
    // 276 to 384.
    EXPECT_EQ(title.frame(), Rect(16, cy, 246, title.frame().height));
    cy += title.frame().height + 5;
    TextField& context = text(card, "10:00 \u2013 11:00 \u00b7 Work");
    EXPECT_EQ(context.frame(), Rect(16, cy, 246, context.frame().height));
    EXPECT_EQ(context.font(), platform::Font::monospaced_digit(12.5));
    cy += context.frame().height;
    TextField& left = text(card, "30m 00s");
    EXPECT_EQ(left.frame(), Rect(276, 16, 108, left.frame().height));
    EXPECT_EQ(text(card, "LEFT").frame().origin(),
              (platform::Point{276, 16 + left.frame().height + 4}));
    cy += 12;

    auto cards = all_of<ui::Card>(card);  // the card itself, the track, the bar
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[1]->frame(), Rect(16, cy, 368, 4));
    expect_color(*cards[1]->fill(), white(0.1));
    EXPECT_EQ(cards[1]->radius(), 2);
    // At 10:30 half of the hour from 10:00 to 11:00 is gone, so the bar covers 368 / 2 = 184. It
    // comes after the track in the subviews and so lies on top of it.
    EXPECT_EQ(cards[2]->frame(), Rect(16, cy, 184, 4));  // half way through
    expect_color(*cards[2]->fill(), theme::hexc("#8FE0C0"));
    cy += 4;
    auto buttons = all_of<ui::Button>(card);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->frame(), Rect(16, cy + 12, 368, 32));
    EXPECT_DOUBLE_EQ(b.height, cy + 12 + 32 + 16);
}

TEST_F(CardsTest, WithoutALinkNoJoinAndShorterCards) {
    auto callbacks = rec.table();
    // A missing link and an empty one have to behave alike, so both go through the same checks.
    for (std::optional<std::string> none :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        Built with = build_hero(coming(), callbacks, 0),
              without = build_hero(coming(none), callbacks, 0);
        // Without the button its gap goes too: 14 + 34 = 48 here, and 12 + 32 = 44 on the other
        // card. The bottom padding stays.
        EXPECT_DOUBLE_EQ(with.height - without.height, 48);
        EXPECT_TRUE(all_of<ui::Button>(*without.view).empty());
        Built now_with = build_hero_now(live(), callbacks, 0),
              now_without = build_hero_now(live(none), callbacks, 0);
        EXPECT_DOUBLE_EQ(now_with.height - now_without.height, 44);
        EXPECT_TRUE(all_of<ui::Button>(*now_without.view).empty());
    }
}

TEST_F(CardsTest, ProgressBarWidth) {
    auto callbacks = rec.table();
    // The clock is fixed anew before each build, because the width is worked out while the card is
    // built. Index 2 is the bar, after the card itself and the track.
    auto bar_width = [&](support::TimePoint now) {
        support::fix_clock(now);
        Built b = build_hero_now(live(), callbacks, 0);
        return all_of<ui::Card>(*b.view).at(2)->frame().width;
    };
    // No time has passed, which would make the bar 0 wide; the lower limit of 2 keeps it visible.
    EXPECT_EQ(bar_width(at(10, 0)), 2);     // at the very start, never narrower
    EXPECT_EQ(bar_width(at(10, 30)), 184);  // half way
    EXPECT_EQ(bar_width(at(11, 0)), 368);   // at the end
    // 80 of 60 minutes would give about 491 points; the width is held at the track's 368.
    EXPECT_EQ(bar_width(at(11, 20)), 368);  // past it, still full
}

// An empty calendar name takes its separator with it, and separators or spaces at the end of a
// name are trimmed so that the line does not end in a stray dot.
TEST_F(CardsTest, ContextLineAndBigNumbers) {
    auto callbacks = rec.table();
    struct Case {
        std::string calendar_name, expected;
    } cases[] = {
        {"Work", "11:00 \u2013 12:00 \u00b7 Work"},
        {"", "11:00 \u2013 12:00"},
        {"Team \u00b7 ", "11:00 \u2013 12:00 \u00b7 Team"},
        {"Ops \u00b7\u00b7", "11:00 \u2013 12:00 \u00b7 Ops"},
    };
    for (const auto& c : cases) {
        Event e = coming();
        e.calendar_name = c.calendar_name;
        Built b = build_hero(e, callbacks, 0);
        EXPECT_EQ(texts(*b.view, c.expected).size(), 1u) << c.calendar_name;
    }
    // Reached start (UP NEXT) and end (HAPPENING NOW) read "now".
    support::fix_clock(at(11, 0));
    // At 11:00 the coming meeting starts and the live one ends, so one clock covers both limits.
    // Each card is a temporary that lasts until the end of its statement, so only the count is
    // kept.
    EXPECT_EQ(texts(*build_hero(coming(), callbacks, 0).view, "now").size(), 1u);
    EXPECT_EQ(texts(*build_hero_now(live(), callbacks, 0).view, "now").size(), 1u);
}

TEST_F(CardsTest, TitleIsCutToTwoLinesAndOneLineMakesTheCardShorter) {
    auto callbacks = rec.table();
    Event one = coming(), many = coming();
    many.summary =
        "A very long meeting title that goes on and on about the quarterly budget and the roadmap "
        "for next year";
    Built b1 = build_hero(one, callbacks, 0), b2 = build_hero(many, callbacks, 0);
    double h1 = text(*b1.view, one.summary).frame().height;
    double h2 = text(*b2.view, many.summary).frame().height;
    // 19 * 1.35 * 2 + 2 = 53.3 points.
    EXPECT_NEAR(h2, 19 * 1.35 * 2 + 2, 1e-9);  // capped at two lines
    EXPECT_LT(h1, h2);
    // The difference in height comes from the title alone: everything below it moves down by the
    // same amount.
    EXPECT_DOUBLE_EQ(b2.height - b1.height, h2 - h1);
}

// A link without a join action keeps the button, but inert. Only a missing link removes it and
// shortens the card.
TEST_F(CardsTest, JoinWithoutTheActionIsDisabled) {
    auto callbacks = rec.table({"join"});
    Built b = build_hero(coming(), callbacks, 0);
    auto button = all_of<ui::Button>(*b.view).at(0);
    EXPECT_FALSE(button->is_enabled());
    EXPECT_FALSE(button->has_click_action());
}

}  // namespace
}  // namespace quorvel::views::testing
