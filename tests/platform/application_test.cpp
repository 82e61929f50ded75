/*
 * Drives the headless platform in two ways. The fixture tests own an application whose posted
 * functions and timers run only when run_pending(), advance() or run() is called, with the clock
 * fixed so that time moves on request. The backend tests install the process-wide backend, make a
 * status item or popover through the platform interface, and act on the same object through its
 * headless side. They uninstall the backend at the end, as it is shared state that would otherwise
 * reach the next test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/backend.h"
#include "platform/headless/headless.h"

using namespace quorvel;
using namespace quorvel::platform;
using headless::HeadlessApplication;

namespace {

class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override { support::fix_clock(support::from_seconds(1'700'000'000)); }
    void TearDown() override { support::reset_clock(); }
    HeadlessApplication app;
};

TEST_F(ApplicationTest, QueueRunsInOrderAndPostsFromTheMainThreadRunAfterTheCurrentFunction) {
    std::vector<std::string> seen;
    app.post([&] {
        seen.push_back("a");
        app.post([&] { seen.push_back("c"); });
        seen.push_back("a-end");  // the inner post did not run inside post()
    });
    app.post([&] { seen.push_back("b"); });
    EXPECT_TRUE(seen.empty());
    // The count takes in the function posted while the queue was running: two outer posts and the
    // inner one make 3.
    EXPECT_EQ(app.run_pending(), 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a-end", "b", "c"}));
}

TEST_F(ApplicationTest, PostsFromOtherThreadsRunOnTheMainThreadInTheirOrder) {
    std::vector<int> seen;
    std::atomic<bool> all_main{true};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            app.post([&, i] {
                if (!app.is_main_thread()) all_main = false;
                seen.push_back(i);
            });
    });
    // Joining first means all 100 posts are queued before the queue is run once; otherwise the run
    // could end with some still to come.
    worker.join();
    app.run_pending();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(all_main);
}

TEST_F(ApplicationTest, AFailingFunctionDoesNotStopTheQueue) {
    int ran = 0;
    app.post([] { throw std::runtime_error("boom"); });
    app.post([&] { ++ran; });
    app.run_pending();
    EXPECT_EQ(ran, 1);
}

TEST_F(ApplicationTest, RepeatingTimerFiresOncePerIntervalUntilInvalidated) {
    int fired = 0;
    auto timer = app.schedule_timer(1.0, true, [&] { ++fired; });
    app.advance(0.5);
    EXPECT_EQ(fired, 0);
    // 0.5 + 2.6 = 3.1 passes the deadlines at 1, 2 and 3, so one call must fire three times.
    // Stopping between deadlines keeps rounding out of the count.
    app.advance(2.6);  // to 3.1 s
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(timer->is_valid());
    timer->invalidate();
    app.advance(5);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(app.live_timers(), 0u);
}

TEST_F(ApplicationTest, TimersSeeTheClockAtTheirOwnMomentAndOneShotsEnd) {
    std::vector<double> at;
    double start = support::now_seconds();
    app.schedule_timer(1.0, true, [&] { at.push_back(support::now_seconds() - start); });
    // The minus sign marks the one-shot's entries in the shared vector. Had the clock jumped
    // straight to 2.0, every entry would read 2.0 in size.
    auto once =
        app.schedule_timer(1.5, false, [&] { at.push_back(-(support::now_seconds() - start)); });
    app.advance(2.0);
    EXPECT_EQ(at, (std::vector<double>{1.0, -1.5, 2.0}));
    EXPECT_FALSE(once->is_valid());
}

TEST_F(ApplicationTest, RunEndsWhenAWorkerPostsTerminate) {
    support::reset_clock();
    // The worker may post before run() has started or while it waits; both must end the loop, and
    // a lost post would hang the test.
    std::thread worker([&] { app.post([&] { app.terminate(); }); });
    app.run();
    worker.join();
    EXPECT_TRUE(app.terminated());
}

TEST(BackendTest, HeadlessStatusItemRemembersWhatItWasGiven) {
    auto& b = headless::install();
    EXPECT_TRUE(has_backend());
    EXPECT_STREQ(backend().name(), "headless");
    EXPECT_EQ(current_application(), &b.application());
    auto item = backend().make_status_item();
    int clicks = 0, changes = 0;
    item->set_action([&] { ++clicks; });
    b.status_items().back()->set_on_change([&] { ++changes; });

    item->set_attributed_title("  ● Design review · 4m 59s", Color{1, 0.76, 0.3, 1});
    EXPECT_EQ(item->title(), "  ● Design review · 4m 59s");
    ASSERT_TRUE(item->title_color());
    EXPECT_EQ(*item->title_color(), (Color{1, 0.76, 0.3, 1}));
    // A plain title also drops the colour that the attributed one set.
    item->set_title("");
    EXPECT_EQ(item->title(), "");
    EXPECT_FALSE(item->title_color());

    auto img = Image::symbol("plus", 18);
    ASSERT_TRUE(img);
    img->set_size({StatusItem::IMAGE_POINTS, StatusItem::IMAGE_POINTS});
    item->set_image(img);
    ASSERT_TRUE(item->image());
    EXPECT_EQ(item->image()->size(), (Size{18, 18}));
    // The three are the attributed title, the plain title and the image. The action was set before
    // the observer, and the image was resized before the item had it.
    EXPECT_EQ(changes, 3);

    b.status_items().back()->click();
    EXPECT_EQ(clicks, 1);
    uninstall_backend();
    EXPECT_FALSE(has_backend());
    EXPECT_THROW(backend(), std::logic_error);
}

TEST(BackendTest, TransientPopoverClosesOnAClickOutsideAndSaysSo) {
    auto& b = headless::install();
    auto item = backend().make_status_item();
    auto pop = backend().make_popover();
    auto content = std::make_shared<View>(Rect{0, 0, 420, 200});
    pop->set_content_view(content);
    pop->set_transient(true);
    int closed = 0;
    pop->set_on_close([&] { ++closed; });
    pop->show_relative_to(*item);
    // Resizing while shown must reach the content view, which began 200 points high.
    pop->set_content_size({420, 310});
    EXPECT_TRUE(pop->is_shown());
    EXPECT_EQ(content->frame().size(), (Size{420, 310}));
    auto hp = b.last_popover();
    ASSERT_TRUE(hp);
    EXPECT_EQ(hp->window().root(), content.get());
    hp->click_outside();
    EXPECT_FALSE(pop->is_shown());
    EXPECT_EQ(closed, 1);
    pop->close();  // already closed: no second report
    EXPECT_EQ(closed, 1);
    uninstall_backend();
}

}  // namespace
