/*
 * Turns the table of preferences into settings rows, stacked from top to bottom. Each table entry
 * is visited by RowAdder, whose overloads choose the control: a switch for a flag, a menu for a
 * number or a choice, a text field for a list. Current values, the open menu and text being typed
 * are read from the state. Changes go out through the set_preference callback under the
 * preference's key, so nothing is stored here.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "ui/ui.h"
#include "views/binding.h"
#include "views/settings_preferences.h"
#include "views/symbols.h"
#include "views/views.h"

namespace quorvel::views {

using platform::Rect;

namespace {

constexpr double CHOICE_H = 28;
constexpr double LIST_FIELD_H = 30;

struct MenuChoice {
    std::string text;
    bool current = false;
    std::function<void()> on_pick;
};

// The value on the right of a choice row and a chevron; the row takes the click.
std::shared_ptr<View> choice_control(const std::string& text) {
    auto value = ui::label(text, 12, {.weight = theme::REGULAR, .color = theme::white(0.55)});
    // The text, a gap of 4 and 10 for the chevron: a text 60 wide gives a box of 74 with the
    // chevron at 64. The width is the same when there is no chevron image.
    double w = value->frame().width + 4 + 10;
    auto box = std::make_shared<ui::FlippedView>(Rect{0, 0, w, 16});
    value->set_frame_origin({0, (16 - value->frame().height) / 2});
    box->add_subview(value);
    if (auto chevron = symbol_image("chevron.down", 9, theme::white(0.55))) {
        chevron->set_frame({w - 10, 3, 10, 10});
        box->add_subview(chevron);
    }
    return box;
}

// The open menu under a choice row: one row a choice, the current one ticked.
Built choice_menu(const std::vector<MenuChoice>& choices) {
    // Four points of padding above and below the rows: three choices make 4 + 84 + 4 = 92.
    double height = 4 + CHOICE_H * static_cast<double>(choices.size()) + 4;
    auto menu = std::make_shared<ui::FlippedView>(Rect{0, 0, CARD_W, height});
    menu->set_navigates_by_arrows(true);
    double y = 4;
    for (const MenuChoice& choice : choices) {
        // Indented 24 from the left, under the row it belongs to, and ending 10 short of the right
        // edge.
        auto row = std::make_shared<ui::HoverView>(Rect{24, y, CARD_W - 34, CHOICE_H});
        if (choice.on_pick)
            row->configure({.on_click = choice.on_pick,
                            .hover_color = theme::BG_HOVER,
                            .radius = theme::R_SMALL,
                            .hand = true});
        else
            row->configure({.hover_color = ui::NO_FILL, .radius = theme::R_SMALL});
        if (choice.current)
            if (auto tick = symbol_image("checkmark", 11, theme::ACCENT)) {
                tick->set_frame({8, (CHOICE_H - 14) / 2, 14, 14});
                row->add_subview(tick);
            }
        // The text starts at 30 with or without a tick, so the choices line up.
        auto text =
            ui::label(choice.text, 13, {.weight = theme::REGULAR, .color = theme::hexc("#ECEEF1")});
        text->set_frame_origin({30, (CHOICE_H - text->frame().height) / 2});
        row->add_subview(text);
        menu->add_subview(row);
        y += CHOICE_H;
    }
    return {menu, height};
}

// A row whose value opens its menu of choices under it.
void add_choice_row(ui::FlippedView& rows, double& y, const State& state,
                    const Callbacks& callbacks, std::string_view key, const preferences::Row& texts,
                    const std::string& value, const std::vector<MenuChoice>& choices) {
    // The row shows `value` as given, not the text of the ticked choice, so it has something to
    // show even when no choice is current.
    Built row = build_settings_row(
        CARD_W, std::string(texts.title), std::string(texts.subtitle), std::nullopt,
        bind_click(callbacks.toggle_choice_menu, std::string(key)), choice_control(value));
    // Left and Right step through the choices without opening the menu.
    if (auto* hover = dynamic_cast<ui::HoverView*>(row.view.get()); hover && !choices.empty())
        hover->set_on_step([choices](int step) {
            auto current = std::find_if(choices.begin(), choices.end(),
                                        [](const MenuChoice& c) { return c.current; });
            // With no current choice, a step of 1 starts from -1 and lands on the first choice,
            // while a step of -1 starts from 0 and lands outside the list.
            long at = current == choices.end() ? (step > 0 ? -1 : 0) : current - choices.begin();
            long next = at + step;
            // Steps stop at both ends and don't wrap round: Right on the last choice does nothing.
            if (next < 0 || next >= static_cast<long>(choices.size())) return;
            // Copied out of the captured list before the call, so the call doesn't depend on that
            // list should the pick replace this row.
            auto pick = choices[static_cast<std::size_t>(next)].on_pick;
            if (pick) pick();
        });
    row.view->set_frame_origin({0, y});
    rows.add_subview(row.view);
    y += row.height;
    // The state names one key, so opening another row's menu closes this one. The open menu's
    // height is added to y, which pushes the rows after it down.
    if (state.open_choice_menu == key) {
        Built list = choice_menu(choices);
        list.view->set_frame_origin({0, y});
        rows.add_subview(list.view);
        y += list.height;
    }
}

// One row a kind of preference, each added at y.
struct RowAdder {
    ui::FlippedView& rows;
    // A reference to the builder's running height: each overload places its row at y and moves y
    // on past it, which a const call operator may do through a reference.
    double& y;
    const State& state;
    const Callbacks& callbacks;

    std::function<void()> pick(std::string_view key, support::ordered_json value) const {
        return bind_click(callbacks.set_preference, std::string(key), std::move(value));
    }

    void operator()(const preferences::Flag* flag) const {
        auto toggle = std::make_shared<ui::Switch>(Rect{0, 0, 38, 22});
        auto on_toggle = bind_toggle(callbacks.set_preference, std::string(flag->key));
        // Read before the move into the setup; without an action the switch still shows its value
        // but is made inert.
        bool can_toggle = static_cast<bool>(on_toggle);
        toggle->setup(state.preferences.get(*flag), std::move(on_toggle));
        if (!can_toggle) toggle->make_inert();
        Built row = build_settings_row(CARD_W, std::string(flag->row->title),
                                       std::string(flag->row->subtitle), std::nullopt, {}, toggle);
        row.view->set_frame_origin({0, y});
        rows.add_subview(row.view);
        y += row.height;
    }

    void operator()(const preferences::Number* number) const {
        int current = state.preferences.get(*number);
        std::vector<MenuChoice> choices;
        // A stored number that isn't offered ticks nothing: with 5, 10 and 15 offered and 7
        // stored, the row shows the label for 7 and Right picks 5.
        for (int n : number->offered)
            choices.push_back({number->choice_label(n), n == current, pick(number->key, n)});
        add_choice_row(rows, y, state, callbacks, number->key, *number->row,
                       number->value_label(current), choices);
    }

    // The row's texts, then a field of the list's texts, comma separated; each change is kept.
    void operator()(const preferences::TextList* list) const {
        Built row = build_settings_row(CARD_W, std::string(list->row->title),
                                       std::string(list->row->subtitle));
        row.view->set_frame_origin({0, y});
        rows.add_subview(row.view);
        y += row.height;
        std::string key(list->key);
        // Text the user has typed wins over the text made from the stored list, so a rebuild in
        // the middle of typing doesn't replace it.
        auto typed = state.typed_lists.find(key);
        std::string text = typed != state.typed_lists.end()
                               ? typed->second
                               : preferences::typed_text(state.preferences.get(*list));
        std::function<void(const std::string&)> on_change;
        // The whole text goes out as one JSON string, commas included; it isn't split into a list
        // here. Without the callback on_change stays empty, and the field is made read-only below.
        if (callbacks.set_preference)
            on_change = [set = callbacks.set_preference, key](const std::string& t) {
                set(key, support::ordered_json(t));
            };
        auto field = std::make_shared<ui::FieldBox>(Rect{10, y, CARD_W - 20, LIST_FIELD_H});
        field->setup("name@example.com, other@example.org",
                     {.size = 12, .on_change = std::move(on_change)});
        field->set_value(text);
        if (!callbacks.set_preference) field->field->set_editable(false);
        rows.add_subview(field);
        y += LIST_FIELD_H + 8;
    }

    template <typename E, std::size_t N>
    void operator()(const preferences::Choice<E, N>* choice) const {
        E current = state.preferences.get(*choice);
        std::vector<MenuChoice> choices;
        // Three forms of an option are in play: the label is shown, the value is compared with the
        // current one, and the stored text is what a pick sends out.
        for (const auto& o : choice->options)
            choices.push_back({std::string(o.label), o.value == current,
                               pick(choice->key, std::string(o.stored))});
        add_choice_row(rows, y, state, callbacks, choice->key, *choice->row,
                       std::string(choice->option(current).label), choices);
    }
};

}  // namespace

Built build_preference_rows(const State& state, const Callbacks& callbacks) {
    // The height of 10 is provisional; the real one is set after the last row, when y is known.
    auto rows = std::make_shared<ui::FlippedView>(Rect{0, 0, CARD_W, 10});
    // Up and Down go from a choice row into its open menu and on.
    rows->set_navigates_by_arrows(true);
    double y = 0;
    RowAdder add{*rows, y, state, callbacks};
    // The table's order is the order on screen. A new kind of preference in it doesn't compile
    // until RowAdder has an overload that takes it.
    for (const PreferenceRow& row : PREFERENCE_ROWS) std::visit(add, row);
    rows->set_frame_size({CARD_W, y});
    return {rows, y};
}

}  // namespace quorvel::views
