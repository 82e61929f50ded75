/*
 * Builds the bars at the top and bottom of the popover from a State and the recorded actions, and
 * checks their layout, colours and clicks. Both have a fixed height, while the widths of their
 * texts are measured, so neighbours are placed relative to the measured frame. A last test leaves
 * some actions out of the table and expects their controls to stay visible but dead. The colour
 * lookup for calendar texts is tested here as well.
 */
#include "platform/text.h"
#include "ui/ui.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

using theme::white;

class HeaderFooterTest : public ViewsTest {};

// Only a full six-digit colour is read: FF, B3 and 7A give 255, 179 and 122. Anything else tested
// here ends in the accent colour, so a damaged calendar entry still gets drawn.
TEST_F(HeaderFooterTest, ColorOfACalendarText) {
    expect_color(calendar_color(std::nullopt), theme::ACCENT, "none");
    expect_color(calendar_color(std::string()), theme::ACCENT, "empty");
    expect_color(calendar_color(std::string("#FFB37A")), theme::rgba(255, 179, 122, 1), "#FFB37A");
    // A text no colour can be read from falls back like a missing one instead of failing.
    expect_color(calendar_color(std::string("#FFB")), theme::ACCENT, "short");
    expect_color(calendar_color(std::string("tomato")), theme::ACCENT, "word");
}

TEST_F(HeaderFooterTest, HeaderLaysOutTitleVersionAndButtons) {
    State state = make_state();
    auto callbacks = rec.table();
    Built header = build_header(state, callbacks);
    EXPECT_EQ(header.height, 48);
    EXPECT_EQ(header.view->frame(), Rect(0, 0, 420, 48));

    TextField& title = text(*header.view, "QUORVEL");
    EXPECT_EQ(title.frame().origin(), (platform::Point{16, 16}));
    expect_color(title.text_color(), theme::TEXT_LABEL);
    EXPECT_EQ(title.font(), platform::Font::system(12, theme::SEMIBOLD));
    ASSERT_TRUE(title.attributed_string_value());
    // The spacing is 0.06 of the font size: 12 * 0.06 = 0.72.
    EXPECT_EQ(title.attributed_string_value()->kern, 0.72);

    TextField& version = text(*header.view, "v1.4.2");
    // Seven points after the title's measured width, whatever the font makes of it.
    EXPECT_DOUBLE_EQ(version.frame().x, 16 + title.frame().width + 7);
    EXPECT_EQ(version.frame().y, 17);
    // The label is exactly as wide as its text needs, so the version is not cut off.
    EXPECT_DOUBLE_EQ(version.frame().width, version.fitted_size().width);
    expect_color(version.text_color(), theme::TEXT_FAINT);
    EXPECT_EQ(version.font(), platform::Font::system(11));

    ASSERT_EQ(all_of<ui::IconButton>(*header.view).size(), 2u);
    auto& settings = icon_button_showing(*header.view, "slider.horizontal.3");
    auto& refresh = icon_button_showing(*header.view, "arrow.clockwise");
    // The right button ends at 376 + 28 = 404, 16 from the edge; the other ends at 374, which
    // leaves 2 between them.
    EXPECT_EQ(settings.frame(), Rect(376, 10, 28, 28));
    EXPECT_EQ(refresh.frame(), Rect(346, 10, 28, 28));

    settings.click();
    refresh.click();
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].name, "toggle_settings");
    EXPECT_EQ(rec.calls[1].name, "refresh");
}

TEST_F(HeaderFooterTest, FooterHasSyncTextQuitAtTheRightEdgeAndATopRule) {
    State state = make_state();
    // 180 seconds before the fixed clock reads as 3 minutes. The time has to be set before the
    // footer is built, since the text is made then.
    state.last_synced = support::now_seconds() - 180;
    auto callbacks = rec.table();
    Built footer = build_footer(state, callbacks);
    EXPECT_EQ(footer.height, 36);
    auto& card = dynamic_cast<ui::Card&>(*footer.view);
    EXPECT_EQ(card.frame(), Rect(0, 0, 420, 36));
    ASSERT_TRUE(card.fill());
    expect_color(*card.fill(), theme::BG_FOOTER);
    EXPECT_EQ(card.radius(), 0);

    TextField& sync = text(*footer.view, "Updated 3 min ago");
    EXPECT_EQ(sync.frame().origin(), (platform::Point{16, 11}));
    expect_color(sync.text_color(), theme::TEXT_MUTED);
    EXPECT_EQ(sync.font(), platform::Font::monospaced_digit(11));

    auto links = all_of<ui::TextLink>(*footer.view);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->title_field()->string_value(), "Quit");
    // The link is placed by its right edge, because its width depends on the measured title; 404
    // keeps the same margin of 16 as the text on the left.
    EXPECT_DOUBLE_EQ(links[0]->frame().max_x(), 404);
    EXPECT_EQ(links[0]->frame().y, 9);
    expect_color(links[0]->base_color(), theme::TEXT_LABEL);
    expect_color(links[0]->hover_text_color(), theme::QUIT_HOVER);
    links[0]->click();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].name, "quit");

    // The rule is added last, so it lies over everything at the top edge.
    auto& rule = only<View>(*footer.view);
    EXPECT_EQ(footer.view->subviews().back().get(), &rule);
    EXPECT_EQ(rule.frame(), Rect(0, 0, 420, 1));
    ASSERT_TRUE(rule.background_color());
    expect_color(*rule.background_color(), theme::BORDER_INNER);
}

TEST_F(HeaderFooterTest, ControlsOfMissingActionsAreInert) {
    State state = make_state();
    // These two actions are left out, while the one for the settings stays. Its button is the
    // counter-check that a missing action disables only its own control.
    auto callbacks = rec.table({"refresh", "quit"});
    Built header = build_header(state, callbacks);
    Built footer = build_footer(state, callbacks);
    EXPECT_TRUE(icon_button_showing(*header.view, "slider.horizontal.3").is_enabled());
    auto& refresh = icon_button_showing(*header.view, "arrow.clockwise");
    // The button loses its click action, its enabled state and its hand cursor together, so it
    // does not look clickable either.
    EXPECT_FALSE(refresh.is_enabled());
    EXPECT_FALSE(refresh.has_hand());
    EXPECT_FALSE(refresh.has_click_action());
    auto* quit = &only<ui::TextLink>(*footer.view);
    EXPECT_FALSE(quit->is_enabled());
    EXPECT_FALSE(quit->has_click_action());
}

}  // namespace
}  // namespace quorvel::views::testing
