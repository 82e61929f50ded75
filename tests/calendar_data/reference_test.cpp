// The reader against an independent expansion (icalendar with recurring-ical-events, run by
// python3) over every golden feed. Where the two differ, the feed's .expected says how and
// why: "# reference-lacks:" and "# reference-gives:" lines (instants in UTC) or
// "# reference-fails:" with a piece of the reference's error.
#include <chrono>
#include <map>
#include <sstream>

#include "calendars/calendars.h"
#include "golden.h"
#include "helpers.h"
#include "support/process.h"
#include "support/text.h"

namespace quorvel::calendar_data::test {
namespace {

using namespace std::chrono;

// The first python3 that has both modules, as a command prefix.
std::optional<std::vector<std::string>> reference_python() {
    // A candidate counts only if it can import both modules. One that exits with an error, or that
    // ends in a ProcessError, gives way to the next, and no value comes back when both fail.
    for (std::vector<std::string> py :
         {std::vector<std::string>{"/usr/bin/python3"}, {"/usr/bin/env", "python3"}}) {
        auto argv = py;
        argv.insert(argv.end(), {"-c", "import icalendar, recurring_ical_events"});
        try {
            if (support::run_program(argv, seconds(30)).exit_code == 0) return py;
        } catch (const support::ProcessError&) {
        }
    }
    return std::nullopt;
}

// Brings both sides to offset 0 before they are compared as text: 10:00+02:00 and 08:00+00:00 are
// one instant and must give one string.
std::string utc_text(const std::string& iso) {
    return support::format_iso(support::Instant{at(iso).utc, 0});
}

// Each header that starts with the key and ": " yields its remainder, in header order, so a key
// may be repeated. For "reference-lacks" the first 17 characters are cut off.
std::vector<std::string> notes(const Golden& g, const std::string& key) {
    std::vector<std::string> out;
    for (const auto& h : g.headers)
        if (h.rfind(key + ": ", 0) == 0) out.push_back(h.substr(key.size() + 2));
    return out;
}

class Reference : public ZonedTest {};

TEST_F(Reference, AgreesOnEveryGoldenFeedSaveTheNotedCases) {
    auto python = reference_python();
    if (!python)
        GTEST_SKIP() << "python3 with the modules icalendar and recurring_ical_events is missing "
                        "(Debian: python3-icalendar python3-recurring-ical-events; "
                        "scripts/bootstrap installs them)";
    std::vector<std::string> names = golden_names();
    std::map<std::string, Golden> goldens;
    std::vector<std::string> argv = *python;
    argv.push_back(std::string(QUORVEL_TEST_DATA) + "/../calendar_data/reference_occurrences.py");
    // One python3 run serves all feeds, so this loop only gathers five arguments for each: path,
    // zone, window start, window end and owner.
    for (const auto& name : names) {
        Golden g = read_golden(name);
        // Set before window_for, as the window follows the local zone.
        set_tz(g.tz.c_str());
        Window w = window_for(at(g.now).utc);
        std::string owner = support::to_lower_ascii(
            support::trim(calendars::describe("http://127.0.0.1" + g.path).owner));
        for (std::string arg :
             {(golden_dir() / (name + ".ics")).string(), g.tz,
              std::to_string(duration_cast<seconds>(w.start.time_since_epoch()).count()),
              std::to_string(duration_cast<seconds>(w.end.time_since_epoch()).count()),
              owner.empty() ? std::string("-") : owner})
            argv.push_back(arg);
        goldens[name] = g;
    }
    auto r = support::run_program(argv, seconds(120));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::vector<std::string>> reference;
    std::istringstream out(r.out);
    std::string current;
    // A "== " line opens a feed's section. The stem of its path is the golden's name again, so
    // "/x/weekly.ics" files the lines after it under "weekly".
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("== ", 0) == 0)
            current = std::filesystem::path(line.substr(3)).stem().string();
        else
            reference[current].push_back(line);
    }

    for (const auto& name : names) {
        const Golden& g = goldens[name];
        auto run = run_golden(name, g);
        ASSERT_EQ(run.result.status, 0) << name << ": " << run.result.err;
        std::vector<std::string> ours;
        for (const auto& e : run.events)
            ours.push_back(utc_text(e["start"]) + "|" + utc_text(e["end"]) + "|" +
                           e["summary"].get<std::string>());
        auto fails = notes(g, "reference-fails");
        // A feed the reference cannot read must have printed one line, its error. Only the first
        // such note is looked for, and the other notes are not consulted.
        if (!fails.empty()) {
            ASSERT_EQ(reference[name].size(), 1u) << name;
            EXPECT_NE(reference[name][0].find(fails[0]), std::string::npos)
                << name << ": " << reference[name][0];
            continue;
        }
        // The expected reference output is the reader's lines less the lacks notes plus the gives
        // notes: A and B, lacking B and giving C, makes A and C.
        std::vector<std::string> want = ours;
        for (const auto& lacks : notes(g, "reference-lacks")) {
            auto it = std::find(want.begin(), want.end(), lacks);
            // A note that no longer matches a line of the reader fails here, so outdated notes
            // cannot linger.
            ASSERT_NE(it, want.end())
                << name << ": the reader does not give the noted line " << lacks;
            // Removes one copy only; equal lines need a note each.
            want.erase(it);
        }
        for (const auto& gives : notes(g, "reference-gives")) want.push_back(gives);
        // Only this side is sorted, so the script has to print each feed's lines in the same byte
        // order.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(reference[name], want) << name;
    }
}

}  // namespace
}  // namespace quorvel::calendar_data::test
