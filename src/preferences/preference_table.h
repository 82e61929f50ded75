#pragma once
// The preferences, one definition each: key, default, choices with their labels, and the
// settings row's texts for those the settings show (views/settings_preferences.h lists the
// rows in their order). A preference whose values are a kind of a unit this one may not see
// is defined beside the rows instead: the tray icon's countdown, a platform kind.
#include <string>

#include "preferences/setting.h"
#include "support/text.h"

namespace quorvel::preferences {

// The choices the settings offer for the first reminder; 0 is off.
inline constexpr int REMIND_CHOICES[] = {0, 1, 2, 5, 10, 15};

// Minutes before a meeting's start for the first reminder; 0 for none. The file may hold any
// whole number of minutes up to a day.
inline constexpr Number REMIND_MINUTES_BEFORE{
    .key = "remind_minutes_before",
    .low = 0,
    .high = 24 * 60,
    .fallback = 2,
    .offered = REMIND_CHOICES,
    .choice_label = [](int minutes) -> std::string {
        if (minutes == 0) return "Off";
        return std::to_string(minutes) + (minutes == 1 ? " minute before" : " minutes before");
    },
    .value_label = [](int minutes) -> std::string {
        return minutes == 0 ? "Off" : std::to_string(minutes) + " min before";
    },
    .row = Row{"Remind me", "A notification before each meeting"}};

// A second reminder when the meeting starts.
inline constexpr Flag REMIND_AT_START{
    .key = "remind_at_start",
    .fallback = true,
    .row = Row{"Remind me again at the start", "When the meeting begins"}};

// Host names of an organisation's own meeting service, lower case; no row, the file only.
inline constexpr TextList EXTRA_LINK_HOSTS{
    .key = "extra_link_hosts",
    .clean = [](std::string_view host) { return support::to_lower_ascii(support::trim(host)); },
    .row = std::nullopt};

// The user's e-mail addresses besides those the calendars reveal (the signed-in accounts, a
// Google feed address's owner): a meeting one of them declined is left out. Lower case.
inline constexpr TextList MY_ADDRESSES{
    .key = "my_addresses",
    .clean =
        [](std::string_view address) { return support::to_lower_ascii(support::trim(address)); },
    .row = Row{"My e-mail addresses", "Meetings you declined under them stay out"}};

}  // namespace quorvel::preferences
