/*
 * Builds the settings body from the state and the callbacks, as a single column of views laid out
 * from top to bottom. A running y places a section and then moves on by its height, so the order
 * of the code is the order on screen, and the body gets its real height only at the end. General
 * rows come from a shared builder that returns a height with the view, while calendar rows have a
 * fixed one. A control without a bound callback is still drawn, but inert or without hover
 * effects.
 */
#include "calendar_data/source.h"
#include "ui/ui.h"
#include "views/binding.h"
#include "views/symbols.h"
#include "views/views.h"

namespace quorvel::views {

using platform::Rect;
using theme::white;

// Title and subtitle go on the left, the value or accessory on the right, 10 points from the
// edges. An empty on_click gives a row with neither a hover fill nor a hand cursor. Value and
// accessory take the same place, so a caller passes at most one of them, as build_settings does.
Built build_settings_row(double width, const std::string& title,
                         const std::optional<std::string>& subtitle,
                         const std::optional<std::string>& value, std::function<void()> on_click,
                         std::shared_ptr<View> accessory) {
    // A missing subtitle and an empty one count alike: neither makes the row taller.
    bool has_subtitle = subtitle && !subtitle->empty();
    double height = has_subtitle ? 46 : 38;

    auto row = std::make_shared<ui::HoverView>(Rect{0, 0, width, height});
    if (on_click)
        row->configure({.on_click = std::move(on_click),
                        .hover_color = theme::BG_HOVER,
                        .radius = theme::R_ROW,
                        .hand = true});
    else
        row->configure({.hover_color = ui::NO_FILL, .radius = theme::R_ROW});

    auto heading =
        ui::label(title, 14, {.weight = theme::REGULAR, .color = theme::hexc("#ECEEF1")});
    // Alone, the title is centred as if it were 18 high: (38 - 18) / 2 = 10. With a subtitle it
    // moves up to 8, and the subtitle is then placed from the title's frame, so the title has to
    // be positioned first.
    heading->set_frame_origin({10, has_subtitle ? 8 : (height - 18) / 2});
    row->add_subview(heading);

    if (has_subtitle) {
        auto sub =
            ui::label(*subtitle, 12, {.weight = theme::REGULAR, .color = theme::TEXT_TERTIARY});
        sub->set_frame_origin({10, heading->frame().y + heading->frame().height + 2});
        row->add_subview(sub);
    }
    if (value && !value->empty()) {
        auto val = ui::label(*value, 12,
                             {.weight = theme::REGULAR,
                              .color = white(0.4),
                              .align = platform::TextAlignment::Right});
        val->set_frame_origin(
            {width - 10 - val->frame().width, (height - val->frame().height) / 2});
        row->add_subview(val);
    }
    if (accessory) {
        // A switch or a choice is read by its row's title.
        if (auto* control = dynamic_cast<ui::HoverView*>(accessory.get());
            control && control->accessibility_name().empty())
            control->set_accessibility_name(title);
        // The size is the accessory's own; only its origin changes. A 38 by 22 switch in a 46-high
        // row lands at x = width - 48, y = 12.
        Rect f = accessory->frame();
        accessory->set_frame_origin({width - 10 - f.width, (height - f.height) / 2});
        row->add_subview(accessory);
    }
    return {row, height};
}

namespace {

// Enable checkbox, rename target with name and source, and "Remove", for one calendar.
std::shared_ptr<View> calendar_row(const calendars::CalendarEntry& entry,
                                   const Callbacks& callbacks) {
    // The name area below starts at 33 and is text_w + 8 wide, so it ends at CARD_W - 74. That
    // leaves 64 points for "Remove" in front of its 10-point margin; a longer link text needs a
    // larger number here.
    const double text_w = CARD_W - 45 - 70;  // 285
    auto row = std::make_shared<ui::HoverView>(Rect{0, 0, CARD_W, 46});
    row->configure({.hover_color = ui::NO_FILL, .radius = theme::R_ROW});

    auto check = std::make_shared<ui::Checkbox>(Rect{10, 14.5, 17, 17});
    auto on_toggle = bind_toggle(callbacks.toggle_calendar, entry.id());
    // Tested before the move below, because a moved-from std::function is left in an unspecified
    // state and could no longer tell whether there was a callback. The same order is kept for
    // "Remove" and for the login switch.
    bool can_toggle = static_cast<bool>(on_toggle);
    check->setup(entry.enabled(), calendar_color(entry.color()), std::move(on_toggle));
    if (!can_toggle) check->make_inert();
    check->set_accessibility_name(entry.has("name") ? entry.name() : "Calendar");
    row->add_subview(check);

    auto area = std::make_shared<ui::HoverView>(Rect{33, 4, text_w + 8, 38});
    if (auto on_rename = bind_click(callbacks.rename_calendar, entry.id()))
        area->configure({.on_click = std::move(on_rename),
                         .hover_color = theme::BG_HOVER,
                         .radius = theme::R_SMALL,
                         .hand = true});
    else
        area->configure({.hover_color = ui::NO_FILL, .radius = theme::R_SMALL});
    auto name =
        ui::label(entry.has("name") ? entry.name() : "Calendar", 14,
                  {.weight = theme::REGULAR, .color = theme::hexc("#ECEEF1"), .width = text_w});
    name->set_frame_origin({4, 4});
    area->add_subview(name);
    auto source =
        ui::label(calendar_data::row_subtitle(entry), 12,
                  {.weight = theme::REGULAR, .color = theme::TEXT_TERTIARY, .width = text_w});
    source->set_frame_origin({4, 4 + name->frame().height + 2});
    area->add_subview(source);
    row->add_subview(area);

    auto remove = std::make_shared<ui::TextLink>();
    auto on_remove = bind_click(callbacks.remove_calendar, entry.id());
    bool can_remove = static_cast<bool>(on_remove);
    remove->setup("Remove", std::move(on_remove),
                  {.color = theme::TEXT_MUTED, .hover = theme::QUIT_HOVER, .size = 12});
    if (!can_remove) remove->make_inert();
    // The link is made without a rectangle, so its width and height are read only after setup has
    // given it its text and size.
    remove->set_frame_origin(
        {CARD_W - 10 - remove->frame().width, (46 - remove->frame().height) / 2});
    row->add_subview(remove);
    return row;
}

}  // namespace

Built build_settings(const State& state, const Callbacks& callbacks) {
    // The height of 10 is provisional; set_frame_size replaces it once y has passed the last row.
    auto body = std::make_shared<ui::FlippedView>(Rect{0, 0, W, 10});
    double y = 0;

    auto toggle = std::make_shared<ui::Switch>(Rect{0, 0, 38, 22});
    auto on_login = bind_toggle(callbacks.toggle_login);
    bool can_login = static_cast<bool>(on_login);
    toggle->setup(state.launch_at_login, std::move(on_login));
    if (!can_login) toggle->make_inert();
    // A program run from a build tree says that login would start that very build.
    std::string login_note = state.login_item_is_build ? "Starts this build with your system"
                                                       : "Starts with your system";
    // The note is never empty, so this row is 46 high. The switch gets no accessible name here, as
    // the row builder can give it the title.
    Built login = build_settings_row(CARD_W, "Open at login", login_note, std::nullopt, {}, toggle);
    login.view->set_frame_origin({CARD_X, 0});
    body->add_subview(login.view);
    y = login.height;

    Built preferences = build_preference_rows(state, callbacks);
    preferences.view->set_frame_origin({CARD_X, y});
    body->add_subview(preferences.view);
    y += preferences.height;
    y += 16;

    auto header = ui::section_header("Calendars");
    header->set_frame_origin({CARD_X + 10, y});
    body->add_subview(header);
    y += header->frame().height + 6;

    for (const auto& entry : state.calendars) {
        auto row = calendar_row(entry, callbacks);
        row->set_frame_origin({CARD_X, y});
        body->add_subview(row);
        // Must equal the row height in calendar_row, which returns only a view and no height;
        // otherwise rows overlap or leave gaps. With no calendars, "Add calendar" follows the
        // header directly.
        y += 46;
    }

    auto add = std::make_shared<ui::HoverView>(Rect{CARD_X, y, CARD_W, 38});
    if (auto on_add = bind_click(callbacks.go_add))
        add->configure({.on_click = std::move(on_add),
                        .hover_color = theme::BG_HOVER,
                        .radius = theme::R_ROW,
                        .hand = true});
    else
        add->configure({.hover_color = ui::NO_FILL, .radius = theme::R_ROW});
    if (auto plus = symbol_image("plus", 12, theme::ACCENT)) {
        plus->set_frame({10, (38 - 16) / 2.0, 16, 16});
        add->add_subview(plus);
    }
    auto add_label =
        ui::label("Add calendar", 14, {.weight = theme::REGULAR, .color = theme::ACCENT});
    add_label->set_frame_origin({34, (38 - add_label->frame().height) / 2});
    add->add_subview(add_label);
    body->add_subview(add);
    y += 38;

    y += 8;
    body->add_subview(ui::separator(CARD_W - 20, CARD_X + 10, y));
    y += 9;

    // Both texts come back non-empty from State, so this row has its subtitle and is 46 high,
    // while "Help" below is 38.
    Built updates = build_settings_row(CARD_W, "Check for updates", state.update_subtitle(),
                                       state.update_value(), bind_click(callbacks.check_updates));
    updates.view->set_frame_origin({CARD_X, y});
    body->add_subview(updates.view);
    y += updates.height;

    Built help =
        build_settings_row(CARD_W, "Help", std::nullopt, std::nullopt, bind_click(callbacks.help));
    help.view->set_frame_origin({CARD_X, y});
    body->add_subview(help.view);
    y += help.height + 10;

    // Apart from the preference rows and the header's own height, the fixed parts add up to 217,
    // plus 46 for each calendar: 309 with two.
    body->set_frame_size({W, y});
    return {body, y};
}

}  // namespace quorvel::views
