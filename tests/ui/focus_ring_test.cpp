#include <gtest/gtest.h>

#include "probe.h"
#include "ui/ui.h"

namespace quorvel::ui {

using platform::Key;
using platform::Rect;
using platform::headless::OffscreenWindow;
using platform::headless::render;
using quorvel::testing::clear;
using quorvel::testing::shows;

namespace {

// Controls at (20, 20) in a window of their own; probes are in the window's points.
struct Bench {
    std::shared_ptr<platform::View> root = std::make_shared<platform::View>(Rect{0, 0, 300, 120});
    OffscreenWindow win{root};
    template <class T>
    std::shared_ptr<T> put(Rect frame) {
        auto v = std::make_shared<T>(frame);
        root->add_subview(v);
        return v;
    }
    platform::headless::Rendering draw() { return render(*root, 2); }
    platform::KeyFocus& focus() { return win.router().key_focus(); }
};

}  // namespace

TEST(FocusRingTest, TwoPointsOfAccentShapedLikeTheControl) {
    // A primary button is filled with the accent: its ring stands 1 point outside it.
    {
        Bench b;
        auto button = b.put<Button>({20, 20, 100, 34});
        button->setup("Join", {.style = ButtonStyle::Primary, .on_click = [] {}});
        EXPECT_TRUE(clear(b.draw().at(70, 18.5)));
        b.focus().focus(button.get());
        auto shot = b.draw();
        EXPECT_TRUE(shows(shot.at(70, 17.5), theme::ACCENT));  // 1..3 points out
        EXPECT_TRUE(shows(shot.at(70, 18.5), theme::ACCENT));
        EXPECT_TRUE(clear(shot.at(70, 19.5)));  // the gap
        EXPECT_TRUE(clear(shot.at(70, 16.5)));
        EXPECT_TRUE(clear(shot.at(17.3, 17.3)));  // rounded at the corner
    }
    // A row has no fill at rest: its ring is its outer 2 points, at the row's radius.
    {
        Bench b;
        auto row = b.put<HoverView>({20, 20, 200, 38});
        row->configure({.on_click = [] {}});
        b.focus().focus(row.get());
        auto shot = b.draw();
        EXPECT_TRUE(shows(shot.at(120, 20.5), theme::ACCENT));
        EXPECT_TRUE(shows(shot.at(120, 21.5), theme::ACCENT));
        EXPECT_TRUE(clear(shot.at(120, 22.5)));
        EXPECT_TRUE(clear(shot.at(120, 19.5)));
        EXPECT_TRUE(clear(shot.at(20.3, 20.3)));
    }
    // A field box: around the box while its field has the focus.
    {
        Bench b;
        auto box = b.put<FieldBox>({20, 20, 200, 36});
        box->setup("Name");
        b.focus().focus(box->field.get());
        EXPECT_TRUE(box->field->has_editor());
        EXPECT_TRUE(shows(b.draw().at(120, 18.5), theme::ACCENT));
        b.focus().focus(nullptr);
        EXPECT_TRUE(clear(b.draw().at(120, 18.5)));
    }
}

TEST(FocusRingTest, OnlyEnabledControlsWithAnActionTakeTheFocus) {
    Bench b;
    auto off = b.put<Button>({20, 20, 100, 34});
    off->setup("Add", {.style = ButtonStyle::Primary, .on_click = [] {}, .enabled = false});
    auto plain = b.put<HoverView>({20, 60, 100, 34});
    plain->configure({.hover_color = NO_FILL});
    auto label = ui::label("Text", 12, {});
    b.root->add_subview(label);
    for (platform::View* v :
         std::initializer_list<platform::View*>{off.get(), plain.get(), label.get()}) {
        EXPECT_FALSE(v->accepts_key_focus());
        b.focus().focus(v);
        EXPECT_EQ(b.focus().focused(), nullptr);
    }
    EXPECT_TRUE(b.focus().tab_chain().empty());
}

TEST(FocusRingTest, KeysOfTheControls) {
    Bench b;
    int clicks = 0;
    auto button = b.put<Button>({20, 20, 60, 30});
    button->setup("Go", {.on_click = [&] { ++clicks; }});
    std::vector<bool> told;
    auto toggle = b.put<Switch>({100, 20, 38, 22});
    toggle->setup(false, [&](bool on) { told.push_back(on); });
    auto box = b.put<Checkbox>({160, 20, 17, 17});
    box->setup(true, theme::ACCENT);

    b.win.key(Key::Tab);
    EXPECT_EQ(b.focus().focused(), button.get());
    b.win.key(Key::Return);
    b.win.key(Key::Space);
    EXPECT_EQ(clicks, 2);
    b.win.key(Key::Tab);
    ASSERT_EQ(b.focus().focused(), toggle.get());
    b.win.key(Key::Left);  // already off
    b.win.key(Key::Right);
    b.win.key(Key::Right);  // already on
    b.win.key(Key::Space);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    b.win.key(Key::Tab);
    b.win.key(Key::Space);
    EXPECT_FALSE(box->is_on());
    b.win.key(Key::Tab);  // around to the first
    EXPECT_EQ(b.focus().focused(), button.get());
    b.win.key(Key::Tab, true);
    EXPECT_EQ(b.focus().focused(), box.get());
    // Escape is nobody's here: the window's owner goes back a step.
    EXPECT_FALSE(b.win.key(Key::Escape));
}

}  // namespace quorvel::ui
