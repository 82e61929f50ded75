// Inputs the fuzz targets found (fuzz/, scripts/fuzz), kept in findings/ with the check that
// failed on them.
#include <gtest/gtest.h>

#include <filesystem>

#include "calendars/calendars.h"
#include "fakes/temp_home.h"
#include "support/files.h"
#include "support/text.h"

namespace quorvel::reliability {
namespace {

std::string finding(const std::string& name) {
    // Not __FILE__: the compiler cache makes it relative to the build folder.
    auto path =
        std::filesystem::path(QUORVEL_TEST_DATA).parent_path() / "reliability" / "findings" / name;
    auto text = support::read_file(path);
    if (!text) throw std::runtime_error("missing finding " + path.string());
    return *text;
}

// An old-form address whose host holds %ac: curl decodes the host to a byte that is not
// UTF-8, which became the calendar's name in memory while the file got U+FFFD in its place,
// so the next load read another name than the one shown.
TEST(FuzzFindings, PercentEncodedHostGivesTheSameNameInMemoryAndOnDisk) {
    quorvel::testing::TempHome home;
    home.write_app_file("config.json", finding("config_percent_encoded_host.json"));
    calendars::CalendarList first = calendars::load();
    ASSERT_EQ(first.size(), 2u);
    for (const auto& e : first) EXPECT_TRUE(support::is_valid_utf8(e.name())) << e.name();
    EXPECT_EQ(calendars::load(), first);

    auto owner = calendars::describe("https://ex%ac%41mple.com/a.ics").owner;
    EXPECT_EQ(owner,
              "ex\xef\xbf\xbd"
              "ample.com");
}

}  // namespace
}  // namespace quorvel::reliability
