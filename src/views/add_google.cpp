// The add view's row for a Google account: sign in, then pick its calendars.
#include "google_auth/oauth.h"
#include "support/anchor.h"
#include "ui/ui.h"
#include "views/add_rows.h"
#include "views/binding.h"
#include "views/views.h"

// Draws the Google part of the add view: when the source is offered, a sign-in button, a note on
// the accounts it takes and an "or" divider, then the last sign-in error if there is one. Each
// piece is placed at place.y and moves it on by its own height plus a gap, so the next row starts
// below. The row leaves can_add and name_field as it found them.
QUORVEL_ANCHOR(add_google)

namespace quorvel::views {

namespace {

using platform::Rect;
using theme::white;

void build_google_row(AddPlace& place, const calendar_data::Source& source) {
    const double inner = place.inner;
    double& y = place.y;
    if (source.offered()) {
        auto sign_in = std::make_shared<ui::Button>(Rect{PAD, y, inner, 36});
        auto on_sign_in = bind_click(place.callbacks.sign_in);
        // Tested before the std::move below, since a moved-from std::function may be empty or not.
        bool available = static_cast<bool>(on_sign_in);
        sign_in->setup("Sign in with Google", {.style = ui::ButtonStyle::Primary,
                                               .on_click = std::move(on_sign_in),
                                               .enabled = available});
        place.body.add_subview(sign_in);
        y += 41;

        auto note = ui::label(google_auth::allowed_domain() + " accounts", 11,
                              {.weight = theme::REGULAR,
                               .color = white(0.34),
                               .width = inner,
                               .align = platform::TextAlignment::Center});
        note->set_frame_origin({PAD, y});
        place.body.add_subview(note);
        y += note->frame().height + 14;

        // The two rules and the 30-wide word between them fill the row: 179 + 30 + 179 = 388.
        const double rule = (inner - 30) / 2;  // 179
        place.body.add_subview(ui::separator(rule, PAD, y + 7));
        place.body.add_subview(ui::separator(rule, PAD + rule + 30, y + 7));
        auto word = ui::label("or", 11,
                              {.weight = theme::REGULAR,
                               .color = white(0.34),
                               .width = 30,
                               .align = platform::TextAlignment::Center});
        word->set_frame_origin({PAD + rule, y});
        place.body.add_subview(word);
        y += word->frame().height + 12;
    }

    // Outside the offered() block, so a stored error shows even while the button is not offered.
    const auto& error = place.state.sign_in_error;
    if (error && !error->empty()) {
        auto text = ui::wrapping_label(
            *error, 11.5,
            {.weight = theme::REGULAR, .color = theme::CLASH_TEXT, .width = inner, .max_lines = 3});
        text->set_frame_origin({PAD, y});
        place.body.add_subview(text);
        y += text->frame().height + 12;
    }
}

const AddRow row(std::string(calendars::GOOGLE_KIND), 10, build_google_row);

}  // namespace

}  // namespace quorvel::views
