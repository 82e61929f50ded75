#pragma once
// The golden feeds of tests/data/ics: each NAME.ics beside NAME.expected, whose "# key: value"
// header lines give the instant (now), the local zone (tz) and the path it is served at, and
// whose other lines are the expected events, one "start|end|summary|status|clash|link" each.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/feed_server.h"
#include "fakes/temp_home.h"

namespace quorvel::calendar_data::test {

inline std::filesystem::path golden_dir() {
    return std::filesystem::path(QUORVEL_TEST_DATA) / "ics";
}

// Names of the golden feeds, sorted: every .ics and every .expected of the folder, so a file
// without its twin shows up as a failing case rather than going unnoticed.
inline std::vector<std::string> golden_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(golden_dir())) {
        auto ext = entry.path().extension();
        if (ext != ".ics" && ext != ".expected") continue;
        std::string name = entry.path().stem().string();
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Golden {
    std::string now, tz, path;
    std::vector<std::string> expected;  // the event lines
    std::vector<std::string> headers;   // every "# " line, without the "# "
};

inline Golden read_golden(const std::string& name) {
    Golden g;
    std::istringstream in(quorvel::testing::read_test_data("ics/" + name + ".expected"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line[0] != '#') {
            g.expected.push_back(line);
            continue;
        }
        std::string text = line.substr(std::min<size_t>(2, line.size()));
        g.headers.push_back(text);
        for (auto [key, field] : {std::pair{"now: ", &g.now}, {"tz: ", &g.tz}, {"path: ", &g.path}})
            if (text.rfind(key, 0) == 0) *field = text.substr(std::string(key).size());
    }
    return g;
}

// `quorvel events --json` over the feed, served on loopback, at the golden's instant and zone.
struct GoldenRun {
    quorvel::testing::CommandResult result;
    std::vector<nlohmann::json> events;
};

inline GoldenRun run_golden(const std::string& name, const Golden& g) {
    quorvel::testing::FeedServer server;
    server.serve_fixture(g.path, "ics/" + name + ".ics");
    GoldenRun run{
        quorvel::testing::run_quorvel(
            {"events", "--json", "--feed", server.url(g.path), "--now", g.now}, {"TZ=" + g.tz}),
        {}};
    std::istringstream out(run.result.out);
    for (std::string line; std::getline(out, line);)
        run.events.push_back(nlohmann::json::parse(line));
    return run;
}

inline std::string golden_line(const nlohmann::json& e) {
    return e["start"].get<std::string>() + "|" + e["end"].get<std::string>() + "|" +
           e["summary"].get<std::string>() + "|" + e["status"].get<std::string>() + "|" +
           (e["clashes"].get<bool>() ? "clash" : "-") + "|" +
           (e["join_url"].is_null() ? "-" : e["join_url"].get<std::string>());
}

}  // namespace quorvel::calendar_data::test
