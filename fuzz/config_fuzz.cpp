// config.json through load: whatever the file holds, load gives a list of complete entries
// or refuses the file as unreadable (leaving it as it was), a repair it writes parses back to
// the same list, every entry has an id no other entry has, and a second load changes nothing
// more, ids included.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "calendars/calendars.h"
#include "fuzz_env.h"
#include "support/shared_file.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup_process();
    fuzz::remove_app_file("config.json.bak");
    fuzz::write_app_file("config.json",
                         std::string_view(reinterpret_cast<const char*>(data), size));
    calendars::CalendarList first;
    try {
        first = calendars::load();
    } catch (const support::UnreadableFile&) {
        auto now = support::read_file(calendars::config_file());
        if (!now || *now != std::string_view(reinterpret_cast<const char*>(data), size))
            fuzz::finding("a file refused as unreadable was changed");
        return 0;
    }
    for (const auto& e : first) {
        if (e.text("kind").empty()) fuzz::finding("an entry without kind");
        if (e.kind() == calendars::CalendarKind::Ics && e.url().empty())
            fuzz::finding("an iCal entry without url");
        if (e.kind() == calendars::CalendarKind::Google && e.calendar_id().empty())
            fuzz::finding("a Google entry without calendar_id");
        if (!e.has("id") || !e.has("enabled") || e.color().empty() || e.source().empty() ||
            (e.kind() == calendars::CalendarKind::Ics && e.name().empty()))
            fuzz::finding("an entry left incomplete");
    }
    calendars::CalendarList second = calendars::load();
    if (second.size() != first.size())
        fuzz::finding("a second load gives another number of calendars");
    for (size_t i = 0; i < first.size(); ++i)
        if (first[i].json() != second[i].json()) fuzz::finding("a second load changes an entry");
    std::set<std::string> ids;
    for (const auto& e : first)
        if (e.id().empty() || !ids.insert(e.id()).second)
            fuzz::finding("an entry without an id of its own");
    // What save writes is pure ASCII JSON and reads back as the same list.
    std::string written = calendars::serialize(first);
    for (unsigned char c : written)
        if (c >= 0x80) fuzz::finding("serialize wrote a byte outside ASCII");
    auto doc = support::ordered_json::parse(written, nullptr, false);
    if (doc.is_discarded()) fuzz::finding("serialize wrote text that does not parse");
    if (doc["calendars"].size() != first.size()) fuzz::finding("serialize lost entries");
    return 0;
}
