// The golden feeds of tests/data/ics, read end to end by the real binary: `quorvel events
// --json` against a loopback server, at the instant and in the zone each .expected names.
// A new case is two files in that folder and no code.
#include <filesystem>

#include "golden.h"
#include "helpers.h"

namespace quorvel::calendar_data::test {
namespace {

class GoldenFeed : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenFeed, GivesTheExpectedLines) {
    std::string name = GetParam();
    ASSERT_TRUE(std::filesystem::exists(golden_dir() / (name + ".ics")))
        << name << ".expected has no .ics";
    ASSERT_TRUE(std::filesystem::exists(golden_dir() / (name + ".expected")))
        << name << ".ics has no .expected";
    auto g = read_golden(name);
    ASSERT_FALSE(g.now.empty() || g.tz.empty() || g.path.empty())
        << "header lines now, tz and path are needed";
    auto run = run_golden(name, g);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");  // a feed the reader copes with costs no word on standard error
    std::vector<std::string> got;
    for (const auto& e : run.events) got.push_back(golden_line(e));
    EXPECT_EQ(got, g.expected);
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string out = info.param;
    for (auto& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return out;
}

INSTANTIATE_TEST_SUITE_P(Ics, GoldenFeed, ::testing::ValuesIn(golden_names()), test_name);

}  // namespace
}  // namespace quorvel::calendar_data::test
