/*
 * Builds the preference rows of the settings view: two rows that open a menu of choices and,
 * between them, one with a switch. The builder turns each table of values into Choice records
 * whose callbacks are already bound, and add_choice_row draws the row and, when the state names
 * its menu as the open one, the list under it. Both advance the same y, so an open menu pushes the
 * later rows down. Nothing is remembered here: a pick or a toggle goes to a callback, and a
 * changed state shows at the next build.
 */
#include <vector>

#include "ui/ui.h"
#include "views/binding.h"
#include "views/symbols.h"
#include "views/views.h"

namespace quorvel::views {

using platform::IconCountdown;
using platform::Rect;

namespace {

constexpr double CHOICE_H = 28;
// Minutes before a meeting; 0 is off. The file may hold another number, shown without a tick.
constexpr int REMIND_CHOICES[] = {0, 1, 2, 5, 10, 15};
// Menu order, and also the table icon_value searches, so the row and its menu use the same words.
constexpr std::pair<IconCountdown, const char*> ICON_CHOICES[] = {
    {IconCountdown::Automatic, "Automatic"},
    {IconCountdown::AlwaysShown, "Always"},
    {IconCountdown::NeverShown, "Never"}};

// One line of a menu; without on_pick it is drawn but takes no click.
struct Choice {
    std::string text;
    bool current = false;
    std::function<void()> on_pick;
};

// The value on the right of a choice row and a chevron; the row takes the click.
std::shared_ptr<View> choice_control(const std::string& text) {
    auto value = ui::label(text, 12, {.weight = theme::REGULAR, .color = theme::white(0.55)});
    // Text, a gap of 4 and a chevron of 10. The width stays the same when the desktop has no
    // chevron symbol.
    double w = value->frame().width + 4 + 10;
    auto box = std::make_shared<ui::FlippedView>(Rect{0, 0, w, 16});
    value->setFrameOrigin({0, (16 - value->frame().height) / 2});
    box->addSubview(value);
    if (auto chevron = symbol_image("chevron.down", 9, theme::white(0.55))) {
        chevron->setFrame({w - 10, 3, 10, 10});
        box->addSubview(chevron);
    }
    return box;
}

// The open menu under a choice row: one row a choice, the current one ticked.
Built choice_menu(const std::vector<Choice>& choices) {
    // Six choices give 4 + 6 * 28 + 4 = 176.
    double height = 4 + CHOICE_H * static_cast<double>(choices.size()) + 4;
    auto menu = std::make_shared<ui::FlippedView>(Rect{0, 0, CARD_W, height});
    double y = 4;
    for (const Choice& choice : choices) {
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
                tick->setFrame({8, (CHOICE_H - 14) / 2, 14, 14});
                row->addSubview(tick);
            }
        auto text =
            ui::label(choice.text, 13, {.weight = theme::REGULAR, .color = theme::hexc("#ECEEF1")});
        // The text starts at 30 with or without a tick, so the lines stay aligned.
        text->setFrameOrigin({30, (CHOICE_H - text->frame().height) / 2});
        row->addSubview(text);
        menu->addSubview(row);
        y += CHOICE_H;
    }
    return {menu, height};
}

// Short form for the row itself: 5 gives "5 min before". The menu uses the longer remind_choice.
std::string remind_value(int minutes) {
    return minutes == 0 ? "Off" : std::to_string(minutes) + " min before";
}

std::string remind_choice(int minutes) {
    if (minutes == 0) return "Off";
    return std::to_string(minutes) + (minutes == 1 ? " minute before" : " minutes before");
}

const char* icon_value(IconCountdown when) {
    for (const auto& [value, text] : ICON_CHOICES)
        if (value == when) return text;
    // Reached just for a value the table lacks.
    return "";
}

// A row whose value opens its menu of choices under it.
void add_choice_row(ui::FlippedView& rows, double& y, const State& state,
                    const Callbacks& callbacks, ChoiceMenu menu, const std::string& title,
                    const std::string& subtitle, const std::string& value,
                    const std::vector<Choice>& choices) {
    Built row =
        build_settings_row(CARD_W, title, subtitle, std::nullopt,
                           bind_click(callbacks.toggle_choice_menu, menu), choice_control(value));
    row.view->setFrameOrigin({0, y});
    rows.addSubview(row.view);
    y += row.height;
    // One optional holds the open menu, so at most one of the two lists is drawn.
    if (state.open_choice_menu == menu) {
        Built list = choice_menu(choices);
        list.view->setFrameOrigin({0, y});
        rows.addSubview(list.view);
        y += list.height;
    }
}

}  // namespace

Built build_preference_rows(const State& state, const Callbacks& callbacks) {
    auto rows = std::make_shared<ui::FlippedView>(Rect{0, 0, CARD_W, 10});
    double y = 0;

    std::vector<Choice> remind;
    // A stored 7 matches none of the choices, so the row says "7 min before" and no line is
    // ticked.
    for (int minutes : REMIND_CHOICES)
        remind.push_back({remind_choice(minutes), minutes == state.remind_minutes_before,
                          bind_click(callbacks.set_remind_minutes, minutes)});
    add_choice_row(*rows, y, state, callbacks, ChoiceMenu::RemindBefore, "Remind me",
                   "A notification before each meeting", remind_value(state.remind_minutes_before),
                   remind);

    auto toggle = std::make_shared<ui::Switch>(Rect{0, 0, 38, 22});
    auto on_toggle = bind_toggle(callbacks.toggle_remind_at_start);
    // Taken before the move, which may leave on_toggle empty; an unbound switch is made inert.
    bool can_toggle = static_cast<bool>(on_toggle);
    toggle->setup(state.remind_at_start, std::move(on_toggle));
    if (!can_toggle) toggle->make_inert();
    Built again = build_settings_row(CARD_W, "Remind me again at the start",
                                     "When the meeting begins", std::nullopt, {}, toggle);
    again.view->setFrameOrigin({0, y});
    rows->addSubview(again.view);
    y += again.height;

    std::vector<Choice> icon;
    for (const auto& [when, text] : ICON_CHOICES)
        icon.push_back(
            {text, when == state.icon_countdown, bind_click(callbacks.set_icon_countdown, when)});
    add_choice_row(*rows, y, state, callbacks, ChoiceMenu::IconCountdown,
                   "Countdown in the tray icon", "For panels that show icons only",
                   icon_value(state.icon_countdown), icon);

    // The initial height of 10 was a placeholder until y was known.
    rows->setFrameSize({CARD_W, y});
    return {rows, y};
}

}  // namespace quorvel::views
