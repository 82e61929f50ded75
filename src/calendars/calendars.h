#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calendars/calendar_entry.h"

namespace quorvel::calendars {

using CalendarList = std::vector<CalendarEntry>;

// The five calendar colours, in order.
extern const std::vector<std::string> PALETTE;

// The one process-wide lock held by every load and save.
extern std::recursive_mutex _LOCK;

std::filesystem::path CONFIG_DIR();
std::filesystem::path CONFIG_FILE();
std::filesystem::path BACKUP_FILE();

// Reads the list, repairing damaged entries and migrating the two older forms (and saving
// when it changed anything). No file, an unreadable one, or one that is not a well-formed
// list gives an empty list and is left untouched.
CalendarList load();
// Writes the list atomically, after copying the previous file to the backup. An empty list
// is not written over a file that has calendars unless allow_empty is given.
void save(const CalendarList& calendars, bool allow_empty = false);
bool _file_has_entries();

struct Description {
    std::string owner;
    std::string source;
    std::string suggested_name;
};

bool is_valid_ics(const std::optional<std::string>& url);
Description describe(const std::optional<std::string>& url);
std::string _name_from_owner(const std::string& owner);
std::string next_free_color(const CalendarList& existing);
CalendarEntry _blank(const std::string& url, const CalendarList& existing);
CalendarEntry blank_google(const std::string& account, const std::string& calendar_id,
                           const std::string& summary, const CalendarList& existing);

// The edits: each loads, changes, saves and returns the new list.
CalendarList add(const std::string& url, const std::string& name = "", const std::string& color = "");
CalendarList add_google(const std::string& account, const std::string& calendar_id,
                        const std::string& summary = "", const std::string& name = "",
                        const std::string& color = "");
CalendarList remove(const std::string& cal_id);
CalendarList rename(const std::string& cal_id, const std::string& name);
CalendarList set_enabled(const std::string& cal_id, bool enabled);

// The JSON text of a list as config.json holds it.
std::string serialize(const CalendarList& calendars);

}  // namespace quorvel::calendars
