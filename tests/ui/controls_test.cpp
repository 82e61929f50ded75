#include <gtest/gtest.h>

#include "platform/cursor.h"
#include "probe.h"
#include "ui/ui.h"

using namespace quorvel;
using namespace quorvel::ui;
using platform::Cursor;
using platform::CursorKind;
using platform::headless::OffscreenWindow;
using platform::headless::render;
using quorvel::testing::clear;
using quorvel::testing::over;
using quorvel::testing::shows;

namespace {

// One control alone in a window, with the pointer to move over it.
template <class T>
struct Stage {
    std::shared_ptr<platform::View> root = std::make_shared<platform::View>(Rect{0, 0, 300, 100});
    std::shared_ptr<T> view;
    OffscreenWindow win{root};
    Stage(double w, double h) : view(std::make_shared<T>(Rect{10, 10, w, h})) {
        Cursor::reset();
        root->add_subview(view);
    }
    Point inside() const { return {10 + view->frame().width / 2, 10 + view->frame().height / 2}; }
    void enter() { win.move(inside()); }
    void leave() { win.move({290, 90}); }
    void click() { win.click(inside()); }
    platform::headless::Rendering draw() { return render(*view, 2); }
};

TEST(HoverViewTest, HoverFillHandCursorAndClicks) {
    Stage<HoverView> s(200, 38);
    int clicks = 0;
    s.view->configure({.on_click = [&] { ++clicks; }, .hand = true});
    EXPECT_TRUE(clear(s.draw().at(100, 19)));
    s.enter();
    EXPECT_TRUE(s.view->is_hovered());
    EXPECT_EQ(Cursor::current(), CursorKind::PointingHand);
    EXPECT_TRUE(shows(s.draw().at(100, 19), theme::BG_HOVER));
    EXPECT_TRUE(clear(s.draw().at(0.3, 0.3)));  // rounded by R_ROW
    s.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(s.view->is_hovered());  // a click does not change hover
    s.leave();
    EXPECT_FALSE(s.view->is_hovered());
    EXPECT_EQ(Cursor::current(), CursorKind::Arrow);
    EXPECT_EQ(Cursor::depth(), 0u);
}

TEST(HoverViewTest, DisabledViewIgnoresThePointerAndClicks) {
    Stage<HoverView> s(200, 38);
    int clicks = 0;
    s.view->configure({.on_click = [&] { ++clicks; }, .enabled = false, .hand = true});
    s.enter();
    EXPECT_FALSE(s.view->is_hovered());
    EXPECT_EQ(Cursor::current(), CursorKind::Arrow);
    EXPECT_TRUE(clear(s.draw().at(100, 19)));
    s.click();
    EXPECT_EQ(clicks, 0);
    s.leave();
    EXPECT_EQ(Cursor::depth(), 0u);  // leaving pops nothing it did not push
}

TEST(HoverViewTest, ConfigureHoverColourCasesAndRadius) {
    Stage<HoverView> s(200, 38);
    s.view->configure();  // no click, hover colour not given: the BG_HOVER fill stays
    s.enter();
    EXPECT_TRUE(shows(s.draw().at(100, 19), theme::BG_HOVER));
    s.click();  // nothing to call, nothing happens
    s.view->configure({.hover_color = NO_FILL});
    EXPECT_TRUE(clear(s.draw().at(100, 19)));
    s.view->configure({.hover_color = theme::white(0.5), .radius = 0});
    EXPECT_TRUE(shows(s.draw().at(0.2, 0.2), theme::white(0.5)));
    s.view->configure({.hover_color = theme::white(0.5)});
    EXPECT_EQ(s.view->radius(), 0);
}

TEST(ButtonTest, TitleColoursAndPlacementByStyle) {
    struct Case {
        ButtonStyle style;
        bool enabled;
        platform::Color title;
    };
    for (Case c : {Case{ButtonStyle::Primary, true, theme::ON_ACCENT},
                   Case{ButtonStyle::Primary, false, theme::white(0.3)},
                   Case{ButtonStyle::Soft, true, theme::hexc("#E8EAEE")},
                   Case{ButtonStyle::Soft, false, theme::white(0.3)},
                   Case{ButtonStyle::Ghost, true, theme::TEXT_GHOST},
                   Case{ButtonStyle::Ghost, false, theme::white(0.3)}}) {
        auto b = std::make_shared<Button>(Rect{0, 0, 90, 30});
        b->setup("Join", {.style = c.style, .enabled = c.enabled});
        ASSERT_EQ(b->subview_count(), 1u);
        EXPECT_EQ(b->title_field()->text_color(), c.title) << static_cast<int>(c.style);
        EXPECT_EQ(b->title_field()->font(), platform::Font::system(13, theme::MEDIUM));
        EXPECT_EQ(b->title_field()->frame().width, 90);
        EXPECT_NEAR(b->title_field()->frame().y, (30 - b->title_field()->frame().height) / 2, 1e-9);
        EXPECT_EQ(b->title_field()->alignment(), platform::TextAlignment::Center);
        EXPECT_EQ(b->has_hand(), c.enabled);
        EXPECT_FALSE(b->hover_color());
        EXPECT_EQ(b->radius(), theme::R_BUTTON);
    }
}

TEST(ButtonTest, FillsAtRestAndUnderThePointer) {
    Stage<Button> soft(90, 30);
    soft.view->setup("Join", {.style = ui::ButtonStyle::Soft});
    EXPECT_TRUE(shows(soft.draw().at(4, 15), theme::white(0.09)));
    soft.enter();
    EXPECT_TRUE(shows(soft.draw().at(4, 15), theme::BG_CONTROL_HOVER));

    Stage<Button> soft_off(90, 30);
    soft_off.view->setup("Join", {.style = ui::ButtonStyle::Soft, .enabled = false});
    soft_off.enter();
    EXPECT_EQ(Cursor::current(), CursorKind::Arrow);
    EXPECT_TRUE(shows(soft_off.draw().at(4, 15), theme::white(0.09)));

    Stage<Button> primary(90, 30);
    int clicks = 0;
    primary.view->setup("Join", {.style = ui::ButtonStyle::Primary, .on_click = [&] { ++clicks; }});
    EXPECT_TRUE(shows(primary.draw().at(4, 15), theme::ACCENT));
    primary.enter();
    EXPECT_TRUE(shows(primary.draw().at(4, 15), theme::rgba(156, 189, 255)));
    primary.win.click({40, 25});  // on the title label: the button still gets it
    EXPECT_EQ(clicks, 1);

    Stage<Button> primary_off(90, 30);
    primary_off.view->setup("Join", {.style = ui::ButtonStyle::Primary, .enabled = false});
    EXPECT_TRUE(shows(primary_off.draw().at(4, 15), theme::white(0.07)));
}

TEST(ButtonTest, GhostOutlineLiesInsideTheBoundsAndHoverAddsAFill) {
    Stage<Button> ghost(90, 30);
    ghost.view->setup("Join", {.style = ui::ButtonStyle::Ghost});
    auto r = ghost.draw();
    // A 1-point line on the half-point inset covers both pixel rows of the edge at scale 2.
    EXPECT_TRUE(shows(r.at(45, 0.25), theme::BORDER_GHOST));
    EXPECT_TRUE(shows(r.at(45, 0.75), theme::BORDER_GHOST));
    EXPECT_TRUE(shows(r.at(0.75, 15), theme::BORDER_GHOST));
    EXPECT_TRUE(shows(r.at(89.25, 15), theme::BORDER_GHOST));
    EXPECT_TRUE(clear(r.at(4, 15)));
    ghost.enter();
    EXPECT_TRUE(shows(ghost.draw().at(4, 15), theme::white(0.07)));
}

TEST(ButtonTest, RadiusSetAfterSetupIsDrawn) {
    auto alpha_near_corner = [](double radius) {
        auto b = std::make_shared<Button>(Rect{0, 0, 90, 30});
        b->setup("Join", {.style = ui::ButtonStyle::Primary});
        b->set_radius(radius);
        return render(*b, 2).at(2.2, 2.2).a;
    };
    EXPECT_GT(alpha_near_corner(theme::R_SMALL), 200);
    EXPECT_LT(alpha_near_corner(theme::R_BUTTON), 60);
}

TEST(IconButtonTest, IconCentredTintFollowsTheHoverAndAMissingSymbolStillWorks) {
    Stage<IconButton> s(28, 28);
    int clicks = 0;
    s.view->setup("arrow.clockwise", [&] { ++clicks; });
    ASSERT_TRUE(s.view->icon());
    EXPECT_EQ(s.view->icon()->frame(), (Rect{4.5, 4.5, 19, 19}));
    EXPECT_EQ(s.view->icon()->content_tint_color(), theme::TEXT_SECONDARY);
    s.enter();
    EXPECT_EQ(s.view->icon()->content_tint_color(), theme::white(1));
    EXPECT_EQ(Cursor::current(), CursorKind::PointingHand);
    s.leave();
    EXPECT_EQ(s.view->icon()->content_tint_color(), theme::TEXT_SECONDARY);

    Stage<IconButton> missing(28, 28);
    missing.view->setup("no.such.symbol", [&] { ++clicks; });
    EXPECT_FALSE(missing.view->icon());
    EXPECT_EQ(missing.view->subview_count(), 0u);
    missing.enter();
    EXPECT_TRUE(shows(missing.draw().at(14, 14), theme::white(0.09)));
    missing.click();
    EXPECT_EQ(clicks, 1);
}

TEST(TextLinkTest, AsLargeAsItsTextAndColouredUnderThePointer) {
    Stage<TextLink> s(0, 0);
    int clicks = 0;
    s.view->setup("Quit", [&] { ++clicks; });
    auto expected = label("Quit", 12)->frame().size();
    EXPECT_EQ(s.view->frame(), (Rect{10, 10, expected.width, expected.height}));
    EXPECT_EQ(s.view->title_field()->text_color(), theme::TEXT_LABEL);
    s.enter();
    EXPECT_EQ(s.view->title_field()->text_color(), theme::QUIT_HOVER);
    EXPECT_TRUE(clear(s.draw().at(0.5, 0.5)));  // no fill behind it
    s.click();
    EXPECT_EQ(clicks, 1);
    s.leave();
    EXPECT_EQ(s.view->title_field()->text_color(), theme::TEXT_LABEL);

    auto remove = std::make_shared<TextLink>(Rect{});
    remove->setup("Remove", {}, {.color = theme::TEXT_MUTED, .hover = theme::white(1), .size = 11});
    EXPECT_EQ(remove->base_color(), theme::TEXT_MUTED);
    EXPECT_EQ(remove->hover_text_color(), theme::white(1));
    EXPECT_EQ(remove->title_field()->font(), platform::Font::system(11));
}

TEST(SwitchTest, TrackAndKnobFollowClicksAndReportTheNewValue) {
    Stage<Switch> s(38, 22);
    std::vector<bool> told;
    s.view->setup(false, [&](bool on) { told.push_back(on); });
    auto off = s.draw();
    EXPECT_TRUE(shows(off.at(11, 11), theme::white(1)));  // knob at x 2..20
    EXPECT_TRUE(shows(off.at(33, 11), theme::white(0.14)));
    EXPECT_TRUE(clear(off.at(0.3, 0.3)));
    s.click();
    auto on = s.draw();
    EXPECT_TRUE(shows(on.at(27, 11), theme::white(1)));  // knob at x 18..36
    EXPECT_TRUE(shows(on.at(5, 11), theme::ACCENT));
    EXPECT_TRUE(shows(on.at(18.75, 11), theme::white(1)));  // left edge of the knob at 18
    EXPECT_TRUE(shows(on.at(17.25, 11), theme::ACCENT));
    s.click();
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_FALSE(s.view->hover_color());
    EXPECT_TRUE(s.view->has_hand());

    Stage<Switch> mute(38, 22);
    mute.view->setup(true);
    mute.click();
    EXPECT_FALSE(mute.view->is_on());
}

TEST(CheckboxTest, CheckedFillAndMarkUncheckedOutline) {
    Stage<Checkbox> s(17, 17);
    auto fresh = s.draw();  // never set up: checked, in ACCENT
    EXPECT_TRUE(s.view->is_on());
    EXPECT_TRUE(shows(fresh.at(13.5, 13.5), theme::ACCENT));
    EXPECT_TRUE(shows(fresh.at(5.85, 9.95), theme::ON_ACCENT, 40));  // on the short stroke
    EXPECT_TRUE(shows(fresh.at(9.7, 8.4), theme::ON_ACCENT, 40));    // on the long stroke

    std::vector<bool> told;
    s.view->setup(true, theme::hexc("#7FE0A8"), [&](bool on) { told.push_back(on); });
    EXPECT_TRUE(shows(s.draw().at(13.5, 13.5), theme::hexc("#7FE0A8")));
    s.click();
    EXPECT_EQ(told, (std::vector<bool>{false}));
    auto off = s.draw();
    EXPECT_TRUE(clear(off.at(8.5, 8.5)));
    EXPECT_TRUE(shows(off.at(8.5, 0.25), theme::white(0.22), 6));
    EXPECT_TRUE(shows(off.at(8.5, 1.25), theme::white(0.22), 6));
    EXPECT_TRUE(clear(off.at(8.5, 15.25)));  // the line is 1.5 wide around the 15.5 box
}

TEST(SwatchTest, SelectedDiscInsideARingWithAGap) {
    platform::Color pink = theme::hexc("#F28BA8");
    Stage<Swatch> s(20, 20);
    int picks = 0;
    s.view->setup(pink, true, [&] { ++picks; });
    auto r = s.draw();
    EXPECT_TRUE(shows(r.at(10, 10), pink));
    EXPECT_TRUE(shows(r.at(10, 3.75), pink));  // disc edge at 3
    EXPECT_TRUE(clear(r.at(10, 2.25)));        // the 1.5-point gap
    EXPECT_TRUE(shows(r.at(10, 0.75), pink));  // ring, outer edge at 0
    EXPECT_TRUE(shows(r.at(10, 19.25), pink));
    s.click();
    EXPECT_EQ(picks, 1);
    EXPECT_TRUE(s.view->is_selected());  // the rebuild decides, not the click

    Stage<Swatch> plain(20, 20);
    plain.view->setup(pink, false);
    auto p = plain.draw();
    EXPECT_TRUE(shows(p.at(10, 2.25), pink));
    EXPECT_TRUE(shows(p.at(10, 0.75), pink));
}

TEST(FieldBoxTest, InnerFieldPlacementAndFonts) {
    struct Case {
        double box_h, size, y, h;
    };
    for (Case c : {Case{36, 12, 9, 18}, Case{32, 13, 6.5, 19}}) {
        auto box = std::make_shared<FieldBox>(Rect{0, 0, 300, c.box_h});
        box->setup("Name", {.size = c.size});
        EXPECT_EQ(box->field->frame(), (Rect{12, c.y, 276, c.h}));
        EXPECT_EQ(box->radius(), theme::R_FIELD);
        EXPECT_EQ(box->field->font(), platform::Font::system(c.size));
    }
    auto box = std::make_shared<FieldBox>(Rect{0, 0, 300, 36});
    box->setup("https://…", {.monospaced = true, .radius = 8});
    EXPECT_EQ(box->field->font(), theme::mono(12));
    EXPECT_EQ(box->field->placeholder_string(), "https://…");
    EXPECT_EQ(box->field->text_color(), theme::TEXT_BODY);
    EXPECT_TRUE(box->field->uses_single_line_mode());
    EXPECT_TRUE(box->field->is_scrollable());
    EXPECT_FALSE(box->field->shows_focus_ring());
    EXPECT_EQ(box->radius(), 8);
}

TEST(FieldBoxTest, EditsReportTheWholeTextAndSetValueStaysQuiet) {
    Stage<FieldBox> s(250, 36);
    std::vector<std::string> told;
    s.view->setup("Name", {.on_change = [&](const std::string& t) { told.push_back(t); }});
    s.view->set_value("Team");
    EXPECT_EQ(s.view->value(), "Team");
    s.view->set_value(std::nullopt);
    EXPECT_EQ(s.view->value(), "");
    EXPECT_TRUE(told.empty());
    s.view->set_value("Team");
    s.click();
    EXPECT_TRUE(s.view->field->has_editor());
    s.win.type("s");
    EXPECT_EQ(told, (std::vector<std::string>{"Teams"}));
}

TEST(FieldBoxTest, OutlineShowsWhetherTheFieldIsBeingEdited) {
    Stage<FieldBox> s(250, 36);
    s.view->setup("Name");
    auto idle = s.draw();
    EXPECT_TRUE(shows(idle.at(100, 18), theme::BG_FIELD));
    EXPECT_TRUE(shows(idle.at(100, 0.75), over(theme::BORDER_FIELD, theme::BG_FIELD)));
    s.click();
    auto editing = s.draw();
    auto accent = over(theme::ACCENT.with_alpha(0.6), theme::BG_FIELD);
    EXPECT_TRUE(shows(editing.at(100, 0.25), accent));
    EXPECT_TRUE(shows(editing.at(100, 1.25), accent));  // 1.5 wide
    EXPECT_TRUE(shows(editing.at(100, 1.75), theme::BG_FIELD));
    s.win.click({290, 90});
    EXPECT_TRUE(shows(s.draw().at(100, 0.75), over(theme::BORDER_FIELD, theme::BG_FIELD)));
}

}  // namespace
