#pragma once
// The calendar sources: one per kind of calendar entry, each registering itself from its
// reader unit, as the command-line verbs do. A kind that no source registers is kept in the
// list as it is, shown as "Not read by this version" and read by nobody.
//
// A new kind of source brings:
// - calendar_data/<name>_source.cpp: its reader and a static SourceRegistration with the
//   fields below, a static calendars::EntryKindRegistration with the loader's rules for its
//   entries (calendars/entry_kinds.h), and QUORVEL_ANCHOR(source_<name>) (support/anchor.h);
//   <name> goes in the unit's calendar_sources list (src/calendar_data/CMakeLists.txt).
// - views/add_<name>.cpp: the add view's row for it (views/add_rows.h) with
//   QUORVEL_ANCHOR(add_<name>); <name> goes in the views' add_rows list
//   (src/views/CMakeLists.txt).
// - their tests.
// Whatever keys its entries need beyond those of every entry (an account and an href, a
// `source_uid`) the source reads from the entry itself; the list keeps every key it finds.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calendar_data/event.h"
#include "calendars/calendar_entry.h"

namespace quorvel::calendar_data {

struct Source {
    std::string kind;  // the entries' "kind" text
    // The meetings of one enabled entry in the window of support::now(); raises on any
    // failure, which fails that calendar alone.
    std::function<std::vector<Event>(const calendars::CalendarEntry&)> fetch;
    // Whether an enabled entry is read at all: one that names nothing to read is passed over
    // without a word.
    std::function<bool(const calendars::CalendarEntry&)> readable;
    // What the entry reads, as `quorvel calendars` lists it: without passwords, on one line.
    std::function<std::string(const calendars::CalendarEntry&)> address;
    // Whether its entries read through a signed-in account, named by their `account`.
    bool needs_account = false;
    // Whether the add view offers the kind in this build (Google needs a sign-in client).
    std::function<bool()> offered;
    // For a kind whose calendars tell of their own changes: until the handle is dropped,
    // `changed` is called (from any thread) when what these enabled entries read in the
    // window may have changed. Empty for the kinds that are only read again in time.
    std::function<std::shared_ptr<void>(const std::vector<calendars::CalendarEntry>& entries,
                                        Window window, std::function<void()> changed)>
        watch;
    // The settings row's line under an entry's name when the entry is in a state of its own
    // (its calendar gone from where it was read), in place of its `source`; "" otherwise.
    std::function<std::string(const calendars::CalendarEntry&)> status;
};

struct SourceRegistration {
    explicit SourceRegistration(Source source);
};

// The source of a kind text, or of an entry's kind; nullptr when this build reads no such kind.
const Source* find_source(std::string_view kind);
const Source* source_of(const calendars::CalendarEntry& entry);
// Every source registered, in the order they registered.
std::vector<const Source*> all_sources();

// The settings row's line under an entry's name: its source's status of it, else its
// `source` label, or for a kind this build does not read NOT_READ.
inline constexpr std::string_view NOT_READ = "Not read by this version";
std::string row_subtitle(const calendars::CalendarEntry& entry);

// The rule of the two first kinds: an entry that holds neither a url nor a calendar_id is
// passed over; one that holds either is read, and fails when its own is missing.
bool holds_url_or_calendar_id(const calendars::CalendarEntry& entry);

}  // namespace quorvel::calendar_data
