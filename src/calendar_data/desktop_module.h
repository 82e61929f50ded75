#pragma once
// The calendars of the desktop (Evolution Data Server: GNOME Online Accounts, Evolution, GNOME
// Calendar) are read by the module quorvel-eds.so, the only part linking libecal and its two
// dozen libraries. The program loads it only where a desktop calendar is in the list or the
// add view lists them (desktop_calendars.h). The module speaks in standard types alone and
// uses nothing of the program's.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::calendar_data {

// One calendar the desktop has.
struct DesktopCalendar {
    std::string uid;      // the ESource's UID
    std::string name;     // its display name
    std::string account;  // "ann@example.com — Google", or the group it sits in ("Personal")
    std::string color;    // "#RRGGBB" (upper case), or "" when it has none
};

struct DesktopListing {
    std::vector<DesktopCalendar> calendars;  // enabled ones, grouped by account
    std::string problem;  // why the desktop could not be asked; empty when it answered
};

// What one calendar holds in a window.
struct DesktopRead {
    bool found = false;  // false: no such calendar on this computer (any more)
    // A VCALENDAR: the VEVENTs occurring in the window (a series whole, with all its
    // overrides) and the VTIMEZONEs they name.
    std::string vcalendar;
    // The user's own addresses there: the calendar's e-mail address and its account's.
    std::vector<std::string> owners;
    std::string problem;  // why it could not be read; empty when it was
};

class DesktopModule {
  public:
    // Seconds since the epoch; `timeout_s` bounds every wait on the desktop's services.
    virtual DesktopListing list(int timeout_s) = 0;
    virtual DesktopRead read(const std::string& uid, std::int64_t start, std::int64_t end,
                             int timeout_s) = 0;
    // Until the handle is dropped, `changed` is called (on the module's own thread, a moment
    // after the last of a burst) when a meeting of these calendars in the window is added,
    // changed or removed, or when a calendar is added, removed, enabled, disabled or renamed.
    virtual std::shared_ptr<void> watch(const std::vector<std::string>& uids, std::int64_t start,
                                        std::int64_t end, std::function<void()> changed) = 0;

  protected:
    ~DesktopModule() = default;
};

inline constexpr const char* EDS_MODULE_FILE = "quorvel-eds.so";
// The entry point the module exports: DesktopModule* ().
inline constexpr const char* EDS_MODULE_ENTRY = "quorvel_eds_module";

}  // namespace quorvel::calendar_data
