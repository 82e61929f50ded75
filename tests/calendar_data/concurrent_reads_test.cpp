// The first reads of a process, at the same moment on two threads, as `quorvel events` reads
// its calendars: one feed names zones, the other writes UTC times. libical fills its table of
// zones on first use, and readers on other threads do not wait for it: a zone looked up while
// the table was half filled added itself at the same time as the filler, and about one run in
// a hundred ended with SIGSEGV. The table must be whole before any read goes on.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <latch>
#include <thread>

#include "helpers.h"

namespace {

// While armed, libical's opening of zone.tab (the start of its filling of the table) is slowed
// down by 300 ms, so that the other read surely runs meanwhile if nothing holds it back.
std::atomic<bool> g_slow_zone_tab{false};
std::atomic<bool> g_filling{false};
std::atomic<bool> g_zone_tab_opened{false};

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
    using Open = FILE* (*)(const char*, const char*);
    static const Open real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "fopen"));
    const size_t n = path ? std::strlen(path) : 0;
    if (g_slow_zone_tab && n >= 8 && std::strcmp(path + n - 8, "zone.tab") == 0) {
        g_zone_tab_opened = true;
        g_filling = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_filling = false;
    }
    return real(path, mode);
}

namespace quorvel::calendar_data::test {
namespace {

// Meetings at 09:00 on 2 May 2024, each in a zone of its own (zoned) or all in UTC.
const std::vector<std::string> ZONES = {"Europe/Berlin", "Europe/Lisbon", "America/New_York",
                                        "America/Sao_Paulo", "Africa/Cairo"};

std::string feed(bool zoned) {
    std::vector<std::string> events;
    for (size_t i = 0; i < ZONES.size(); ++i) {
        std::string at = zoned ? ";TZID=" + ZONES[i] + ":20240502T" : ":20240502T";
        std::string z = zoned ? "" : "Z";
        events.push_back("UID:e" + std::to_string(i) + "\nDTSTART" + at + "090000" + z + "\nDTEND" +
                         at + "093000" + z + "\nSUMMARY:Standup");
    }
    return ics(events);
}

[[noreturn]] void zoned_read_while_the_utc_read_fills_the_table() {
    const std::string zoned = feed(true), utc = feed(false);
    const auto now = at("2024-05-02T12:00:00+02:00").utc;
    g_slow_zone_tab = true;
    bool utc_right = false, zoned_right = false, zoned_ended_while_filling = false;
    std::thread utc_reader(
        [&] { utc_right = events_from_ics(utc, entry("u", "U"), "", now).size() == ZONES.size(); });
    // The zoned read starts once the UTC read has begun to fill the table.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_zone_tab_opened && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (g_zone_tab_opened) {
        zoned_right = events_from_ics(zoned, entry("z", "Z"), "", now).size() == ZONES.size();
        zoned_ended_while_filling = g_filling;
    }
    utc_reader.join();
    if (!g_zone_tab_opened) {
        std::fprintf(stderr, "libical opened no zone.tab\n");
        std::exit(4);
    }
    if (zoned_ended_while_filling) {
        std::fprintf(stderr, "the zoned read ended while libical was filling its table\n");
        std::exit(3);
    }
    std::exit(utc_right && zoned_right ? 0 : 5);
}

TEST(ConcurrentReads, AReadWaitsUntilLibicalsZoneTableIsWhole) {
    // In a fresh process (the death-test style that runs the test program again), where
    // libical has not been used yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(zoned_read_while_the_utc_read_fills_the_table(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvel::calendar_data::test
