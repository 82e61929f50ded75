#pragma once
// The popover's content: stateless builders that turn the application state into views.
// Every builder makes a fresh tree at every call and keeps no reference to it. Controls are
// bound to the typed callbacks while building (views/callbacks.h).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calendar_data/event.h"
#include "platform/color.h"
#include "platform/view.h"
#include "support/clock.h"
#include "theme/theme.h"
#include "views/callbacks.h"
#include "views/state.h"

namespace quorvel::views {

using calendar_data::Event;
using platform::Color;
using platform::View;

// Layout constants, in points.
inline constexpr double W = theme::WIDTH;
inline constexpr double PAD = 16;
inline constexpr double CARD_X = 10;
inline constexpr double CARD_W = W - 2 * CARD_X;
inline constexpr double ROW_H = 38;
inline constexpr int MAX_LIST_ROWS = 8;

// The add view's help text: where Google Calendar shows a calendar's secret iCal address.
extern const std::string HELP_TEXT;

// A view (origin (0, 0), width W for the builders below) and its height.
struct Built {
    std::shared_ptr<View> view;
    double height = 0;
};

// A calendar's colour text through hexc; ACCENT when it is none or empty.
Color calendar_color(const std::optional<std::string>& hex_or_none);

// Header (48 high) and footer (36 high) of every view.
Built build_header(const State& state, const Callbacks& callbacks);
Built build_footer(const State& state, const Callbacks& callbacks);

// The meeting cards: UP NEXT and HAPPENING NOW, a Card at (CARD_X, y, CARD_W, height).
Built build_hero(const Event& event, const Callbacks& callbacks, double y);
Built build_hero_now(const Event& event, const Callbacks& callbacks, double y);

// What a screen reader hears of a meeting, in whole minutes: its row ("10:00 to 11:00,
// Design review, Work, now, 24 minutes left", with the row's badge when it has one) and its
// card ("Up next: Customer call, in 34 minutes").
std::string spoken_duration(long long seconds);
std::string spoken_status(const Event& event);
std::string spoken_row(const Event& event, const std::string& badge);
std::string spoken_card(const Event& event);
// What comes before spoken_status in those: the part that stays while the phase does.
std::string spoken_row_lead(const Event& event, const std::string& badge);
std::string spoken_card_lead(const Event& event);

// The menu body and its parts.
Built build_menu(const State& state, const Callbacks& callbacks);
// A menu built now stays right while its texts and bars follow the clock in place
// (View::follow_clock), with the state itself unchanged, until the first instant after now at
// which a meeting starts or ends, the meeting the cards name as just started changes, or the
// day turns: that instant.
support::TimePoint menu_stays_until(const State& state);
Built build_day_divider(const std::string& text, double width);
Built build_event_row(const Event& event, const State& state, const Callbacks& callbacks,
                      double width, bool is_next = false, bool next_day = false);

// The settings body and its generic row.
Built build_settings(const State& state, const Callbacks& callbacks);
Built build_settings_row(double width, const std::string& title,
                         const std::optional<std::string>& subtitle = std::nullopt,
                         const std::optional<std::string>& value = std::nullopt,
                         std::function<void()> on_click = {},
                         std::shared_ptr<View> accessory = nullptr);

// The preference rows under "Open at login" (origin (0, 0), CARD_W wide), one for each of
// PREFERENCE_ROWS (views/settings_preferences.h) in its order: a switch for a flag, a choice
// that opens a small menu under its row for a number or a choice.
Built build_preference_rows(const State& state, const Callbacks& callbacks);

// The add-calendar body; "Add" hands the name field's text to commit_add.
Built build_add(const State& state, const Callbacks& callbacks);

// The calendar picker body.
Built build_pick(const State& state, const Callbacks& callbacks);

}  // namespace quorvel::views
