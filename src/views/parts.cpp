/*
 * Draws the title bar that bodies share and keeps a label's text in step with the clock. Both
 * functions work on views the caller passes in and return nothing.
 */
#include "views/parts.h"

#include "ui/ui.h"
#include "views/binding.h"
#include "views/views.h"

namespace quorvel::views {

void title_bar(platform::View& body, const std::string& text, const Callbacks& callbacks) {
    auto back = std::make_shared<ui::IconButton>(platform::Rect{PAD - 4, 0, 26, 26});
    auto on_back = bind_click(callbacks.go_settings);
    // Read before the move below, after which on_back no longer tells whether there was an action.
    bool available = static_cast<bool>(on_back);
    back->setup("chevron.left", std::move(on_back), 13);
    back->set_accessibility_name("Back");
    if (!available) back->make_inert();
    body.add_subview(back);
    auto title = ui::label(text, 15, {.weight = theme::SEMIBOLD, .color = theme::hexc("#F2F3F5")});
    title->set_frame_origin({PAD + 26, (26 - title->frame().height) / 2});
    body.add_subview(title);
}

void follow_text(platform::TextField& label, std::function<std::string()> text,
                 std::function<void(platform::Size)> refit) {
    label.set_clock_follower([text = std::move(text), refit = std::move(refit)](View& v) {
        auto& field = static_cast<platform::TextField&>(v);
        std::string now = text();
        // The field's own string is the record of what was last shown, so an unchanged text
        // touches neither field nor layout.
        if (now == field.string_value()) return true;
        field.set_string_value(now);
        if (refit) {
            platform::Size fitted = field.fitted_size();
            if (fitted != field.frame().size()) refit(fitted);
        }
        return true;
    });
}

}  // namespace quorvel::views
