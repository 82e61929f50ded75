#pragma once
// What the calendar list knows of each kind of calendar source: the rules by which the loader
// repairs an entry of that kind. Reading a kind is calendar_data's (calendar_data/source.h).
#include <functional>
#include <string>
#include <string_view>

#include "calendars/calendar_entry.h"

namespace quorvel::calendars {

struct EntryKind {
    std::string kind;  // the file's "kind" text
    // The key an entry must hold, not empty, to be kept: the loader drops it otherwise.
    std::string address_key;
    // The name and the source label the loader gives an entry that lacks them.
    std::function<std::string(const CalendarEntry&)> default_name;
    std::function<std::string(const CalendarEntry&)> default_source;
};

// Each kind's file registers its rules with a static EntryKindRegistration.
struct EntryKindRegistration {
    explicit EntryKindRegistration(EntryKind kind);
};

// The rules of a kind text; nullptr for a kind this version does not know.
const EntryKind* entry_kind(std::string_view kind);

}  // namespace quorvel::calendars
