#pragma once
// What loading and the edits share: the list as read from the file, and its guarded write.
#include "calendars/calendars.h"
#include "support/shared_file.h"

namespace quorvel::calendars {

// config.json as read, with the list it holds (repaired or migrated in memory).
struct ListFile {
    support::FileRead file;
    CalendarList list;
    bool dirty = false;        // the repair or migration changed something worth saving
    bool has_entries = false;  // the file holds calendars in any form, valid or not
};

// Reads and checks the file; raises support::UnreadableFile when it is there but cannot be
// read as a calendar list. Takes no lock.
ListFile read_list();
// Writes the list over `current` (read under the same file lock): the empty-list guard, then
// the new file, then the backup of `current`, which read cleanly. Takes no lock.
void write_list(const CalendarList& calendars, bool allow_empty, const ListFile& current);

// Raises support::UnreadableFile for the calendar list with this reason.
[[noreturn]] void unreadable(const std::string& reason);

}  // namespace quorvel::calendars
