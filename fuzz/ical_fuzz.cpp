// An iCal feed body through the reader, at a fixed instant and window, then merged as
// fetch_all would: texts must come out as valid UTF-8 and every event must be complete.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "calendar_data/ical_reader.h"
#include "calendar_data/merging.h"
#include "fuzz_env.h"
#include "support/clock.h"
#include "support/text.h"

using namespace quorvel;

namespace {
calendars::CalendarEntry feed_entry() {
    support::ordered_json j = support::ordered_json::object();
    j["id"] = "fz";
    j["kind"] = "ics";
    j["name"] = "Fuzz";
    j["source"] = "iCal subscription";
    j["color"] = "#8FB4FF";
    j["enabled"] = true;
    j["url"] = "https://calendar.example.com/fuzz.ics";
    return calendars::CalendarEntry(j);
}

void check_text(const std::string& what, const std::string& text) {
    if (!support::is_valid_utf8(text)) fuzz::finding(what + " is not valid UTF-8");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup_process();
    static const calendars::CalendarEntry entry = feed_entry();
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
        check_text("summary", e.summary);
        check_text("id", e.id);
        if (e.location) check_text("location", *e.location);
        if (e.join_url) check_text("join_url", *e.join_url);
        for (const auto& a : e.attendees) check_text("attendee", a);
        if (e.status != "past" && e.status != "now" && e.status != "upcoming")
            fuzz::finding("status " + e.status);
        support::format_iso(e.start);
        support::format_iso(e.end);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.start.utc < b.start.utc; });
    calendar_data::mark_clashes(events);
    calendar_data::restamp(events);
    return 0;
}
