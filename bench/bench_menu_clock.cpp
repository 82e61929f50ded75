// The open menu on a day of 800 meetings (one every 108 s from midnight, 30 minutes each, as
// bench/idle_wakeups' popover row does it): a second of it, where the menu follows the clock
// in place and only the rectangles that changed are drawn again at scale 2, and, beside it,
// the rebuild and whole paint that a meeting starting or ending costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "calendar_data/merging.h"
#include "calendars/calendars.h"
#include "platform/headless/headless.h"
#include "platform/painter.h"
#include "platform/text.h"
#include "platform/view.h"
#include "support/clock.h"
#include "support/instant.h"
#include "ui/card.h"
#include "views/views.h"

namespace {

using namespace quorvel;
using namespace std::chrono;

struct Day {
    views::State state;
    views::Callbacks callbacks;
    support::TimePoint noon;

    Day()
        : state(calendars::CalendarList{calendars::CalendarEntry(
              support::ordered_json{{"id", "cal"},
                                    {"kind", calendars::ICS_KIND},
                                    {"name", "Work"},
                                    {"url", "https://example.com/work.ics"}})}) {
        support::TimePoint midnight = support::from_local(support::local_date(support::now()));
        noon = midnight + hours(12) + seconds(20);
        for (int i = 0; i < 800; ++i) {
            calendar_data::Event e;
            e.id = "cal:m" + std::to_string(i);
            e.summary = "Meeting " + std::to_string(i);
            e.calendar_id = "cal";
            e.calendar_name = "Work";
            e.start = support::local_instant(midnight + seconds(i * 108));
            e.end = support::local_instant(e.start.utc + minutes(30));
            state.events.push_back(e);
        }
        support::fix_clock(noon);
        calendar_data::restamp(state.events);
        if (views::menu_stays_until(state) <= noon + seconds(50))
            throw std::logic_error("a meeting starts or ends within the measured span");
        state.last_synced = support::to_seconds(noon);
    }
    ~Day() { support::reset_clock(); }

    // The popover's root: the menu's body in the content card.
    std::shared_ptr<ui::Card> build() {
        auto root = std::make_shared<ui::Card>(platform::Rect{0, 0, theme::WIDTH, 200});
        root->configure({.fill = theme::BG_POPOVER, .radius = 0});
        views::Built body = views::build_menu(state, callbacks);
        root->set_frame_size({theme::WIDTH, body.height});
        root->add_subview(body.view);
        return root;
    }
};

void BM_MenuFollowsTheClockAndRepaintsWhatChanged(benchmark::State& bench) {
    Day day;
    auto root = day.build();
    platform::headless::OffscreenWindow window(root);
    platform::headless::Rendering kept = window.render(2);
    int second = 0;
    for (auto _ : bench) {
        // Within a span that no meeting starts or ends in, as the built menu holds there.
        second = (second + 1) % 50;
        support::fix_clock(day.noon + seconds(second));
        benchmark::DoNotOptimize(root->follow_clock());
        window.repaint(kept);
    }
}
BENCHMARK(BM_MenuFollowsTheClockAndRepaintsWhatChanged)->Unit(benchmark::kMicrosecond);

void BM_MenuRebuiltAndPaintedWhole(benchmark::State& bench) {
    Day day;
    for (auto _ : bench) {
        auto root = day.build();
        auto r = platform::headless::render(*root, 2);
        benchmark::DoNotOptimize(r.at_px(0, 0));
    }
}
BENCHMARK(BM_MenuRebuiltAndPaintedWhole)->Unit(benchmark::kMicrosecond);

// A countdown as the app draws it every second: a text not drawn before, differing from the
// last only in its digits (seconds of a whole day, so that none repeats), at scale 2.
class Countdown : public platform::View {
  public:
    Countdown() : View(platform::Rect{0, 0, 120, 18}) {}
    std::string text;
    void drawRect(platform::Painter& p, platform::Rect) override {
        platform::draw_text(p, text, {platform::Font::monospaced_digit(12), {1, 1, 1, 1}},
                            {0, 0, 120, 18});
    }
};

void BM_ANewCountdownDrawn(benchmark::State& bench) {
    Countdown view;
    int second = 0;
    for (auto _ : bench) {
        second = (second + 1) % 86400;
        view.text = "in " + std::to_string(second / 60) + "m " + std::to_string(second % 60 / 10) +
                    std::to_string(second % 10) + "s";
        auto r = platform::headless::render(view, 2);
        benchmark::DoNotOptimize(r.at_px(0, 0));
    }
}
BENCHMARK(BM_ANewCountdownDrawn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
