// The add view's rows: one per kind, in their order, and none for a kind this build does not
// read.
#include "views/add_rows.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

// A row registered for a kind that no source reads here, as a stale row file would be.
int unread_row_builds = 0;
const AddRow unread_row("exchange", 15, [](AddPlace& place, const calendar_data::Source&) {
    ++unread_row_builds;
    place.y += 100;
});

class AddRowsTest : public ViewsTest {};

TEST_F(AddRowsTest, RowsComeInTheirOrderAndOnlyForKindsThisBuildReads) {
    std::vector<std::string> kinds;
    for (const auto& row : add_rows()) kinds.push_back(row.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"google", "exchange", "ics", "caldav", "desktop"}));

    State s = make_state({});
    auto callbacks = rec.table();
    Built b = build_add(s, callbacks);
    EXPECT_EQ(unread_row_builds, 0);
    // The iCal row follows the title directly, as without the unread row.
    EXPECT_EQ(text(*b.view, "iCal address (.ics)").frame().y, 40);
}

}  // namespace
}  // namespace quorvel::views::testing
