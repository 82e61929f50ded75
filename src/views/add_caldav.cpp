// The add view's row for a CalDAV account: its server, user name and password, then the
// picker of its calendars.
#include "support/anchor.h"
#include "ui/ui.h"
#include "views/add_rows.h"
#include "views/binding.h"
#include "views/views.h"

QUORVEL_ANCHOR(add_caldav)

namespace quorvel::views {

namespace {

using platform::Rect;
using theme::white;

std::string drafted(const State& state, const std::string& key) {
    auto it = state.caldav_draft.find(key);
    return it == state.caldav_draft.end() ? std::string() : it->second;
}

// A field whose every edit goes to draft_caldav under `key`.
std::shared_ptr<ui::FieldBox> field(AddPlace& place, const std::string& key, Rect frame,
                                    const std::string& placeholder, bool monospaced, bool secure) {
    std::function<void(const std::string&)> on_change;
    if (const auto& draft = place.callbacks.draft_caldav)
        on_change = [draft, key](const std::string& text) {
            // A local copy keeps the function alive should the call replace this field and destroy
            // the closure that is running.
            auto call = draft;
            call(key, text);
        };
    auto box = std::make_shared<ui::FieldBox>(frame);
    box->setup(placeholder, {.monospaced = monospaced,
                             .size = monospaced ? 12.0 : 13.0,
                             .on_change = std::move(on_change),
                             .secure = secure});
    // Puts back what was typed earlier, so a rebuilt form keeps its text; an empty draft leaves
    // the field as set up.
    if (std::string text = drafted(place.state, key); !text.empty()) box->set_value(text);
    place.body.add_subview(box);
    return box;
}

// Leaves place.can_add and place.name_field alone: this row goes on through its own Connect
// button, not through the form's Add.
void build_caldav_row(AddPlace& place, const calendar_data::Source&) {
    const State& state = place.state;
    const double inner = place.inner;
    // A reference, so each step moves place.y itself and whatever is drawn next starts below this
    // row.
    double& y = place.y;
    y += 16;

    auto title = ui::label("CalDAV account", 12, {.weight = theme::MEDIUM, .color = white(0.5)});
    title->set_frame_origin({PAD, y});
    place.body.add_subview(title);
    y += title->frame().height + 7;

    field(place, "server", {PAD, y, inner, 36}, "https://cloud.example.com", true, false);
    y += 36 + 8;
    // Two fields with a gap of 8 fill the row: for an inner width of 388 each is 190 wide, and the
    // second starts at PAD + 198.
    const double half = (inner - 8) / 2;
    field(place, "user", {PAD, y, half, 36}, "User name", false, false);
    field(place, "password", {PAD + half + 8, y, half, 36}, "Password", false, true);
    y += 36 + 8;

    auto connect = std::make_shared<ui::Button>(Rect{PAD, y, inner, 34});
    auto on_connect = bind_click(place.callbacks.connect_caldav);
    // While a connection is being made the button stays visible but disabled and gets no handler,
    // so a second click cannot start another.
    bool available = static_cast<bool>(on_connect) && !state.caldav_connecting;
    connect->setup(state.caldav_connecting ? "Connecting\u2026" : "Connect and choose calendars",
                   {.style = ui::ButtonStyle::Ghost,
                    .on_click = available ? std::move(on_connect) : std::function<void()>{},
                    .enabled = available});
    place.body.add_subview(connect);
    y += 34;

    if (state.caldav_error && !state.caldav_error->empty()) {
        y += 8;
        auto text = ui::wrapping_label(
            *state.caldav_error, 11.5,
            {.weight = theme::REGULAR, .color = theme::CLASH_TEXT, .width = inner, .max_lines = 3});
        text->set_frame_origin({PAD, y});
        place.body.add_subview(text);
        // The label's measured height is added, since the message may wrap to as many as three
        // lines.
        y += text->frame().height;
    }
}

// Constructed for its side effect of registering the row. Order 30 places it above the desktop
// calendars' row, which has 40.
const AddRow row(std::string(calendar_data::caldav::CALDAV_KIND), 30, build_caldav_row);

}  // namespace

}  // namespace quorvel::views
