// An iCal feed body through the reader, at a fixed instant and window, then merged as
// fetch_all would: texts must come out as valid UTF-8 and every event must be complete.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "calendar_data/ical_reader.h"
#include "calendar_data/merging.h"
#include "fuzz_checks.h"
#include "support/clock.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup_process();
    static const calendars::CalendarEntry entry =
        fuzz::entry_of({{"kind", "ics"},
                        {"source", "iCal subscription"},
                        {"url", "https://calendar.example.com/fuzz.ics"}});
    std::string_view body(reinterpret_cast<const char*>(data), size);
    std::vector<calendar_data::Event> events;
    try {
        // The owner appears in the seeds' ATTENDEE lines, so the declined test is exercised.
        events =
            calendar_data::events_from_ics(body, entry, "jane.doe@example.com", support::now());
    } catch (const support::Error&) {
        return 0;  // a feed that does not parse fails its calendar: expected
    }
    for (const auto& e : events) {
        fuzz::check_event(e);
        support::format_iso(e.start);
        support::format_iso(e.end);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.start.utc < b.start.utc; });
    calendar_data::mark_clashes(events);
    calendar_data::restamp(events);
    return 0;
}
