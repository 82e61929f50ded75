#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calendars/calendar_entry.h"

namespace quorvel::calendars {

using CalendarList = std::vector<CalendarEntry>;

// The five calendar colours, in order.
extern const std::vector<std::string> PALETTE;

// The one process-wide lock held by every load and save. Every write also holds the file
// lock on lock_file(), which other processes (the app, `quorvel bar`, other verbs) take too.
extern std::recursive_mutex list_mutex;

std::filesystem::path config_dir();
std::filesystem::path config_file();
std::filesystem::path backup_file();
std::filesystem::path lock_file();

// Reads the list, repairing damaged entries and migrating the two older forms (and saving,
// under the file lock, when it changed anything). No file gives an empty list. A file that
// is there but cannot be read as a list (not a regular file, over the size ceiling, not
// JSON, a value of the wrong type) raises support::UnreadableFile and is left untouched.
CalendarList load();
// Writes the list atomically under the file lock; the file it replaces becomes the backup
// once the new one is in place. An empty list is not written over a file that has calendars
// unless allow_empty is given. Raises support::UnreadableFile, writing nothing, when the
// file there cannot be read.
void save(const CalendarList& calendars, bool allow_empty = false);
bool file_has_entries();

struct Description {
    std::string owner;
    std::string source;
    std::string suggested_name;
    // The address itself names the calendar (a Google address, by its owner); else the name
    // is only its host's.
    bool named_by_address = false;
};

// A feed address as typed, as it is stored and read: trimmed, webcal:// and webcals:// (the
// links web pages offer for subscribing) read as https://.
std::string feed_address(const std::string& typed);
// The fast recognition: an http or https address (or webcal) whose path ends in ".ics".
bool is_valid_ics(const std::optional<std::string>& url);
// Any http or https address (or webcal) with a host: one whose answer may be a feed.
bool is_web_address(const std::optional<std::string>& url);
// The name of the calendar of the list that reads this address already; none when none does.
std::optional<std::string> already_listed(const CalendarList& list, const std::string& url);
// The refusal of such an address.
std::string already_listed_text(const std::string& name);
Description describe(const std::optional<std::string>& url);
std::string name_from_owner(const std::string& owner);
std::string next_free_color(const CalendarList& existing);
CalendarEntry blank_entry(const std::string& url, const CalendarList& existing);
CalendarEntry blank_google(const std::string& account, const std::string& calendar_id,
                           const std::string& summary, const CalendarList& existing);

// The edits: each loads, changes, saves and returns the new list, all under the file lock, so
// edits of several processes never undo each other. An edit that changes nothing writes
// nothing. A list that cannot be read raises support::UnreadableFile and is left as it is.
CalendarList add(const std::string& url, const std::string& name = "",
                 const std::string& color = "");
CalendarList add_google(const std::string& account, const std::string& calendar_id,
                        const std::string& summary = "", const std::string& name = "",
                        const std::string& color = "");
// A kind of another unit's: adds `make`'s entry (given the list as it stands), with the name
// and colour when given, unless an entry for which `same` holds is already there.
CalendarList add_entry(const std::function<bool(const CalendarEntry&)>& same,
                       const std::function<CalendarEntry(const CalendarList&)>& make,
                       const std::string& name = "", const std::string& color = "");
CalendarList remove(const std::string& cal_id);
CalendarList rename(const std::string& cal_id, const std::string& name);
CalendarList set_enabled(const std::string& cal_id, bool enabled);

// The JSON text of a list as config.json holds it.
std::string serialize(const CalendarList& calendars);

}  // namespace quorvel::calendars
