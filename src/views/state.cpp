/*
 * Fills the state's calendar list at construction and derives the footer's and the update row's
 * texts from its fields. Those texts are worked out afresh at each call and nothing is cached, so
 * they follow whatever the application last stored.
 */
#include "views/state.h"

#include <cmath>

#include "support/clock.h"
#include "support/error.h"
#include "support/settings.h"
#include "support/text.h"

namespace quorvel::views {

std::optional<PopoverView> popover_view_named(const std::string& name) {
    if (name == "menu") return PopoverView::Menu;
    if (name == "settings") return PopoverView::Settings;
    if (name == "add") return PopoverView::Add;
    if (name == "pick") return PopoverView::Pick;
    return std::nullopt;
}

State::State(std::optional<calendars::CalendarList> list, bool login)
    : version(support::settings().version_text()), launch_at_login(login) {
    // A given list is taken even when empty; only a missing one is read from the file.
    if (list) {
        calendars = std::move(*list);
        return;
    }
    try {
        // Before "::" the name lookup ignores the data member, so this calls the namespace's
        // function. Exceptions other than support::Error leave the constructor.
        calendars = calendars::load();
    } catch (const support::Error& e) {
        calendars_error = e.what();
    }
}

std::string State::synced_label() const {
    // The order sets the priority. An error with no events to show skips this text and the failing
    // names too, and falls through to the sync time.
    if (error && !error->empty() && !events.empty())
        return "Couldn't refresh \u00b7 showing last update";
    // Meetings came, but not from every calendar: each failing one by name, as far as the
    // footer's width allows. (When nothing came, the menu shows the first one's failure.)
    if (!failing_calendars.empty() && !(error && !error->empty())) {
        std::string names;
        for (const auto& name : failing_calendars) names += (names.empty() ? "" : ", ") + name;
        // Counted in characters, not bytes: a longer text keeps 43 and the ellipsis makes 44.
        if (support::utf8_length(names) > FAILING_NAMES_SHOWN)
            names = support::utf8_take(names, FAILING_NAMES_SHOWN - 1) + "\u2026";
        return "Couldn't read " + names;
    }
    if (!last_synced) return "Not synced yet";
    long long secs = static_cast<long long>(std::trunc(support::now_seconds() - *last_synced));
    // A clock set back gives a negative age, which also lands here. Later ages round down: 3599
    // seconds read "59 min ago", 7199 read "1h ago".
    if (secs < 60) return "Updated just now";
    long long mins = secs / 60;
    if (mins < 60) return "Updated " + std::to_string(mins) + " min ago";
    return "Updated " + std::to_string(mins / 60) + "h ago";
}

std::string State::update_subtitle() const {
    if (update_status && !update_status->empty()) return *update_status;
    return "You're on version " + version;
}

std::string State::update_value() const {
    // A found update comes first, whether or not there is a feed.
    if (pending_update) return "v" + pending_update->version + " available";
    // Without a feed nothing is ever checked: say who brings updates instead.
    if (!updater::has_update_feed())
        return login_item_is_build ? "No update feed" : "Package manager";
    return "Up to date";
}

}  // namespace quorvel::views
