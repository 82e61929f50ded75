// The add view's row for an iCal feed: its address, what it is, and where to find one.
#include "calendars/calendars.h"
#include "support/anchor.h"
#include "ui/ui.h"
#include "views/add_rows.h"
#include "views/binding.h"
#include "views/symbols.h"
#include "views/views.h"

// Draws the iCal part of the add view from the drafts held in State: the address field, then a
// note or a detection card, then a help text that folds open. The row keeps no state of its own:
// edits go out through the draft callbacks, and a later build reads them back from state.draft.
// Its results are place.can_add and, when the address is accepted, place.name_field, which the Add
// button relies on.
QUORVEL_ANCHOR(add_ical)

namespace quorvel::views {

using platform::Rect;
using theme::white;

const std::string HELP_TEXT =
    "Google Calendar \u2192 Settings \u2192 pick the calendar \u2192 Integrate calendar\n"
    "\u2192 copy the \u201cSecret address in iCal format\u201d. Click the eye to reveal it.\n"
    "The address is private: keep it to yourself.";

namespace {

const std::string ADDRESS_PLACEHOLDER =
    "https://calendar.google.com/calendar/ical/\u2026/basic.ics";

// A missing key and an empty draft read the same, so callers only test for empty.
std::string draft_text(const State& state, const std::string& key) {
    auto it = state.draft.find(key);
    return it == state.draft.end() ? std::string() : it->second;
}

// The card under a valid address; `name` becomes its name field.
Built build_detection_card(const State& state, const Callbacks& callbacks, double inner_w,
                           std::shared_ptr<ui::FieldBox>& name, const std::string& feed_name) {
    // Goes through feed_address, the same form the row compares with the checked address, while
    // the field itself shows the draft as typed.
    const std::string url = calendars::feed_address(draft_text(state, "url"));
    calendars::Description about = calendars::describe(url);
    // The feed's own name, where the address gives none of its own.
    if (!feed_name.empty() && !about.named_by_address) about.suggested_name = feed_name;

    // The height of 10 is only a start: the real one is known once the labels are measured, and is
    // set at the end.
    auto card = std::make_shared<ui::Card>(Rect{0, 0, inner_w, 10});
    card->configure({.fill = white(0.05), .border = theme::BORDER_INNER, .radius = theme::R_CARD});
    double cy = 13;

    if (auto check = symbol_image("checkmark", 12, theme::SUCCESS, theme::SEMIBOLD)) {
        check->set_frame({13, 13, 16, 16});
        card->add_subview(check);
    }
    auto owner =
        ui::label(about.owner, 12,
                  {.weight = theme::REGULAR, .color = theme::TEXT_GHOST, .width = inner_w - 60});
    owner->set_frame_origin({34, cy});
    card->add_subview(owner);
    cy += owner->frame().height + 3;
    auto source = ui::label(
        about.source, 11, {.weight = theme::REGULAR, .color = white(0.34), .width = inner_w - 40});
    source->set_frame_origin({34, cy});
    card->add_subview(source);
    cy += source->frame().height + 10;

    // Assigning through the reference hands the field to place.name_field. The suggested name goes
    // where the address field passes its placeholder, and only a non-empty draft is set as the
    // value, so clearing the name brings the suggestion back.
    name = std::make_shared<ui::FieldBox>(Rect{13, cy, inner_w - 26, 32});
    name->setup(about.suggested_name, {.monospaced = false,
                                       .size = 13,
                                       .on_change = bind_text(callbacks.draft_name),
                                       .radius = theme::R_BUTTON});
    if (std::string drafted = draft_text(state, "name"); !drafted.empty()) name->set_value(drafted);
    name->field->set_accessibility_label("Name");
    card->add_subview(name);
    cy += 44;

    auto color_label = ui::label("Color", 12, {.weight = theme::REGULAR, .color = white(0.5)});
    color_label->set_frame_origin({13, cy + 1});
    card->add_subview(color_label);
    // Without a drafted colour the next free one is marked. That choice is only shown here, not
    // written to the draft, and the match with a swatch is an exact text comparison.
    std::string chosen = draft_text(state, "color");
    if (chosen.empty()) chosen = calendars::next_free_color(state.calendars);
    // Swatches start 10 after the measured label and step by 26: 20 for the swatch and 6 between
    // two of them.
    double x = 13 + color_label->frame().width + 10;
    for (const std::string& hex : calendars::PALETTE) {
        auto swatch = std::make_shared<ui::Swatch>(Rect{x, cy - 2, 20, 20});
        auto on_pick = bind_click(callbacks.draft_color, hex);
        // Has to be read before on_pick is moved into setup; afterwards it no longer tells whether
        // there was a callback.
        bool available = static_cast<bool>(on_pick);
        swatch->setup(theme::hexc(hex), hex == chosen, std::move(on_pick));
        if (!available) swatch->make_inert();
        swatch->set_accessibility_name("Color " + hex);
        card->add_subview(swatch);
        x += 26;
    }
    cy += 22;

    double height = cy + 13;
    card->set_frame_size({inner_w, height});
    return {card, height};
}

// Lays the row out from the top, moving y past each part. y is a reference to place.y, so the
// final value is where the next row begins.
void build_ical_row(AddPlace& place, const calendar_data::Source&) {
    const State& state = place.state;
    const Callbacks& callbacks = place.callbacks;
    platform::View& body = place.body;
    const double inner = place.inner;
    double& y = place.y;

    auto field_label =
        ui::label("iCal address (.ics)", 12, {.weight = theme::MEDIUM, .color = white(0.5)});
    field_label->set_frame_origin({PAD, y});
    body.add_subview(field_label);
    y += field_label->frame().height + 7;

    const std::string url = draft_text(state, "url");
    auto address = std::make_shared<ui::FieldBox>(Rect{PAD, y, inner, 36});
    address->setup(ADDRESS_PLACEHOLDER,
                   {.monospaced = true, .size = 12, .on_change = bind_text(callbacks.draft_url)});
    if (!url.empty()) address->set_value(url);
    address->field->set_accessibility_label("iCal address (.ics)");
    body.add_subview(address);
    y += 36;

    // What the address is: listed already, known by its form, or known once its answer came.
    using Stage = State::DraftCheck::Stage;
    const auto& check = state.draft_check;
    // A check counts only if it was made for the address now in the field. After an edit, the
    // answer for the earlier address is ignored and the row falls back to "Checking…" or to what
    // the form alone tells.
    const bool checked = check && check->url == calendars::feed_address(url);
    std::optional<std::string> note;
    bool valid = false;
    std::string feed_name;
    // The order matters: a calendar already listed is caught first, so it gets a note and no card
    // even if its address is well formed. An address known by its form needs no check, and other
    // web addresses wait for theirs. A draft that fits no branch, such as unfinished text, gets
    // neither note nor card.
    if (auto listed = calendars::already_listed(state.calendars, url)) {
        note = calendars::already_listed_text(*listed);
    } else if (calendars::is_valid_ics(url)) {
        valid = true;
    } else if (calendars::is_web_address(url)) {
        if (checked && check->stage == Stage::Feed) {
            valid = true;
            feed_name = check->name;
        } else {
            // The condition groups as (checked && Failed) ? reason : "Checking…", so a check not
            // yet begun, still running or made for another address all read as "Checking…".
            note = checked && check->stage == Stage::Failed ? check->reason : "Checking\u2026";
        }
    }
    if (note) {
        y += 8;
        auto says = ui::wrapping_label(
            *note, 12,
            {.weight = theme::REGULAR, .color = theme::ALERT_TEXT, .width = inner, .max_lines = 2});
        says->set_frame_origin({PAD, y});
        body.add_subview(says);
        y += says->frame().height;
    }
    // Only an accepted address builds the card, and with it the name field; otherwise
    // place.name_field stays as it was passed in.
    if (valid) {
        y += 12;
        Built card = build_detection_card(state, callbacks, inner, place.name_field, feed_name);
        card.view->set_frame_origin({PAD, y});
        body.add_subview(card.view);
        y += card.height;
    }
    y += 12;

    // Starts 4 left of the other parts; the chevron and the question are placed inside it, centred
    // in its height of 22.
    auto disclosure = std::make_shared<ui::HoverView>(Rect{PAD - 4, y, inner, 22});
    // Tab goes through the form first (address, name, colour, Cancel, Add), then here.
    disclosure->set_late_in_tab_order(true);
    if (auto on_help = bind_click(callbacks.toggle_help))
        disclosure->configure({.on_click = std::move(on_help),
                               .hover_color = ui::NO_FILL,
                               .radius = theme::R_ROW,
                               .hand = true});
    else
        disclosure->configure({.hover_color = ui::NO_FILL, .radius = theme::R_ROW});
    if (auto chevron =
            symbol_image(state.help_open ? "chevron.down" : "chevron.right", 9, white(0.45))) {
        chevron->set_frame({0, (22 - 13) / 2.0, 13, 13});
        disclosure->add_subview(chevron);
    }
    auto question = ui::label("Where do I find this address?", 12,
                              {.weight = theme::REGULAR, .color = white(0.45)});
    question->set_frame_origin({18, (22 - question->frame().height) / 2});
    disclosure->add_subview(question);
    body.add_subview(disclosure);
    y += 22;

    // The text is measured before its box is made, because the box is as high as the text plus 10
    // above and 10 below.
    if (state.help_open) {
        y += 6;
        auto text = ui::wrapping_label(
            // Inter sets this text a little wider than the cap of four lines assumed: five
            // lines keep its last sentence from being cut.
            HELP_TEXT, 12,
            {.weight = theme::REGULAR, .color = white(0.75), .width = inner - 24, .max_lines = 5});
        text->set_frame_origin({12, 10});
        double box_h = text->frame().height + 20;
        auto box = std::make_shared<ui::Card>(Rect{PAD, y, inner, box_h});
        box->configure({.fill = theme::BG_HELP, .radius = theme::R_FIELD});
        box->add_subview(text);
        body.add_subview(box);
        y += box_h;
    }
    // Add is enabled exactly when the detection card is shown, so a listed, failed or still
    // unchecked address keeps it off.
    place.can_add = valid;
}

const AddRow row(std::string(calendars::ICS_KIND), 20, build_ical_row);

}  // namespace

}  // namespace quorvel::views
