/*
 * Builds the two large meeting cards: one for the next meeting, counting down to its start, and
 * one for a meeting under way, counting down to its end with a progress bar. Both stack a left
 * column with a running cy, put the countdown beside it, and set the card's height last from where
 * cy ended. What changes with time is updated in place by clock followers, which share one copy of
 * the event made for the card.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "calendar_data/time_texts.h"
#include "ui/ui.h"
#include "views/binding.h"
#include "views/parts.h"
#include "views/views.h"

namespace quorvel::views {

using platform::Rect;
using theme::white;

namespace {

// "09:00 – 10:00 · Work"; with no calendar name, or one ending in spaces or dots, nothing
// dangles at the end.
std::string context_line(const Event& event) {
    // With an empty calendar name the text begins as "09:00 – 10:00 · "; the loop drops the space,
    // the dot and the space before it, leaving "09:00 – 10:00". Each pass shortens the text or
    // ends the loop. The trimming also reaches into a name that itself ends in spaces or dots.
    std::string text =
        calendar_data::time_range(event.start, event.end) + " \u00b7 " + event.calendar_name;
    // The dot takes more than one byte in UTF-8, so it is compared and cut as a whole; a single
    // pop_back would leave a broken character.
    const std::string dot = "\u00b7";
    for (;;) {
        if (!text.empty() && text.back() == ' ')
            text.pop_back();
        else if (text.size() >= dot.size() &&
                 text.compare(text.size() - dot.size(), dot.size(), dot) == 0)
            text.resize(text.size() - dot.size());
        else
            break;
    }
    return text;
}

// Also the precondition of join_button, which reads the link without testing it.
bool has_link(const Event& event) {
    return event.join_url && !event.join_url->empty();
}

// The large countdown at the card's right edge, top at y, with its small caption under it.
// It follows the clock in place (its box is fixed, the text right-aligned in it).
void add_countdown(ui::Card& card, std::function<std::string()> text, double size,
                   const std::string& caption, double right_x, double right_w, double y) {
    // text() gives the first reading here and has to run before the function is moved into
    // follow_text. The value's measured height then places the caption.
    auto value = ui::label(text(), size,
                           {.weight = theme::SEMIBOLD,
                            .color = theme::TEXT_PRIMARY,
                            .width = right_w,
                            .tabular = true,
                            .align = platform::TextAlignment::Right});
    value->set_frame_origin({right_x, y});
    follow_text(*value, std::move(text));
    card.add_subview(value);
    auto under = ui::label(caption, 11,
                           {.weight = theme::REGULAR,
                            .color = white(0.34),
                            .width = right_w,
                            .align = platform::TextAlignment::Right,
                            .tracking = 0.66,
                            .upper = true});
    under->set_frame_origin({right_x, y + value->frame().height + 4});
    card.add_subview(under);
}

// The full-width Join button at (16, y); disabled when the table has no `join`.
std::shared_ptr<ui::Button> join_button(const Event& event, const Callbacks& callbacks, double y,
                                        double height) {
    // Call only when has_link(event) holds: the optional is dereferenced unchecked. bind_click
    // takes the link by value, so the click does not depend on the event staying alive.
    auto on_click = bind_click(callbacks.join, *event.join_url);
    auto button = std::make_shared<ui::Button>(Rect{PAD, y, CARD_W - 2 * PAD, height});
    bool available = static_cast<bool>(on_click);
    button->setup(
        "Join",
        {.style = ui::ButtonStyle::Primary, .on_click = std::move(on_click), .enabled = available});
    button->set_accessibility_name("Join " + calendar_data::shown_title(event));
    return button;
}

// A card is a panel named by its meeting; the status part of the name follows the clock, and
// is told again only when it reads otherwise (once a minute at most).
void speak_card(ui::Card& card, const std::shared_ptr<const Event>& shown) {
    // Sets the full spoken name once, then leaves a follower that rebuilds it from a fixed lead
    // and the current status. The lambda is mutable because it remembers the last status told in
    // said; while that is unchanged, the label is left alone.
    card.set_accessibility_role(platform::AccessibleRole::Panel);
    card.set_accessibility_label(spoken_card(*shown));
    card.set_clock_follower(
        [shown, lead = spoken_card_lead(*shown), said = spoken_status(*shown)](View& v) mutable {
            std::string now = spoken_status(*shown);
            if (now == said) return true;
            said = std::move(now);
            v.set_accessibility_label(lead + ", " + said);
            return true;
        });
}

}  // namespace

// The left column holds the kicker, title and context line, and its width is what the 130-wide
// countdown and a gap of 14 leave over.
Built build_hero(const Event& event, const Callbacks& callbacks, double y) {
    const double inner = CARD_W - 2 * PAD;  // 368
    const double right_w = 130;
    const double left_w = inner - right_w - 14;  // 224
    const double right_x = PAD + left_w + 14;    // 254
    Color accent = calendar_color(event.color);

    auto card = std::make_shared<ui::Card>(Rect{CARD_X, y, CARD_W, 10});
    // The followers run after this function has returned, when the caller's event may be gone, so
    // they share ownership of this copy.
    auto shown = std::make_shared<const Event>(event);
    speak_card(*card, shown);
    card->configure({.gradient = std::pair{theme::CARD_TOP, theme::CARD_BOTTOM},
                     .border = white(0.07),
                     .radius = theme::R_HERO,
                     .accent = accent});

    auto kicker = ui::label(
        "UP NEXT", 11,
        {.weight = theme::SEMIBOLD, .color = white(0.38), .tracking = 0.77, .upper = true});
    kicker->set_frame_origin({16, 16});
    card->add_subview(kicker);
    double cy = 16 + kicker->frame().height + 6;

    auto title = ui::wrapping_label(
        calendar_data::shown_title(event), 19,
        {.weight = theme::SEMIBOLD, .color = theme::TEXT_PRIMARY, .width = left_w, .max_lines = 2});
    title->set_frame_origin({16, cy});
    card->add_subview(title);
    cy += title->frame().height + 6;

    // The dot takes the first 14 of the column, which is why the context line starts at 30 and is
    // 14 narrower than the title.
    card->add_subview(std::make_shared<ui::Dot>(Rect{16, cy + 6, 6, 6}, accent));
    auto context = ui::label(
        context_line(event), 13,
        {.weight = theme::REGULAR, .color = white(0.5), .width = left_w - 14, .tabular = true});
    context->set_frame_origin({30, cy});
    card->add_subview(context);
    cy += context->frame().height;

    // Placed from the card's top and without moving cy, so the card's height follows from the left
    // column alone.
    add_countdown(
        *card, [shown] { return calendar_data::countdown(shown->start); }, 26, "TO GO", right_x,
        right_w, 14);

    // The button adds 14 + 34 = 48 to the card; without a link the card ends 16 below the context
    // line.
    if (has_link(event)) {
        cy += 14;
        card->add_subview(join_button(event, callbacks, cy, 34));
        cy += 34;
    }

    double height = cy + 16;
    card->set_frame_size({CARD_W, height});
    return {card, height};
}

// Laid out like build_hero, with a narrower countdown and a progress bar under the text. Here the
// dot stands beside the kicker, so the context line keeps the column's full width.
Built build_hero_now(const Event& event, const Callbacks& callbacks, double y) {
    const double inner = CARD_W - 2 * PAD;  // 368
    const double right_w = 108;
    const double left_w = inner - right_w - 14;  // 246
    const double right_x = PAD + left_w + 14;    // 276
    Color accent = calendar_color(event.color);

    auto card = std::make_shared<ui::Card>(Rect{CARD_X, y, CARD_W, 10});
    auto shown = std::make_shared<const Event>(event);
    speak_card(*card, shown);
    card->configure({.fill = theme::CARD_NOW,
                     .border = theme::NOW_BORDER,
                     .radius = theme::R_HERO,
                     .accent = accent});

    card->add_subview(std::make_shared<ui::Dot>(Rect{16, 20, 7, 7}, theme::LIVE_DOT));
    auto kicker = ui::label(
        "HAPPENING NOW", 11,
        {.weight = theme::SEMIBOLD, .color = theme::LIVE_DOT, .tracking = 0.77, .upper = true});
    kicker->set_frame_origin({31, 16});
    card->add_subview(kicker);
    double cy = 16 + kicker->frame().height + 6;

    auto title = ui::wrapping_label(
        calendar_data::shown_title(event), 18,
        {.weight = theme::SEMIBOLD, .color = theme::TEXT_PRIMARY, .width = left_w, .max_lines = 2});
    title->set_frame_origin({16, cy});
    card->add_subview(title);
    cy += title->frame().height + 5;

    auto context = ui::label(
        context_line(event), 12.5,
        {.weight = theme::REGULAR, .color = white(0.46), .width = left_w, .tabular = true});
    context->set_frame_origin({16, cy});
    card->add_subview(context);
    cy += context->frame().height;

    add_countdown(
        *card, [shown] { return calendar_data::countdown(shown->end); }, 22, "LEFT", right_x,
        right_w, 16);
    cy += 12;

    // The track is added before the bar, which lies over it at the same origin and height.
    auto track = std::make_shared<ui::Card>(Rect{16, cy, inner, 4});
    track->configure({.fill = white(0.1), .radius = 2});
    card->add_subview(track);
    // Keeps the bar between 2 and the full width: a share of 0.25 gives 92 of 368, 0 or less gives
    // 2, and 1.5 gives 368. Non-finite shares are turned into 0 first, because std::min(1.0, NaN)
    // returns 1.0 and would draw a full bar.
    auto bar_width = [shown, inner] {
        double share = calendar_data::progress(*shown);
        if (!std::isfinite(share)) share = 0;
        return std::max(2.0, inner * std::min(1.0, share));
    };
    auto bar = std::make_shared<ui::Card>(Rect{16, cy, bar_width(), 4});
    bar->configure({.fill = accent, .radius = 2});
    // Captures bar_width by value, and with it the shared event and the inner width, so nothing
    // refers back to this call's locals. Only the width changes; the height is read from the view.
    bar->set_clock_follower([bar_width](View& v) {
        v.set_frame_size({bar_width(), v.frame().height});
        return true;
    });
    card->add_subview(bar);
    cy += 4;

    if (has_link(event)) {
        cy += 12;
        card->add_subview(join_button(event, callbacks, cy, 32));
        cy += 32;
    }

    double height = cy + 16;
    card->set_frame_size({CARD_W, height});
    return {card, height};
}

}  // namespace quorvel::views
