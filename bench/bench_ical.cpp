// bench_ical: the iCal reader on a feed shaped like a real calendar export of many years
// (export_feed.h: about 5.9 MB and 20,000 VEVENTs at scale 1), read for a two-day window.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <libical/ical.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "calendar_data/ical_prescan.h"
#include "calendar_data/ical_reader.h"
#include "calendar_data/merging.h"
#include "export_feed.h"
#include "support/http.h"
#include "support/instant.h"

using namespace quorvel;
using bench::export_feed;
using bench::EXPORT_NOW;

namespace {

double peak_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_ReadFeed(benchmark::State& state) {
    std::string feed = export_feed(static_cast<int>(state.range(0)));
    calendars::CalendarEntry cal;
    auto now = support::parse_iso(EXPORT_NOW)->utc;
    size_t events = 0;
    for (auto _ : state) {
        auto got = calendar_data::events_from_ics(feed, cal, "jane.doe@example.com", now);
        events = got.size();
        benchmark::DoNotOptimize(got);
    }
    state.counters["feed_MB"] = static_cast<double>(feed.size()) / 1e6;
    state.counters["events_in_window"] = static_cast<double>(events);
    state.counters["peak_RSS_MB"] = peak_mb();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(feed.size()));
}
BENCHMARK(BM_ReadFeed)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// A loopback HTTP server that answers every request with one body, as a feed host would.
class LoopbackFeed {
  public:
    explicit LoopbackFeed(std::string body) : m_body(std::move(body)) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(m_listener, 16) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("bench_ical: loopback server");
            std::exit(1);
        }
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackFeed() {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/export.ics"; }

  private:
    void serve() {
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/calendar\r\nContent-Length: " +
            std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n";
        while (!m_stop) {
            int c = accept(m_listener, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            send_all(c, head);
            send_all(c, m_body);
            close(c);
        }
    }
    static void send_all(int fd, std::string_view data) {
        while (!data.empty()) {
            ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            data.remove_prefix(static_cast<size_t>(n));
        }
    }

    std::string m_body;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::string fetch(const std::string& url) {
    support::HttpRequest request;
    request.url = url;
    request.max_body = calendar_data::MAX_FEED_BYTES;
    return support::http_request(request).body;
}

// The floor under any read of the feed: its download over loopback and one memchr pass over
// the body for its line ends.
size_t fetch_and_scan(const std::string& url) {
    std::string body = fetch(url);
    size_t lines = 0;
    for (const char* p = body.data();
         (p = static_cast<const char*>(
              std::memchr(p, '\n', body.size() - static_cast<size_t>(p - body.data()))));
         ++p)
        ++lines;
    return lines;
}

void BM_FetchFloor(benchmark::State& state) {
    LoopbackFeed server(export_feed(static_cast<int>(state.range(0))));
    size_t lines = 0;
    for (auto _ : state) lines = fetch_and_scan(server.url());
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_FetchFloor)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// What fetch_one does at the export's instant: the download over loopback and the read. Each
// iteration also takes the floor once more, so that `x_floor` (the read's time over the
// floor's) compares the two under the same load.
void BM_FetchAndRead(benchmark::State& state) {
    LoopbackFeed server(export_feed(static_cast<int>(state.range(0))));
    calendars::CalendarEntry cal;
    auto now = support::parse_iso(EXPORT_NOW)->utc;
    std::chrono::steady_clock::duration read{}, floor{};
    size_t events = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto got =
            calendar_data::events_from_ics(fetch(server.url()), cal, "jane.doe@example.com", now);
        auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        benchmark::DoNotOptimize(fetch_and_scan(server.url()));
        auto t2 = std::chrono::steady_clock::now();
        state.ResumeTiming();
        events = got.size();
        read += t1 - t0;
        floor += t2 - t1;
    }
    state.counters["events_in_window"] = static_cast<double>(events);
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() /
                                 static_cast<double>(state.iterations());
    state.counters["x_floor"] =
        std::chrono::duration<double>(read).count() / std::chrono::duration<double>(floor).count();
}
BENCHMARK(BM_FetchAndRead)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The two halves: the pre-scan with the reading of what may reach the window, and the
// expansion; at scales 1 and 4, to tell which part grows faster than the feed.
void BM_ScanAndParse(benchmark::State& state) {
    std::string feed = export_feed(static_cast<int>(state.range(0)));
    auto window = calendar_data::window_for(support::parse_iso(EXPORT_NOW)->utc);
    size_t parsed = 0, by_libical = 0;
    for (auto _ : state) {
        calendar_data::ParsedFeed parsed_feed(feed, window);
        parsed = parsed_feed.parsed_events();
        by_libical = parsed_feed.libical_events();
    }
    state.counters["vevents_parsed"] = static_cast<double>(parsed);
    state.counters["by_libical"] = static_cast<double>(by_libical);
}
BENCHMARK(BM_ScanAndParse)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Expand(benchmark::State& state) {
    std::string feed = export_feed(static_cast<int>(state.range(0)));
    calendar_data::ParsedFeed parsed_feed(
        feed, calendar_data::window_for(support::parse_iso(EXPORT_NOW)->utc));
    for (auto _ : state) benchmark::DoNotOptimize(parsed_feed.expand());
}
BENCHMARK(BM_Expand)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The pre-scan alone: one pass over the text, the part of the read nearest the floor.
void BM_Prescan(benchmark::State& state) {
    std::string feed = export_feed(static_cast<int>(state.range(0)));
    size_t events = 0;
    for (auto _ : state) events = calendar_data::ical::prescan(feed).events.size();
    state.counters["vevents"] = static_cast<double>(events);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(feed.size()));
}
BENCHMARK(BM_Prescan)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Hostile shapes that once took seconds to minutes: arg 0, one meeting whose description is a
// single 40 MB line; arg 1, a meeting in a feed zone that changes every minute since 1970;
// arg 2, a yearly series from the year 985 whose meetings each last a millennium.
void BM_HostileFeed(benchmark::State& state) {
    std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    std::string feed;
    if (state.range(0) == 0) {
        feed =
            head +
            "BEGIN:VEVENT\r\nUID:long\r\nDTSTART:20240502T100000Z\r\nSUMMARY:Long\r\nDESCRIPTION:" +
            std::string(40 << 20, 'x') + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    } else if (state.range(0) == 2) {
        feed =
            head +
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
    auto now = support::parse_iso(EXPORT_NOW)->utc;
    for (auto _ : state) {
        auto got = calendar_data::events_from_ics(feed, cal, "", now);
        if (got.empty() || (state.range(0) != 2 && got.size() != 1))
            state.SkipWithError("the meeting was not read");
        benchmark::DoNotOptimize(got);
    }
    state.counters["feed_MB"] = static_cast<double>(feed.size()) / 1e6;
    state.counters["peak_RSS_MB"] = peak_mb();
}
BENCHMARK(BM_HostileFeed)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// Clash marking when every meeting overlaps every other (a hostile day of 100,000).
void BM_MarkClashes(benchmark::State& state) {
    auto day = support::parse_iso(EXPORT_NOW)->utc;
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
    std::string feed = export_feed(1);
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
    // BENCH_ICAL_DUMP=FILE writes the feed there (BENCH_ICAL_SCALE, default 1), to measure
    // the command line on it or cross-check it with another reader.
    if (const char* dump = std::getenv("BENCH_ICAL_DUMP")) {
        const char* scale = std::getenv("BENCH_ICAL_SCALE");
        std::string feed = export_feed(scale ? std::atoi(scale) : 1);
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
