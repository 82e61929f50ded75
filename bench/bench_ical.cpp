// bench_ical: the iCal reader on a feed shaped like a real Google export of several years:
// weekly and daily series starting years back (with overrides and EXDATEs) and thousands of
// past single events, about 5 MB and 20,000 VEVENTs at scale 1, read for a two-day window.
#include <benchmark/benchmark.h>
#include <libical/ical.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "calendar_data/ical_reader.h"
#include "calendar_data/merging.h"
#include "support/instant.h"

using namespace quorvel;

namespace {

const char* NOW = "2024-05-02T12:00:00+02:00";

std::string stamp(int y, int mo, int d, int h, int mi, bool utc) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d00%s", y, mo, d, h, mi, utc ? "Z" : "");
    return buf;
}

// Roughly 250 bytes per VEVENT on average, as Google writes them (folded lines, attendees).
std::string make_feed(int scale) {
    std::mt19937 rng(42);
    std::string out =
        "BEGIN:VCALENDAR\r\nPRODID:-//Google Inc//Google Calendar 70.9054//EN\r\nVERSION:2.0\r\nCALSCALE:GREGORIAN\r\n"
        "METHOD:PUBLISH\r\nX-WR-CALNAME:jane.doe@example.com\r\nX-WR-TIMEZONE:Europe/Berlin\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
        "TZNAME:CEST\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
        "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    auto attendees = [&](int n) {
        std::string a;
        for (int i = 0; i < n; ++i)
            a += "ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;CN=Person " + std::to_string(i) +
                 ";X-NUM-\r\n GUESTS=0:mailto:person" + std::to_string(i) + "@example.com\r\n";
        return a;
    };
    int events = 0;
    for (int s = 0; s < 300 * scale; ++s) {
        int y = 2016 + s % 8, mo = 1 + s % 12, d = 1 + s % 27, h = 8 + s % 9;
        bool daily = s % 5 == 0;
        std::string uid = "series" + std::to_string(s) + "@google.com";
        std::string until = s % 3 == 0 ? ";UNTIL=" + stamp(2020 + s % 4, 6, 30, 21, 59, true) : "";
        out += "BEGIN:VEVENT\r\nDTSTART;TZID=Europe/Berlin:" + stamp(y, mo, d, h, 0, false) +
               "\r\nDTEND;TZID=Europe/Berlin:" + stamp(y, mo, d, h, 30, false) + "\r\nRRULE:FREQ=" +
               (daily ? "DAILY" : "WEEKLY;BYDAY=MO,WE") + until + "\r\n";
        for (int x = 0; x < 3; ++x) out += "EXDATE;TZID=Europe/Berlin:" + stamp(y + 1, 1 + x, 10 + x, h, 0, false) + "\r\n";
        out += "DTSTAMP:20240501T120000Z\r\nUID:" + uid + "\r\n" + attendees(3) +
               "DESCRIPTION:Regular meeting of the team " + std::to_string(s) +
               "\\nJoin: https://meet.google.com/abc-defg-hij\r\nSEQUENCE:0\r\nSTATUS:CONFIRMED\r\nSUMMARY:Series " +
               std::to_string(s) + "\r\nTRANSP:OPAQUE\r\nEND:VEVENT\r\n";
        ++events;
        for (int o = 0; o < 10; ++o) {  // overrides spread over the series' life
            int oy = std::min(2024, y + o / 3), om = 1 + (o * 5) % 12;
            out += "BEGIN:VEVENT\r\nDTSTART;TZID=Europe/Berlin:" + stamp(oy, om, 15, h + 1, 0, false) +
                   "\r\nDTEND;TZID=Europe/Berlin:" + stamp(oy, om, 15, h + 1, 30, false) +
                   "\r\nRECURRENCE-ID;TZID=Europe/Berlin:" + stamp(oy, om, 15, h, 0, false) + "\r\nDTSTAMP:20240501T120000Z\r\nUID:" +
                   uid + "\r\nSUMMARY:Series " + std::to_string(s) + " (moved)\r\n" + (o % 4 == 0 ? "STATUS:CANCELLED\r\n" : "") +
                   "END:VEVENT\r\n";
            ++events;
        }
    }
    // Years of past single events fill the rest: about 20,000 VEVENTs at scale 1.
    std::uniform_int_distribution<int> day(0, 8 * 365);
    for (int i = events; i < 20000 * scale; ++i) {
        int n = day(rng);
        int y = 2016 + n / 365, yd = n % 365, mo = 1 + yd / 31, d = 1 + yd % 28, h = 7 + i % 11;
        if (y > 2024 || (y == 2024 && mo >= 4)) y = 2023;
        out += "BEGIN:VEVENT\r\nDTSTART:" + stamp(y, mo, d, h, 0, true) + "\r\nDTEND:" + stamp(y, mo, d, h + 1, 0, true) +
               "\r\nDTSTAMP:20240501T120000Z\r\nUID:single" + std::to_string(i) + "@google.com\r\n" + attendees(i % 3 == 0 ? 1 : 0) +
               "DESCRIPTION:Notes " + std::to_string(i) + "\r\nSEQUENCE:0\r\nSTATUS:CONFIRMED\r\nSUMMARY:Meeting " + std::to_string(i) +
               "\r\nTRANSP:OPAQUE\r\nEND:VEVENT\r\n";
    }
    // A few meetings in the window.
    for (int i = 0; i < 5; ++i)
        out += "BEGIN:VEVENT\r\nDTSTART:" + stamp(2024, 5, 2 + i % 2, 9 + i, 0, true) + "\r\nDTEND:" +
               stamp(2024, 5, 2 + i % 2, 10 + i, 0, true) + "\r\nUID:today" + std::to_string(i) + "\r\nSUMMARY:Today " +
               std::to_string(i) + "\r\nEND:VEVENT\r\n";
    return out + "END:VCALENDAR\r\n";
}

double peak_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_ReadFeed(benchmark::State& state) {
    std::string feed = make_feed(static_cast<int>(state.range(0)));
    calendars::CalendarEntry cal;
    auto now = support::parse_iso(NOW)->utc;
    size_t events = 0;
    for (auto _ : state) {
        auto got = calendar_data::events_from_ics(feed, cal, "jane.doe@example.com", now);
        events = got.size();
        benchmark::DoNotOptimize(got);
    }
    state.counters["feed_MB"] = static_cast<double>(feed.size()) / 1e6;
    state.counters["events_in_window"] = static_cast<double>(events);
    state.counters["peak_RSS_MB"] = peak_mb();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(feed.size()));
}
BENCHMARK(BM_ReadFeed)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The two halves: the pre-scan with libical's parse of what may reach the window, and the expansion.
void BM_ScanAndParse(benchmark::State& state) {
    std::string feed = make_feed(1);
    auto window = calendar_data::window_for(support::parse_iso(NOW)->utc);
    size_t parsed = 0;
    for (auto _ : state) {
        calendar_data::ParsedFeed parsed_feed(feed, window);
        parsed = parsed_feed.parsed_events();
    }
    state.counters["vevents_parsed"] = static_cast<double>(parsed);
}
BENCHMARK(BM_ScanAndParse)->Unit(benchmark::kMillisecond);

void BM_Expand(benchmark::State& state) {
    std::string feed = make_feed(1);
    calendar_data::ParsedFeed parsed_feed(feed, calendar_data::window_for(support::parse_iso(NOW)->utc));
    for (auto _ : state) benchmark::DoNotOptimize(parsed_feed.expand());
}
BENCHMARK(BM_Expand)->Unit(benchmark::kMillisecond);

// Hostile shapes that once took seconds to minutes: arg 0, one meeting whose description is a
// single 40 MB line; arg 1, a meeting in a feed zone that changes every minute since 1970;
// arg 2, a yearly series from the year 985 whose meetings each last a millennium.
void BM_HostileFeed(benchmark::State& state) {
    std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    std::string feed;
    if (state.range(0) == 0) {
        feed = head + "BEGIN:VEVENT\r\nUID:long\r\nDTSTART:20240502T100000Z\r\nSUMMARY:Long\r\nDESCRIPTION:" +
               std::string(40 << 20, 'x') + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    } else if (state.range(0) == 2) {
        feed = head +
               "BEGIN:VEVENT\r\nUID:long\r\nDTSTART:09850512T030000\r\n"
               "DTEND;TZID=America/New_York:20240310T033000\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:Long\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n";
    } else {
        feed = head +
               "BEGIN:VTIMEZONE\r\nTZID:Busy\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
               "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=MINUTELY\r\nEND:STANDARD\r\n"
               "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:busy\r\nDTSTART;TZID=Busy:20240502T100000\r\n"
               "SUMMARY:Busy\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    calendars::CalendarEntry cal;
    auto now = support::parse_iso(NOW)->utc;
    for (auto _ : state) {
        auto got = calendar_data::events_from_ics(feed, cal, "", now);
        if (got.empty() || (state.range(0) != 2 && got.size() != 1)) state.SkipWithError("the meeting was not read");
        benchmark::DoNotOptimize(got);
    }
    state.counters["feed_MB"] = static_cast<double>(feed.size()) / 1e6;
    state.counters["peak_RSS_MB"] = peak_mb();
}
BENCHMARK(BM_HostileFeed)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// Clash marking when every meeting overlaps every other (a hostile day of 100,000).
void BM_MarkClashes(benchmark::State& state) {
    auto day = support::parse_iso(NOW)->utc;
    std::vector<calendar_data::Event> events(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < events.size(); ++i) {
        events[i].start.utc = day + std::chrono::seconds(static_cast<long long>(i));
        events[i].end.utc = day + std::chrono::hours(24);
    }
    for (auto _ : state) benchmark::DoNotOptimize(calendar_data::mark_clashes(events));
}
BENCHMARK(BM_MarkClashes)->Arg(100000)->Unit(benchmark::kMillisecond);

// For scale only: libical's parse of the whole document, which the reader avoids.
void BM_LibicalWholeParse(benchmark::State& state) {
    std::string feed = make_feed(1);
    for (auto _ : state) {
        icalcomponent* c = icalparser_parse_string(feed.c_str());
        benchmark::DoNotOptimize(c);
        icalcomponent_free(c);
    }
    state.counters["feed_MB"] = static_cast<double>(feed.size()) / 1e6;
}
BENCHMARK(BM_LibicalWholeParse)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // BENCH_ICAL_DUMP=FILE writes the scale-1 feed there, to cross-check it with another reader.
    if (const char* dump = std::getenv("BENCH_ICAL_DUMP")) {
        std::string feed = make_feed(1);
        if (FILE* f = std::fopen(dump, "wb")) {
            std::fwrite(feed.data(), 1, feed.size(), f);
            std::fclose(f);
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
