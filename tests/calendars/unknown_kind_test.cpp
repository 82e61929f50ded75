// An entry of a kind this version does not know, as a newer version may write it.
#include <gtest/gtest.h>

#include "calendars/calendars.h"
#include "support/files.h"
#include "temp_home.h"

namespace quorvel::calendars {

using quorvel::testing::TempHome;

TEST(UnknownKind, TheEntryIsKeptWholeThroughLoadsAndEdits) {
    TempHome home;
    // Keys of every sort and in an order of their own, as another version's reader wants them.
    const std::string unknown = R"({
      "kind": "exchange",
      "source_uid": "1700000000.1234.0@host",
      "id": "d1",
      "name": "Personal",
      "source": "Evolution \u00b7 On this computer",
      "color": "#C79BFF",
      "enabled": false,
      "href": "/dav/cal/",
      "sync": {"token": "abc", "every": 300, "parts": [1, null, true]},
      "url": "https://example.com/not-for-us.ics"
    })";
    home.write_app_file("config.json", R"({"calendars": [)" + unknown + R"(,
      {"id": "w1", "kind": "ics", "name": "Work", "source": "iCal subscription",
       "color": "#8FB4FF", "enabled": true, "url": "https://example.com/w.ics"}]})");
    const ordered_json expected = ordered_json::parse(unknown);

    auto same = [&](const CalendarEntry& e) {
        // The whole object, key order included (ordered_json compares it too).
        EXPECT_EQ(e.json().dump(), expected.dump());
        EXPECT_EQ(e.kind(), CalendarKind::Other);
        EXPECT_EQ(e.kind_text(), "exchange");
    };
    CalendarList list = load();
    ASSERT_EQ(list.size(), 2u);
    same(list[0]);

    // Edits of the other entry, then of this one, write the file; the entry stays as it was
    // but for the one key changed.
    list = set_enabled("w1", false);
    same(list[0]);
    same(load()[0]);
    list = rename("d1", "Home");
    EXPECT_EQ(list[0].name(), "Home");
    list = rename("d1", "Personal");
    same(list[0]);
    ordered_json file = ordered_json::parse(home.read_app_file("config.json"));
    EXPECT_EQ(file["calendars"][0].dump(), expected.dump());

    // Adding a calendar keeps it too, and a save of the loaded list writes it back unchanged.
    list = add("https://example.com/new.ics");
    ASSERT_EQ(list.size(), 3u);
    same(list[0]);
    save(load());
    file = ordered_json::parse(home.read_app_file("config.json"));
    EXPECT_EQ(file["calendars"][0].dump(), expected.dump());
}

}  // namespace quorvel::calendars
