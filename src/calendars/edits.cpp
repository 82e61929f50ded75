// The edit operations: load, change, save, return the new list.
#include <functional>
#include <optional>

#include "calendars/list_file.h"
#include "support/error.h"
#include "support/file_lock.h"
#include "support/paths.h"
#include "support/text.h"

namespace quorvel::calendars {

namespace {
// One read-change-write, held alone against every other process's and thread's.
CalendarList edit(const std::function<void(CalendarList&)>& change, bool allow_empty = false) {
    // Both locks are held until the return, so the list that is compared and written is the one
    // that was read. read_list and write_list take no lock themselves and rely on this.
    std::lock_guard lock(list_mutex);
    support::ensure_app_support_dir();
    support::FileLock file_lock(lock_file());
    ListFile current = read_list();
    // The change works on a copy; current keeps the list as read, for the comparison below and for
    // write_list.
    CalendarList list = current.list;
    // When the change throws, as add's does for a listed address, nothing has been written.
    change(list);
    // Unchanged, only a repair of the file is worth writing, and never as an empty list.
    if (list != current.list)
        write_list(list, allow_empty, current);
    else if (current.dirty)
        write_list(list, false, current);
    return list;
}

// An empty argument leaves what the entry was made with: a name of two blanks trims to nothing, so
// the suggested name stays. The color is taken as given, untrimmed.
void apply_name_and_color(CalendarEntry& entry, const std::string& name, const std::string& color) {
    std::string trimmed = support::trim(name);
    if (!trimmed.empty()) entry.set("name", trimmed);
    if (!color.empty()) entry.set("color", color);
}
}  // namespace

CalendarList add(const std::string& url, const std::string& name, const std::string& color) {
    return edit([&](CalendarList& list) {
        // Checked inside the edit, under the locks, so two adds of one address at the same time
        // cannot both find it absent.
        if (auto name_there = already_listed(list, url))
            throw support::Error(already_listed_text(*name_there));
        CalendarEntry entry = blank_entry(url, list);
        apply_name_and_color(entry, name, color);
        list.push_back(std::move(entry));
    });
}

CalendarList add_google(const std::string& account, const std::string& calendar_id,
                        const std::string& summary, const std::string& name,
                        const std::string& color) {
    return edit([&](CalendarList& list) {
        // Unlike add, a calendar already there is no error: the early return leaves the list as it
        // was, and the name and color given are ignored.
        for (const auto& e : list)
            if (e.kind() == CalendarKind::Google && e.account() == account &&
                e.calendar_id() == calendar_id)
                return;
        CalendarEntry entry = blank_google(account, calendar_id, summary, list);
        apply_name_and_color(entry, name, color);
        list.push_back(std::move(entry));
    });
}

CalendarList add_entry(const std::function<bool(const CalendarEntry&)>& same,
                       const std::function<CalendarEntry(const CalendarList&)>& make,
                       const std::string& name, const std::string& color) {
    // Both callbacks run under the locks on the list just read; make is called only when no entry
    // is the same.
    return edit([&](CalendarList& list) {
        for (const auto& e : list)
            if (same(e)) return;
        CalendarEntry entry = make(list);
        apply_name_and_color(entry, name, color);
        list.push_back(std::move(entry));
    });
}

CalendarList remove(const std::string& cal_id) {
    // Removing the last calendar rightly leaves an empty list, so this is the one edit that allows
    // it to be written. An unknown id erases nothing.
    return edit(
        [&](CalendarList& list) {
            std::erase_if(list, [&](const CalendarEntry& e) { return e.id() == cal_id; });
        },
        true);
}

CalendarList rename(const std::string& cal_id, const std::string& name) {
    std::string trimmed = support::trim(name);
    return edit([&](CalendarList& list) {
        for (auto& e : list) {
            if (e.id() != cal_id) continue;
            // A blank name keeps the present one; only an entry with no name at all becomes
            // "Calendar".
            if (!trimmed.empty())
                e.set("name", trimmed);
            else if (!e.has("name"))
                e.set("name", "Calendar");
        }
    });
}

CalendarList set_enabled(const std::string& cal_id, bool enabled) {
    return edit([&](CalendarList& list) {
        for (auto& e : list)
            if (e.id() == cal_id) e.set("enabled", enabled);
    });
}

}  // namespace quorvel::calendars
