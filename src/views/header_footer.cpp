/*
 * Builds the bars above and below the popover's content, each W wide and of fixed height. Their
 * controls are tied to the callbacks through bind_click and made inert where a callback is empty.
 * Only the sync text changes after building, by following the clock.
 */
#include "ui/ui.h"
#include "views/binding.h"
#include "views/parts.h"
#include "views/views.h"

namespace quorvel::views {

using platform::Rect;

Built build_header(const State& state, const Callbacks& callbacks) {
    auto header = std::make_shared<ui::FlippedView>(Rect{0, 0, W, 48});

    auto title = ui::label(
        "QUORVEL", 12,
        {.weight = theme::SEMIBOLD, .color = theme::TEXT_LABEL, .tracking = 0.72, .upper = true});
    title->set_frame_origin({PAD, 16});
    header->add_subview(title);

    auto version =
        ui::label("v" + state.version, 11, {.weight = theme::REGULAR, .color = theme::TEXT_FAINT});
    // Placed from the title's measured width, so the title must be built first.
    version->set_frame_origin({PAD + title->frame().width + 7, 17});
    header->add_subview(version);

    auto icon_button = [&](double x, const std::string& symbol, std::function<void()> on_click,
                           const char* name) {
        auto button = std::make_shared<ui::IconButton>(Rect{x, 10, 28, 28});
        // Must come before the move into setup, as make_inert depends on it further down.
        bool available = static_cast<bool>(on_click);
        button->setup(symbol, std::move(on_click));
        button->set_accessibility_name(name);
        if (!available) button->make_inert();
        header->add_subview(button);
    };
    icon_button(W - PAD - 28, "slider.horizontal.3", bind_click(callbacks.toggle_settings),
                "Settings");
    icon_button(W - PAD - 28 - 30, "arrow.clockwise", bind_click(callbacks.refresh), "Refresh");

    return {header, 48};
}

Built build_footer(const State& state, const Callbacks& callbacks) {
    auto footer = std::make_shared<ui::Card>(Rect{0, 0, W, 36});
    footer->configure({.fill = theme::BG_FOOTER, .radius = 0});

    // The follower below holds state by reference, so the State must outlive this label. The
    // resize function captures a plain pointer and so does not itself keep the label alive.
    auto sync = ui::label(state.synced_label(), 11,
                          {.weight = theme::REGULAR, .color = theme::TEXT_MUTED, .tabular = true});
    sync->set_frame_origin({PAD, 11});
    // Nothing stands by its width.
    follow_text(
        *sync, [&state] { return state.synced_label(); },
        [sync = sync.get()](platform::Size size) { sync->set_frame_size(size); });
    footer->add_subview(sync);

    auto quit = std::make_shared<ui::TextLink>();
    auto on_quit = bind_click(callbacks.quit);
    bool available = static_cast<bool>(on_quit);
    quit->setup("Quit", std::move(on_quit));
    if (!available) quit->make_inert();
    // Right-aligned by its own width, which is read only after setup has given it its text.
    quit->set_frame_origin({W - PAD - quit->frame().width, 9});
    footer->add_subview(quit);

    // Added last, so the line lies over the footer's fill along its top edge.
    footer->add_subview(ui::separator(W, 0, 0));
    return {footer, 36};
}

}  // namespace quorvel::views
