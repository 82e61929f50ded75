// Real-world-shaped feeds in tests/data/ics, each with its expected lines, read end to end
// (loopback HTTP, fetch_all) at the instant and in the zone its .expected file names.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/feed_server.h"
#include "helpers.h"

namespace quorvel::calendar_data::test {
namespace {

using quorvel::testing::FeedServer;
using quorvel::testing::read_test_data;

class Fixture : public ZonedTest, public ::testing::WithParamInterface<std::string> {};

std::string header(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# " + key + ": ", 0) == 0) return line.substr(key.size() + 4);
    return {};
}

TEST_P(Fixture, GivesTheExpectedLines) {
    std::string name = GetParam();
    std::string expected_text = read_test_data("ics/" + name + ".expected");
    std::vector<std::string> expected;
    std::istringstream in(expected_text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') expected.push_back(line);

    set_tz(header(expected_text, "tz").c_str());
    support::fix_clock(at(header(expected_text, "now")).utc);
    FeedServer server;
    std::string path = header(expected_text, "path");
    server.serve_fixture(path, "ics/" + name + ".ics");
    auto [events, error] = fetch_all({entry("fx", "Fixture", server.url(path))});
    ASSERT_EQ(error, std::nullopt);
    std::vector<std::string> got;
    for (const auto& e : events)
        got.push_back(support::format_iso(e.start) + "|" + support::format_iso(e.end) + "|" + e.summary + "|" + e.status +
                      "|" + (e.clashes ? "clash" : "-") + "|" + e.join_url.value_or("-"));
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Ics, Fixture,
                         ::testing::Values("google_weekly_moved_cancelled", "outlook_exchange_vtimezones",
                                           "series_across_dst_change", "overnight_past_midnight"));

}  // namespace
}  // namespace quorvel::calendar_data::test
