// Calendars of kind "desktop": a calendar the desktop already has, read through the module
// quorvel-eds.so as a VCALENDAR that our own reader reads, as it reads a feed.
#include <dlfcn.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "calendar_data/desktop_calendars.h"
#include "calendar_data/ical_reader.h"
#include "calendar_data/source.h"
#include "calendars/entry_kinds.h"
#include "support/anchor.h"
#include "support/crypto.h"
#include "support/module_loader.h"
#include "support/text.h"

// Connects calendars of kind "desktop" to the loadable module: two static registrations hand the
// program the functions for reading, watching and labelling them, and the module is loaded the
// first time one of these needs it. A reading passes the module's VCALENDAR on to the iCal reader.
// Readings and listings also record which UIDs exist, under one mutex, and the status text is
// answered from that record without asking the desktop again.
QUORVEL_ANCHOR(source_desktop)

namespace quorvel::calendar_data {

namespace {

std::int64_t epoch_seconds(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// What the last look found of each calendar (a reading of it, or a listing of all), by UID.
std::mutex found_mutex;
// Callers must hold found_mutex, here and for listed_uids: both return a reference to shared
// state.
std::map<std::string, bool>& found_uids() {
    static std::map<std::string, bool> uids;
    return uids;
}
// The UIDs of the last listing; none before one answered.
std::optional<std::set<std::string>>& listed_uids() {
    static std::optional<std::set<std::string>> uids;
    return uids;
}

void note_found(const std::string& uid, bool found) {
    std::lock_guard lock(found_mutex);
    found_uids()[uid] = found;
}

// A listing overrules earlier readings. If A was read successfully and a later listing holds only
// B, A turns to false; B gets no entry in the map but is known through the listed set.
void note_listing(const DesktopListing& listing) {
    std::lock_guard lock(found_mutex);
    // emplace() discards the previous listing and starts with an empty set.
    auto& listed = listed_uids().emplace();
    for (const auto& c : listing.calendars) listed.insert(c.uid);
    for (auto& [uid, found] : found_uids()) found = listed.count(uid) != 0;
}

// What is noted for the UID itself comes first, so a calendar created after the last listing
// counts as present once it has been read. A UID with no note counts as removed only if a listing
// has answered and lacks it; before that nothing is claimed.
bool is_removed(const std::string& uid) {
    std::lock_guard lock(found_mutex);
    if (auto it = found_uids().find(uid); it != found_uids().end()) return !it->second;
    const auto& listed = listed_uids();
    return listed && !listed->count(uid);
}

std::string uid_of(const calendars::CalendarEntry& e) {
    return e.text("source_uid");
}

std::vector<Event> fetch_desktop(const calendars::CalendarEntry& entry) {
    std::string uid = uid_of(entry);
    if (uid.empty()) throw support::Error("the calendar has no source_uid");
    DesktopModule* module = desktop_module();
    if (!module) throw support::Error(std::string(EDS_NOT_RUNNING));
    TimePoint now = support::now();
    Window window = window_for(now);
    DesktopRead read = module->read(uid, epoch_seconds(window.start), epoch_seconds(window.end),
                                    DESKTOP_TIMEOUT_SECONDS);
    // Not found with a problem means the desktop could not be asked. Throwing before note_found
    // keeps the last known state, so an outage does not show the calendar as removed.
    if (!read.found && !read.problem.empty()) throw support::Error(std::string(EDS_NOT_RUNNING));
    note_found(uid, read.found);
    if (!read.found) return {};  // shown as removed; nothing to read
    // Here the calendar exists but could not be read: it is already noted as present, and the
    // module's own reason is passed on.
    if (!read.problem.empty()) throw support::Error(read.problem);
    return events_from_ics(std::move(read.vcalendar), entry, read.owners, now);
}

std::shared_ptr<void> watch_desktop(const std::vector<calendars::CalendarEntry>& entries,
                                    Window window, std::function<void()> changed) {
    std::vector<std::string> uids;
    for (const auto& e : entries)
        if (!uid_of(e).empty()) uids.push_back(uid_of(e));
    // With no UID to watch the module is not even loaded. A null result means there is no watch;
    // otherwise the caller must keep the handle for as long as it wants the calls.
    DesktopModule* module = uids.empty() ? nullptr : desktop_module();
    if (!module) return nullptr;
    return module->watch(uids, epoch_seconds(window.start), epoch_seconds(window.end),
                         std::move(changed));
}

const SourceRegistration desktop({
    .kind = std::string(DESKTOP_KIND),
    .fetch = fetch_desktop,
    .readable = [](const calendars::CalendarEntry& e) { return !uid_of(e).empty(); },
    .address = [](const calendars::CalendarEntry& e) { return uid_of(e); },
    .needs_account = false,
    .offered = [] { return true; },
    .watch = watch_desktop,
    .status =
        [](const calendars::CalendarEntry& e) {
            return is_removed(uid_of(e)) ? std::string(REMOVED_FROM_COMPUTER) : std::string();
        },
});

const calendars::EntryKindRegistration desktop_rules({
    .kind = std::string(DESKTOP_KIND),
    .address_key = "source_uid",
    .default_name = [](const calendars::CalendarEntry&) { return std::string("Calendar"); },
    .default_source = [](const calendars::CalendarEntry&) { return std::string("Personal"); },
});

DesktopModule* load() {
#ifndef QUORVEL_EDS_MODULE_SUBDIR
    // Built without the module's directory, the program treats every desktop calendar as it does
    // when the module fails to load.
    return nullptr;
#else
    auto loaded =
        support::load_module(EDS_MODULE_FILE, QUORVEL_EDS_MODULE_SUBDIR, EDS_MODULE_ENTRY, false);
    if (!loaded.handle) return nullptr;
    // The library is not closed here, because the object returned by the entry point runs code
    // inside it.
    auto entry = reinterpret_cast<DesktopModule* (*)()>(::dlsym(loaded.handle, EDS_MODULE_ENTRY));
    return entry();
#endif
}

}  // namespace

// The static is initialised once, even with several threads calling. A failed load is remembered
// too: nullptr stays the answer until the program restarts.
DesktopModule* desktop_module() {
    static DesktopModule* const module = load();
    return module;
}

DesktopListing list_desktop_calendars() {
    DesktopModule* module = desktop_module();
    DesktopListing listing;
    if (module) listing = module->list(DESKTOP_TIMEOUT_SECONDS);
    // A failed listing returns before note_listing; otherwise its empty list would mark every
    // known calendar as removed. Any calendars it did bring are dropped, and the module's own text
    // gives way to the fixed one.
    if (!module || !listing.problem.empty()) {
        listing.calendars.clear();
        listing.problem = std::string(EDS_NOT_RUNNING);
        return listing;
    }
    note_listing(listing);
    return listing;
}

calendars::CalendarEntry blank_desktop(const DesktopCalendar& calendar, const std::string& name,
                                       const std::string& color,
                                       const calendars::CalendarList& existing) {
    // A name of blanks counts as not given: "  " falls back to the calendar's name, and to
    // "Calendar" if that is empty as well.
    std::string chosen_name = support::trim(name);
    if (chosen_name.empty()) chosen_name = calendar.name.empty() ? "Calendar" : calendar.name;
    std::string chosen_color = color;
    if (chosen_color.empty()) chosen_color = calendar.color;
    // Comes last because it depends on the entries already there; a given colour or the desktop's
    // own is taken even if another entry uses it.
    if (chosen_color.empty()) chosen_color = calendars::next_free_color(existing);
    calendars::ordered_json e = calendars::ordered_json::object();
    e["id"] = support::uuid4_hex().substr(0, 12);
    e["kind"] = DESKTOP_KIND;
    e["name"] = chosen_name;
    e["source"] = calendar.account.empty() ? std::string("Personal") : calendar.account;
    e["color"] = chosen_color;
    e["enabled"] = true;
    e["source_uid"] = calendar.uid;
    return calendars::CalendarEntry(std::move(e));
}

bool reads_desktop_calendar(const calendars::CalendarList& list, const std::string& uid) {
    // The kind is compared as well as the UID, so an entry of another kind with the same
    // source_uid does not count.
    for (const auto& e : list)
        if (e.kind_text() == DESKTOP_KIND && uid_of(e) == uid) return true;
    return false;
}

calendars::CalendarList add_desktop(const DesktopCalendar& calendar, const std::string& name,
                                    const std::string& color) {
    // The first function recognises an entry that already reads this calendar, by the same test as
    // reads_desktop_calendar. The second builds the new entry from the list it is handed, so the
    // free colour is chosen against that list.
    return calendars::add_entry(
        [&](const calendars::CalendarEntry& e) {
            return e.kind_text() == DESKTOP_KIND && uid_of(e) == calendar.uid;
        },
        [&](const calendars::CalendarList& list) {
            return blank_desktop(calendar, name, color, list);
        });
}

}  // namespace quorvel::calendar_data
