#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calendar_data/caldav.h"
#include "calendar_data/desktop_module.h"
#include "calendar_data/event.h"
#include "calendars/calendars.h"
#include "google_auth/token_store.h"
#include "preferences/preferences.h"
#include "updater/updater.h"

namespace quorvel::views {

// How many characters of failing calendars' names the footer shows (then an ellipsis): as
// many as fit beside "Quit" at 11 points.
inline constexpr size_t FAILING_NAMES_SHOWN = 44;

// What the popover shows: the meetings, the settings, the add form or the calendar picker.
enum class PopoverView { Menu, Settings, Add, Pick };

// The view of a command-line name ("menu", "settings", "add", "pick"); none for another.
std::optional<PopoverView> popover_view_named(const std::string& name);

// The application state every view reads. The application changes it, on the main thread only.
class State {
  public:
    // Reads the calendar list (or takes the given one) and the login item's presence. A list
    // file that cannot be read leaves the list empty and says why in calendars_error.
    explicit State(std::optional<calendars::CalendarList> calendars = std::nullopt,
                   bool launch_at_login = false);

    std::string version;
    PopoverView view = PopoverView::Menu;
    calendars::CalendarList calendars;
    // Why the calendar list file could not be read when last read; none when it could. Each
    // refresh then reports it as its error.
    std::optional<std::string> calendars_error;
    std::vector<calendar_data::Event> events;
    std::optional<std::string> error;
    // The calendars the last refresh could not read, by name, in the list's order.
    std::vector<std::string> failing_calendars;
    std::optional<std::string> expanded_event_id;
    // Points the day list gives up because the screen is too short for the whole popover.
    double list_shrink = 0;
    std::optional<double> last_synced;  // wall-clock seconds
    bool launch_at_login = false;
    // The running program is a build tree's, not an installed one: login would start it, and
    // no package manager updates it.
    bool login_item_is_build = false;
    // The preferences as preferences.json holds them (the defaults while it cannot be read).
    preferences::Preferences preferences;
    // A list row's text as typed, by the preference's key, while it reads as the stored list
    // (a trailing comma, say); the row shows the stored list otherwise.
    std::map<std::string, std::string> typed_lists;
    // The key of the settings row whose menu of choices is open.
    std::optional<std::string> open_choice_menu;
    std::map<std::string, std::string> draft = {{"url", ""}, {"name", ""}, {"color", ""}};
    bool help_open = false;
    // The look at a drafted address that the fast rule does not know: is its answer a feed?
    struct DraftCheck {
        enum class Stage { Checking, Feed, Failed };
        std::string url;  // as feed_address gives it
        Stage stage = Stage::Checking;
        std::string name;    // the feed's own name, when it gives one
        std::string reason;  // why not, when Failed
    };
    std::optional<DraftCheck> draft_check;
    std::optional<updater::UpdateInfo> pending_update;
    std::optional<std::string> update_status;
    std::optional<std::string> sign_in_error;
    // The desktop's calendars, as the add view last asked for them; none until they came.
    std::optional<calendar_data::DesktopListing> desktop_calendars;
    bool signing_in = false;
    // The add view's CalDAV account fields as typed ("server", "user", "password"), whether
    // a connection with them is under way, and its failure.
    std::map<std::string, std::string> caldav_draft;
    bool caldav_connecting = false;
    std::optional<std::string> caldav_error;
    // The CalDAV account whose calendars the picker shows (its items' ids are their hrefs);
    // none while it shows a Google account's.
    struct CaldavPick {
        std::string server, user;
        std::vector<calendar_data::caldav::CalendarInfo> calendars;
    };
    std::optional<CaldavPick> pick_caldav;
    std::optional<std::string> pick_account;
    std::vector<google_auth::AccountCalendar> pick_calendars;
    std::set<std::string> pick_selected;

    // The footer's sync text.
    std::string synced_label() const;
    // The settings row's texts about updates: without an update feed, who updates this build.
    std::string update_subtitle() const;
    std::string update_value() const;
};

}  // namespace quorvel::views
