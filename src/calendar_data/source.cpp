/*
 * Keeps the process's calendar sources in one shared deque that registrations append to, and finds
 * them by an entry's kind text, handing out pointers into it that hold because nothing here
 * removes an element.
 */
#include "calendar_data/source.h"

#include <deque>

namespace quorvel::calendar_data {

namespace {
// A deque: registering one more source moves none of those handed out.
std::deque<Source>& registered() {
    // Built on the first call, so a static registration in another unit can run before this unit's
    // own statics are set up.
    static std::deque<Source> all;
    return all;
}
}  // namespace

SourceRegistration::SourceRegistration(Source source) {
    registered().push_back(std::move(source));
}

const Source* find_source(std::string_view kind) {
    // Of two sources with the same kind, the first registered wins.
    for (const auto& s : registered())
        if (s.kind == kind) return &s;
    return nullptr;
}

const Source* source_of(const calendars::CalendarEntry& entry) {
    return find_source(entry.kind_text());
}

std::vector<const Source*> all_sources() {
    std::vector<const Source*> out;
    for (const auto& s : registered()) out.push_back(&s);
    return out;
}

std::string row_subtitle(const calendars::CalendarEntry& entry) {
    const Source* source = source_of(entry);
    if (!source) return std::string(NOT_READ);
    if (source->status)
        if (std::string status = source->status(entry); !status.empty()) return status;
    return entry.source();
}

bool holds_url_or_calendar_id(const calendars::CalendarEntry& entry) {
    return !entry.url().empty() || !entry.calendar_id().empty();
}

}  // namespace quorvel::calendar_data
