// bench_first_read: the first read of a fresh process, as `quorvel events`, `bar --once` and
// every start of the app pay it. bench_ical's rows repeat the read in one process, where the
// set-up that happens once a process (libical's zone table, the first zone's changes) is paid
// before the first timed run and never seen. Each iteration here starts this program anew to
// read a feed once; the time is the child's CPU time (user and system), from wait4.
//   BM_FirstRead/0: one meeting in Europe/Berlin, with the VTIMEZONE Google writes
//   BM_FirstRead/1: the export feed (export_feed.h) at scale 1
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "calendar_data/ical_reader.h"
#include "export_feed.h"
#include "support/instant.h"

extern char** environ;

using namespace quorvel;

namespace {

const char* const ONE_ZONED =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Google Inc//Google Calendar 70.9054//EN\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nX-LIC-LOCATION:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\n"
    "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
    "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
    "END:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\nUID:one@example.com\r\nDTSTART;TZID=Europe/Berlin:20240502T090000\r\n"
    "DTEND;TZID=Europe/Berlin:20240502T100000\r\nSUMMARY:One\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// The child: one read of the file, its count of events on standard output.
int read_once(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    calendars::CalendarEntry cal;
    auto now = support::parse_iso(bench::EXPORT_NOW)->utc;
    auto events = calendar_data::events_from_ics(body.str(), cal, "jane.doe@example.com", now);
    std::printf("%zu\n", events.size());
    return events.empty() ? 1 : 0;
}

std::filesystem::path feed_file(int which) {
    static const std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/bench_first_read.XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) {
            std::perror("bench_first_read: mkdtemp");
            std::exit(1);
        }
        return std::filesystem::path(made);
    }();
    std::filesystem::path path = dir / (which == 0 ? "one.ics" : "export.ics");
    if (!std::filesystem::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        out << (which == 0 ? std::string(ONE_ZONED) : bench::export_feed(1));
    }
    return path;
}

void BM_FirstRead(benchmark::State& state) {
    const std::string path = feed_file(static_cast<int>(state.range(0))).string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    double cpu_total = 0;
    for (auto _ : state) {
        const char* argv[] = {self.c_str(), "--read-once", path.c_str(), nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, self.c_str(), &quiet, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            state.SkipWithError("could not start the reader");
            break;
        }
        posix_spawn_file_actions_destroy(&quiet);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the reader found no event");
            break;
        }
        double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        cpu_total += cpu;
        state.SetIterationTime(cpu);
    }
    state.counters["feed_bytes"] =
        static_cast<double>(std::filesystem::file_size(std::filesystem::path(path)));
    if (state.iterations() > 0)
        state.counters["cpu_ms"] = cpu_total * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstRead)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--read-once") return read_once(argv[2]);
    // The children read in the zone the export's window is written for.
    setenv("TZ", "Europe/Berlin", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(feed_file(0).parent_path(), ignored);
    return 0;
}
