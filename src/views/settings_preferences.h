#pragma once
// The preferences the settings show as rows, in their order, and the definitions of those
// whose values are platform kinds (which the preferences unit may not see). A new row is its
// definition (here or in preferences/preference_table.h) and its place in PREFERENCE_ROWS.
#include <algorithm>
#include <variant>

#include "platform/status_item.h"
#include "preferences/preference_table.h"

namespace quorvel::views {

// Whether the tray icon carries the countdown: where the panel shows no title (told by the
// desktop), always, or never.
inline constexpr preferences::Choice<platform::IconCountdown, 3> ICON_COUNTDOWN{
    .key = "icon_countdown",
    .fallback = platform::IconCountdown::Automatic,
    .options = {{{platform::IconCountdown::Automatic, "automatic", "Automatic"},
                 {platform::IconCountdown::AlwaysShown, "always", "Always"},
                 {platform::IconCountdown::NeverShown, "never", "Never"}}},
    .row = preferences::Row{"Countdown in the tray icon", "For panels that show icons only"}};

// A row's preference, of one of the kinds the rows know how to show: a switch for a flag, a
// menu of choices for a number or a choice, a text field under the row for a list.
using PreferenceRow = std::variant<const preferences::Flag*, const preferences::Number*,
                                   const preferences::Choice<platform::IconCountdown, 3>*,
                                   const preferences::TextList*>;

inline constexpr PreferenceRow PREFERENCE_ROWS[] = {&preferences::REMIND_MINUTES_BEFORE,
                                                    &preferences::REMIND_AT_START, &ICON_COUNTDOWN,
                                                    &preferences::MY_ADDRESSES};

// The list among the rows stored under `key`; none when no list row has it.
constexpr const preferences::TextList* list_row(std::string_view key) {
    for (const PreferenceRow& row : PREFERENCE_ROWS)
        if (auto* const* list = std::get_if<const preferences::TextList*>(&row))
            if ((*list)->key == key) return *list;
    return nullptr;
}
static_assert(std::ranges::all_of(PREFERENCE_ROWS,
                                  [](const PreferenceRow& row) {
                                      return std::visit([](auto* p) { return p->row.has_value(); },
                                                        row);
                                  }),
              "every preference among the rows has the row's texts");

}  // namespace quorvel::views
