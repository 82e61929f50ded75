// Building and painting a tree the size of a full menu view (two cards and a dozen rows)
// at scale 2: the popover rebuilds it once a second while it is shown.
#include <benchmark/benchmark.h>

#include "platform/headless/headless.h"
#include "ui/ui.h"

namespace {

using namespace quorvel;
using namespace quorvel::ui;
using platform::Rect;

// Returns a new tree on each call, with fixed texts and positions, so that runs compare like with
// like. Child origins count from the parent's corner, which is why both cards use the same ones;
// `y` is the running top edge in the root.
std::shared_ptr<Card> build_menu_sized_tree() {
    auto root = std::make_shared<Card>(Rect{0, 0, theme::WIDTH, 760});
    root->configure({.fill = theme::BG_POPOVER, .radius = 0});
    double y = 12;
    for (int c = 0; c < 2; ++c) {
        // The two cards are styled differently on purpose of coverage: the first has a flat fill,
        // border and accent, the second a gradient, so a paint goes through both.
        auto card = std::make_shared<Card>(Rect{10, y, 400, 120});
        if (c == 0)
            card->configure({.fill = theme::CARD_NOW,
                             .border = theme::NOW_BORDER,
                             .radius = theme::R_HERO,
                             .accent = theme::LIVE_DOT});
        else
            card->configure({.gradient = std::pair{theme::CARD_TOP, theme::CARD_BOTTOM},
                             .radius = theme::R_HERO});
        auto kicker = label(
            c == 0 ? "Happening now" : "Up next", 10.5,
            {.weight = theme::SEMIBOLD, .color = theme::LIVE_DOT, .tracking = 0.7, .upper = true});
        kicker->set_frame_origin({16, 14});
        card->add_subview(kicker);
        auto title =
            wrapping_label("Quarterly planning with the design and product groups", 19,
                           {.weight = theme::SEMIBOLD, .color = theme::TEXT_PRIMARY, .width = 240});
        title->set_frame_origin({16, 32});
        card->add_subview(title);
        auto count = label("4m 59s", 26,
                           {.weight = theme::SEMIBOLD,
                            .color = theme::TEXT_PRIMARY,
                            .width = 130,
                            .tabular = true,
                            .align = platform::TextAlignment::Right});
        // Right-aligned in a box that ends at 254 + 130 = 384, the same right edge as the Join
        // button's 300 + 84.
        count->set_frame_origin({254, 14});
        card->add_subview(count);
        auto join = std::make_shared<Button>(Rect{300, 80, 84, 28});
        join->setup("Join", {.style = ButtonStyle::Primary});
        card->add_subview(join);
        root->add_subview(card);
        // The card's height of 120 and a gap of 10: the cards start at 12 and 142, and the header
        // follows at 272.
        y += 130;
    }
    auto header = section_header("Today");
    header->set_frame_origin({16, y});
    root->add_subview(header);
    y += 22;
    for (int i = 0; i < 12; ++i) {
        auto row = std::make_shared<HoverView>(Rect{10, y, 400, 38});
        row->configure({.hand = true});
        // Centred by hand in the row's height of 38: 15.5 + 7 / 2 = 19.
        row->add_subview(std::make_shared<Dot>(Rect{14, 15.5, 7, 7}, theme::ACCENT));
        auto time = label(
            "09:05", 13,
            {.weight = theme::MEDIUM, .color = theme::white(0.52), .width = 44, .tabular = true});
        // The label's height comes from its text and font, so it is centred only once built: a
        // height of 16 would give a y of 11.
        time->set_frame_origin({28, (38 - time->frame().height) / 2});
        row->add_subview(time);
        auto name = label("Weekly sync with a rather long meeting title", 13, {.width = 220});
        name->set_frame_origin({80, (38 - name->frame().height) / 2});
        row->add_subview(name);
        // Rows 1, 5 and 9 get a badge: row 1 says "now" with the flag set, the other two say
        // "clash" without it.
        if (i % 4 == 1) {
            auto badge = std::make_shared<Badge>(i == 1 ? "now" : "clash", i == 1);
            badge->set_frame_origin({300, 11});
            row->add_subview(badge);
        }
        auto right = label("in 1h 05m", 12,
                           {.color = theme::white(0.36),
                            .tabular = true,
                            .align = platform::TextAlignment::Right});
        // No width is given to this label, so its origin is worked back from a right edge at 369:
        // a width of 60 would start at 309.
        right->set_frame_origin({369 - right->frame().width, (38 - right->frame().height) / 2});
        row->add_subview(right);
        root->add_subview(row);
        y += 39;
    }
    root->add_subview(separator(theme::WIDTH, 0, y + 8));
    return root;
}

void BM_BuildMenuSizedTree(benchmark::State& state) {
    // The returned pointer is dropped within the iteration, so releasing the tree is timed along
    // with building it.
    for (auto _ : state) benchmark::DoNotOptimize(build_menu_sized_tree());
}
BENCHMARK(BM_BuildMenuSizedTree)->Unit(benchmark::kMillisecond);

void BM_BuildAndPaintAtScale2(benchmark::State& state) {
    for (auto _ : state) {
        auto tree = build_menu_sized_tree();
        auto r = platform::headless::render(*tree, 2);
        // Reading one pixel gives the optimiser a use of the rendering, so the paint is not
        // discarded as unused.
        benchmark::DoNotOptimize(r.at_px(0, 0));
    }
}
BENCHMARK(BM_BuildAndPaintAtScale2)->Unit(benchmark::kMillisecond);

void BM_BuildAndPaintAtScale1(benchmark::State& state) {
    for (auto _ : state) {
        auto tree = build_menu_sized_tree();
        // Only this scale differs from BM_BuildAndPaintAtScale2, so the gap between the two times
        // comes from painting.
        auto r = platform::headless::render(*tree, 1);
        benchmark::DoNotOptimize(r.at_px(0, 0));
    }
}
BENCHMARK(BM_BuildAndPaintAtScale1)->Unit(benchmark::kMillisecond);

// The paint alone, of a tree built once: what a repaint without a rebuild costs.
void BM_PaintAtScale(benchmark::State& state) {
    // Built before the loop and so left out of the time; every iteration paints this same tree.
    auto tree = build_menu_sized_tree();
    double scale = static_cast<double>(state.range(0));
    for (auto _ : state) {
        auto r = platform::headless::render(*tree, scale);
        benchmark::DoNotOptimize(r.at_px(0, 0));
    }
}
BENCHMARK(BM_PaintAtScale)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
