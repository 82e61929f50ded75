/*
 * Common ground for the calendar tests: ISO literals become instants, short event bodies become
 * full iCalendar text, and events become one-line strings to compare. The fixture pins the
 * process-wide time zone and clock that the code under test reads, and puts both back after each
 * test.
 */
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "calendar_data/calendar_data.h"
#include "calendars/calendar_entry.h"
#include "support/clock.h"
#include "support/instant.h"

namespace quorvel::calendar_data::test {

// Throws on an unreadable literal, so a typo in a test stops that test instead of dereferencing an
// empty optional.
inline support::Instant at(const std::string& iso) {
    auto i = support::parse_iso(iso);
    if (!i) throw std::runtime_error("bad ISO in test: " + iso);
    return *i;
}

// Local dates matter here: every test runs in Europe/Berlin unless it says otherwise.
class ZonedTest : public ::testing::Test {
  protected:
    void SetUp() override { set_tz("Europe/Berlin"); }
    void TearDown() override {
        // The fixed clock outlives the test object, so it is released here or the next test would
        // inherit it.
        support::reset_clock();
        set_tz("Europe/Berlin");
    }
    static void set_tz(const char* tz) {
        setenv("TZ", tz, 1);
        // The C library may go on using the old zone after TZ changes until tzset() reads it
        // again.
        tzset();
    }
    static void fix(const std::string& iso) { support::fix_clock(at(iso).utc); }
};

inline calendars::CalendarEntry entry(const std::string& id, const std::string& name,
                                      const std::string& url = "",
                                      const std::string& color = "#8FB4FF") {
    support::ordered_json j = support::ordered_json::object();
    j["id"] = id;
    j["kind"] = "ics";
    j["name"] = name;
    j["source"] = "iCal subscription";
    // An empty colour leaves the key out altogether, which is not the same as storing "".
    if (!color.empty()) j["color"] = color;
    j["enabled"] = true;
    j["url"] = url;
    return calendars::CalendarEntry(j);
}

// A VCALENDAR around the given VEVENT bodies (each without BEGIN/END lines), CRLF lines.
inline std::string ics(const std::vector<std::string>& events, const std::string& head = "") {
    std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + head;
    for (const auto& e : events) {
        out += "BEGIN:VEVENT\r\n";
        size_t pos = 0;
        while (pos < e.size()) {
            size_t nl = e.find('\n', pos);
            std::string line =
                e.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            // Blank lines are dropped, and a last line without a newline still gets its CRLF.
            if (!line.empty()) out += line + "\r\n";
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
        out += "END:VEVENT\r\n";
    }
    return out + "END:VCALENDAR\r\n";
}

// "start|end|summary|status" lines of events, times in ISO with their own offset.
inline std::vector<std::string> lines(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(support::format_iso(e.start) + "|" + support::format_iso(e.end) + "|" +
                      e.summary + "|" + std::string(status_text(e.status)));
    return out;
}

}  // namespace quorvel::calendar_data::test
