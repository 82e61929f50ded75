/*
 * Drives view trees, text fields, scroll views and the cursor stack off screen and checks what
 * they report back. Where input matters, a test builds a tree, hands its root to an
 * OffscreenWindow and sends moves, clicks, scrolls or text; the window passes them to the views,
 * and Probe views log what arrives. The other tests call the views directly. ScrollTest also
 * installs the headless backend and fixes the clock, so that it can advance time by hand, and
 * undoes both after each test. The cursor stack is static state, so tests reset it before relying
 * on it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/cursor.h"
#include "platform/headless/headless.h"
#include "platform/scroll_view.h"
#include "platform/text_field.h"

using namespace quorvel;
using namespace quorvel::platform;
using headless::OffscreenWindow;

namespace {

// Records what the platform tells it.
class Probe : public View {
  public:
    using View::View;
    void mouseEntered() override { log.push_back("enter"); }
    void mouseExited() override { log.push_back("exit"); }
    void mouseUp(const MouseEvent& e) override {
        log.push_back("up");
        // The location arrives in this view's own coordinates, so a test can check the conversion
        // as well as the delivery.
        last = e.location;
    }
    std::vector<std::string> log;
    Point last;
};

// Hover tracking is on unless a test turns it off; an untracked probe should keep an empty log
// even with the pointer over it.
std::shared_ptr<Probe> probe(Rect r, bool tracks = true) {
    auto p = std::make_shared<Probe>(r);
    p->set_tracks_hover(tracks);
    return p;
}

TEST(ViewTest, TreeEditsAndPositionsInTheRoot) {
    auto root = std::make_shared<View>(Rect{50, 50, 400, 300});
    auto mid = std::make_shared<View>(Rect{10, 20, 200, 200});
    auto leaf = std::make_shared<View>(Rect{5, 6, 30, 30});
    root->add_subview(mid);
    mid->add_subview(leaf);
    // The leaf's position adds up the origins below the root, 10 + 5 and 20 + 6; the root's own
    // origin of 50, 50 is not part of it.
    EXPECT_EQ(leaf->frame_in_root(), (Rect{15, 26, 30, 30}));
    EXPECT_EQ(leaf->root(), root.get());
    // hitTest takes a point in the coordinates the root's frame is given in, so 50 is added to
    // each side here. Inside the root the point is 20, 30, within the leaf's 15..45 by 26..56.
    EXPECT_EQ(root->hitTest({50 + 20, 50 + 30}), leaf.get());
    EXPECT_EQ(root->hitTest({50 + 100, 50 + 100}), mid.get());
    EXPECT_EQ(root->hitTest({49, 49}), nullptr);
    leaf->set_hidden(true);
    // A hidden view lets the hit fall to what lies behind it, here its parent.
    EXPECT_EQ(root->hitTest({50 + 20, 50 + 30}), mid.get());

    // Moving a view to another parent takes it out of the first.
    root->add_subview(leaf);
    EXPECT_EQ(mid->subview_count(), 0u);
    EXPECT_EQ(leaf->superview(), root.get());
    for (auto& v : root->subviews()) v->remove_from_superview();
    EXPECT_EQ(root->subview_count(), 0u);
    EXPECT_EQ(leaf->superview(), nullptr);
}

TEST(ViewTest, HoverReachesEveryTrackingViewUnderThePointerAndOnlyThose) {
    auto root = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto row = probe({0, 0, 200, 50});
    auto button = probe({150, 10, 40, 30});
    auto plain = probe({0, 60, 200, 40}, false);
    row->add_subview(button);
    root->add_subview(row);
    root->add_subview(plain);
    OffscreenWindow win(root);

    win.move({20, 20});
    EXPECT_EQ(row->log, (std::vector<std::string>{"enter"}));
    EXPECT_TRUE(button->log.empty());
    win.move({160, 20});  // inside the button, still inside the row
    EXPECT_EQ(row->log, (std::vector<std::string>{"enter"}));
    EXPECT_EQ(button->log, (std::vector<std::string>{"enter"}));
    // This point lies in the untracked view: both tracked probes are left, and the view now under
    // the pointer logs nothing.
    win.move({100, 80});
    EXPECT_EQ(row->log, (std::vector<std::string>{"enter", "exit"}));
    EXPECT_EQ(button->log, (std::vector<std::string>{"enter", "exit"}));
    EXPECT_TRUE(plain->log.empty());
    win.move({20, 20});
    win.leave();
    EXPECT_EQ(row->log.back(), "exit");

    win.router().set_active(false);  // not the key window: no hover at all
    win.move({20, 20});
    // The last entry is still the exit from leave(); a hover in the inactive window would have
    // added an enter after it.
    EXPECT_EQ(row->log.back(), "exit");
}

TEST(ViewTest, ReleaseGoesToThePressedViewAndLabelsPassClicksUp) {
    auto root = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto button = probe({100, 10, 80, 30});
    auto caption = std::make_shared<TextField>(Rect{10, 5, 60, 20});
    caption->set_editable(false);
    caption->set_string_value("Join");
    button->add_subview(caption);
    root->add_subview(button);
    OffscreenWindow win(root);

    // The caption covers 110..170 by 15..35 in the root, so it is hit first. Being no editable
    // field it leaves the click to the button, whose origin of 100, 10 turns 115, 20 into 15, 10.
    win.click({115, 20});  // on the caption
    EXPECT_EQ(button->log.back(), "up");
    EXPECT_EQ(button->last, (Point{15, 10}));  // in the button's own coordinates
    win.press({150, 20});
    win.release({5, 5});  // released outside: still the pressed view's release
    // One release from the click and one from the press that ended outside.
    EXPECT_EQ(std::count(button->log.begin(), button->log.end(), "up"), 2);
}

TEST(ViewTest, ARebuildUnderAStillPointerLetsRemovedViewsLeaveAndNewOnesEnter) {
    auto root = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto old_row = probe({0, 0, 200, 50});
    root->add_subview(old_row);
    OffscreenWindow win(root);
    win.move({10, 10});
    Cursor::reset();
    auto new_row = probe({0, 0, 200, 50});
    // No pointer event follows the move above, so the exit and the enter below can come only from
    // the change of the tree. The test's own pointer keeps the old row alive to have its log read.
    root->remove_all_subviews();
    root->add_subview(new_row);
    EXPECT_EQ(old_row->log, (std::vector<std::string>{"enter", "exit"}));
    EXPECT_EQ(new_row->log, (std::vector<std::string>{"enter"}));
}

// The clock's walk reaches every follower in the tree, including those added below a subtree
// later or moved from elsewhere, none that left it, and stops at one that did not fit.
TEST(ViewTest, FollowingTheClockReachesTheFollowersOfTheTreeOnly) {
    std::vector<std::string> called;
    std::string misfit;
    auto follower = [&](std::string name) {
        auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
        // The name is captured by value because the parameter is gone when the clock walk calls
        // this. The misfit is captured by reference, so assigning it later changes the answer of
        // followers already in the tree.
        v->set_clock_follower([&called, &misfit, name](View&) {
            called.push_back(name);
            return name != misfit;
        });
        return v;
    };
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto list = std::make_shared<View>(Rect{0, 0, 100, 100});
    root->add_subview(list);
    // Plain rows without a follower: the walk has to get past them to the followers beside them.
    for (int i = 0; i < 5; ++i)
        list->add_subview(std::make_shared<View>(Rect{0, i * 10.0, 100, 10}));
    auto row = std::make_shared<View>(Rect{0, 50, 100, 10});
    list->add_subview(row);
    row->add_subview(follower("late"));  // below a row already in the tree
    auto detached = std::make_shared<View>(Rect{});
    detached->add_subview(follower("moved"));
    root->add_subview(detached);  // a built subtree joins
    auto gone = follower("gone");
    root->add_subview(gone);
    gone->remove_from_superview();
    auto elsewhere = std::make_shared<View>(Rect{});
    auto travelling = follower("travelling");
    elsewhere->add_subview(travelling);
    list->add_subview(travelling);  // moved out of another tree

    EXPECT_TRUE(root->follow_clock());
    // Sorted because the test fixes who is called, not in which order.
    std::sort(called.begin(), called.end());
    EXPECT_EQ(called, (std::vector<std::string>{"late", "moved", "travelling"}));
    called.clear();
    // Its only follower has moved away, and a tree with nothing to call still counts as a success.
    EXPECT_TRUE(elsewhere->follow_clock());
    EXPECT_TRUE(called.empty());

    misfit = "late";
    // The failure shows from every ancestor of the misfit, root and list alike, while the detached
    // subtree holds only "moved" and still succeeds.
    EXPECT_FALSE(root->follow_clock());
    EXPECT_FALSE(list->follow_clock());
    EXPECT_TRUE(detached->follow_clock());
}

TEST(TextFieldTest, TypingReportsEachEditButSettingTheTextDoesNot) {
    auto root = std::make_shared<View>(Rect{0, 0, 300, 100});
    auto field = std::make_shared<TextField>(Rect{10, 10, 200, 20});
    std::vector<std::string> changes;
    field->set_on_text_change([&](const std::string& t) { changes.push_back(t); });
    root->add_subview(field);
    OffscreenWindow win(root);

    field->set_string_value("draft");
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(field->has_editor());
    win.type("x");  // nothing focused: goes nowhere
    EXPECT_EQ(field->string_value(), "draft");

    win.click({50, 20});
    EXPECT_TRUE(field->has_editor());
    win.type("é");
    win.type("!");
    win.backspace();
    // Each entry is the whole text after one edit, not the typed piece. The typing goes on after
    // "draft", and "é" is one change although it takes two bytes in UTF-8.
    EXPECT_EQ(changes, (std::vector<std::string>{"drafté", "drafté!", "drafté"}));
    win.click({250, 80});  // elsewhere: the editor goes away
    EXPECT_FALSE(field->has_editor());
}

TEST(TextFieldTest, SizeToFitTakesTheTextSizeAndWrappingMeasuresLines) {
    TextField f(Rect{0, 0, 100, 19});
    f.set_font(Font::system(13));
    f.set_string_value("Design review");
    f.size_to_fit();
    // Taken before the longer text is set, as the height of a single line to compare with.
    Size one = f.frame().size();
    EXPECT_NEAR(one.width, measure_line("Design review", {Font::system(13)}).width, 1e-9);
    f.set_string_value("Design review and the long planning talk after it");
    f.set_wraps(true);
    // More than 2.5 line heights means that the text broke into at least three lines at a width of
    // 120.
    EXPECT_GT(f.cell_size_for_bounds({0, 0, 120, 10000}).height, 2.5 * one.height);
}

class ScrollTest : public ::testing::Test {
  protected:
    void SetUp() override {
        support::fix_clock(support::from_seconds(1'700'000'000));
        backend = &headless::install();
        scroll = std::make_shared<ScrollView>(Rect{10, 10, 100, 100});
        doc = std::make_shared<View>(Rect{0, 0, 100, 400});
        // The row stands at 200..238 in a document of 400, seen through a view 100 high, so it
        // starts out of sight and the offset can run from 0 to 300.
        row = probe({0, 200, 100, 38});
        doc->add_subview(row);
        scroll->set_document_view(doc);
        scroll->set_has_vertical_scroller(true);
        scroll->set_autohides_scrollers(true);
        root = std::make_shared<View>(Rect{0, 0, 200, 200});
        root->add_subview(scroll);
    }
    void TearDown() override {
        // The backend and the clock are shared by the whole process; left in place they would
        // reach into the next test.
        uninstall_backend();
        support::reset_clock();
    }
    headless::HeadlessBackend* backend = nullptr;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<View> doc, root;
    std::shared_ptr<Probe> row;
};

TEST_F(ScrollTest, ScrollToPointStaysWithinTheDocumentAndMovesHitTesting) {
    scroll->scroll_to_point({0, 1000});
    // 1000 is cut to 400 - 100 = 300, where the document's end meets the bottom of the view.
    EXPECT_EQ(scroll->content_offset().y, 300);
    scroll->scroll_to_point({0, -5});
    EXPECT_EQ(scroll->content_offset().y, 0);
    scroll->scroll_to_point({0, 190});  // the row now stands 10 points below the top
    // 10 for the scroll view's origin, plus 200 for the row, minus the offset of 190 gives 20.
    EXPECT_EQ(row->frame_in_root(), (Rect{10, 20, 100, 38}));
    EXPECT_EQ(root->hitTest({50, 30}), row.get());
    // Below the scroll view the document goes on, out of sight: the root is hit, not the row.
    scroll->scroll_to_point({0, 100});
    EXPECT_EQ(row->frame_in_root().y, 110);
    // The row's frame is 110..148 and contains 115, but the scroll view ends at 110 and clips the
    // hit.
    EXPECT_EQ(root->hitTest({50, 115}), root.get());
}

TEST_F(ScrollTest, WheelScrollsAndTheScrollerShowsUntilIdle) {
    OffscreenWindow win(root);
    EXPECT_FALSE(scroll->is_scroller_visible());
    win.scroll({50, 50}, 120);
    EXPECT_EQ(scroll->content_offset().y, 120);
    EXPECT_TRUE(scroll->is_scroller_visible());
    auto knob = scroll->knob_rect();
    EXPECT_GT(knob.y, 2);
    // A quarter of the document is visible, so the knob takes a quarter of 96, which is 24.
    EXPECT_NEAR(knob.height, 96.0 * 100 / 400, 1e-9);
    backend->application().advance(ScrollView::SCROLLER_LINGER + 0.1);
    EXPECT_FALSE(scroll->is_scroller_visible());
    scroll->set_autohides_scrollers(false);
    // With autohiding off the scroller shows at once, without another scroll.
    EXPECT_TRUE(scroll->is_scroller_visible());
    // The row moved under the still pointer: hover follows.
    win.move({50, 100});
    // With the offset at 120 the row stands at 90..128 in the root, so the move enters it.
    // Scrolling 20 more takes it to 70..108, which still holds 100: one enter, and no exit.
    win.scroll({50, 100}, 200 - 120 - 60);  // row now at 60..98 in the scroll view
    EXPECT_EQ(row->log, (std::vector<std::string>{"enter"}));
}

TEST(CursorTest, StackShowsTheTopAndAnEmptyPopIsHarmless) {
    Cursor::reset();
    std::vector<CursorKind> seen;
    Cursor::set_observer([&](CursorKind k) { seen.push_back(k); });
    Cursor::pop();
    EXPECT_EQ(Cursor::current(), CursorKind::Arrow);
    Cursor::pointing_hand().push();
    Cursor::i_beam().push();
    EXPECT_EQ(Cursor::current(), CursorKind::IBeam);
    Cursor::pop();
    EXPECT_EQ(Cursor::current(), CursorKind::PointingHand);
    Cursor::pop();
    EXPECT_EQ(Cursor::depth(), 0u);
    // Four entries for five calls: the pop on the empty stack changed nothing and was not
    // reported. The last pop reports the arrow, which is what an empty stack shows.
    EXPECT_EQ(seen, (std::vector<CursorKind>{CursorKind::PointingHand, CursorKind::IBeam,
                                             CursorKind::PointingHand, CursorKind::Arrow}));
    // The observer is static and refers to the local vector, so it has to go before the test
    // returns.
    Cursor::set_observer(nullptr);
}

}  // namespace
