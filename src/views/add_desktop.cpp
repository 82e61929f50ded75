// The add view's section for the calendars this computer already has, by account, each with
// its colour and an Add button (or "Added").
#include "calendar_data/desktop_calendars.h"
#include "support/anchor.h"
#include "ui/ui.h"
#include "views/add_rows.h"
#include "views/binding.h"
#include "views/views.h"

QUORVEL_ANCHOR(add_desktop)

namespace quorvel::views {

namespace {

using platform::Rect;
using theme::white;

// The 24-high button is centred in the 30-high row, with 3 left above and below.
constexpr double CALENDAR_ROW = 30;
constexpr double ADD_WIDTH = 56;
constexpr double ADD_HEIGHT = 24;

void build_desktop_row(AddPlace& place, const calendar_data::Source&) {
    // Until the desktop answered the view has nothing to say of it.
    const auto& listing = place.state.desktop_calendars;
    // Returns before place.y is touched, so an unanswered listing leaves no gap in the form.
    if (!listing) return;
    platform::View& body = place.body;
    const double inner = place.inner;
    double& y = place.y;

    y += 16;
    auto header = ui::section_header("On this computer");
    header->set_frame_origin({PAD, y});
    body.add_subview(header);
    y += header->frame().height + 6;

    // A problem and an empty list each give one message in place of the rows; for a problem it is
    // a fixed text, not the content of problem.
    if (!listing->problem.empty() || listing->calendars.empty()) {
        auto text = ui::wrapping_label(
            listing->problem.empty() ? std::string("No calendars on this computer")
                                     : std::string(calendar_data::NO_DESKTOP_CALENDARS),
            12, {.weight = theme::REGULAR, .color = white(0.5), .width = inner, .max_lines = 2});
        text->set_frame_origin({PAD, y});
        body.add_subview(text);
        y += text->frame().height;
        return;
    }

    std::string account;
    bool first = true;
    for (const auto& c : listing->calendars) {
        // A heading is drawn when the account differs from the previous calendar's, so grouping
        // relies on the list's order: A, A, B gives two headings, A, B, A gives three. The first
        // flag gives an opening calendar with an empty account name its heading too, and keeps the
        // extra 6 of space between groups.
        if (first || c.account != account) {
            if (!first) y += 6;
            first = false;
            account = c.account;
            auto group = ui::label(account, 11,
                                   {.weight = theme::MEDIUM, .color = white(0.5), .width = inner});
            group->set_frame_origin({PAD, y});
            body.add_subview(group);
            y += group->frame().height + 4;
        }
        // An empty colour is passed as no colour, leaving the choice to calendar_color. The dot
        // sits (30 - 8) / 2 = 11 below the row's top.
        auto dot = std::make_shared<ui::Dot>(
            Rect{PAD + 2, y + (CALENDAR_ROW - 8) / 2, 8, 8},
            calendar_color(c.color.empty() ? std::nullopt : std::optional<std::string>(c.color)));
        body.add_subview(dot);
        // The width stops 8 short of the button: 388 - 18 - 56 - 8 = 306.
        auto name = ui::label(c.name, 13,
                              {.weight = theme::REGULAR,
                               .color = theme::TEXT_BODY,
                               .width = inner - 18 - ADD_WIDTH - 8});
        name->set_frame_origin({PAD + 18, y + (CALENDAR_ROW - name->frame().height) / 2});
        body.add_subview(name);
        // A calendar already being read gets a label instead of a button, so it is not offered for
        // adding again.
        if (calendar_data::reads_desktop_calendar(place.state.calendars, c.uid)) {
            auto added = ui::label("Added", 12, {.weight = theme::REGULAR, .color = white(0.4)});
            added->set_frame_origin({PAD + inner - added->frame().width,
                                     y + (CALENDAR_ROW - added->frame().height) / 2});
            body.add_subview(added);
        } else {
            auto add = std::make_shared<ui::Button>(Rect{PAD + inner - ADD_WIDTH,
                                                         y + (CALENDAR_ROW - ADD_HEIGHT) / 2,
                                                         ADD_WIDTH, ADD_HEIGHT});
            auto on_add = bind_click(place.callbacks.add_desktop, c.uid);
            // Read before on_add is moved away; without a handler the button is shown disabled.
            bool available = static_cast<bool>(on_add);
            add->setup("Add", {.style = ui::ButtonStyle::Soft,
                               .on_click = std::move(on_add),
                               .enabled = available,
                               .size = 12});
            body.add_subview(add);
        }
        // The step is the same for label and button, so rows stay evenly spaced.
        y += CALENDAR_ROW;
    }
}

// Order 40 puts this section below the CalDAV row's 30.
const AddRow row(std::string(calendar_data::DESKTOP_KIND), 40, build_desktop_row);

}  // namespace

}  // namespace quorvel::views
