#pragma once
// Calendars of kind "desktop": the desktop's own (Evolution Data Server), named by their
// `source_uid`, read through the module of desktop_module.h and our own iCal reader.
#include <optional>
#include <string>
#include <string_view>

#include "calendar_data/desktop_module.h"
#include "calendars/calendars.h"

namespace quorvel::calendar_data {

inline constexpr std::string_view DESKTOP_KIND = "desktop";
// Why nothing of the desktop can be read: the service is not installed, or there is no
// session bus to reach it on.
inline constexpr std::string_view EDS_NOT_RUNNING = "Evolution Data Server is not running";
inline constexpr std::string_view NO_DESKTOP_CALENDARS =
    "No calendars on this computer (Evolution Data Server is not running)";
// The settings row of an entry whose calendar the desktop no longer has.
inline constexpr std::string_view REMOVED_FROM_COMPUTER = "Removed from this computer";
// Every wait on the desktop's services: connecting to a calendar, each request.
inline constexpr int DESKTOP_TIMEOUT_SECONDS = 10;

// The module, loaded at the first call; nullptr when it is not there or does not load.
DesktopModule* desktop_module();

// The desktop's calendars; `problem` is EDS_NOT_RUNNING when it cannot be asked.
DesktopListing list_desktop_calendars();

// A new entry for a desktop calendar: its name and colour unless given (a free palette colour
// when it has none), its account as the source label.
calendars::CalendarEntry blank_desktop(const DesktopCalendar& calendar, const std::string& name,
                                       const std::string& color,
                                       const calendars::CalendarList& existing);
// Adds it to the list unless an entry reads it already.
calendars::CalendarList add_desktop(const DesktopCalendar& calendar, const std::string& name = "",
                                    const std::string& color = "");
// Whether an entry of the list reads this desktop calendar.
bool reads_desktop_calendar(const calendars::CalendarList& list, const std::string& uid);

}  // namespace quorvel::calendar_data
