#include <gtest/gtest.h>

#include <filesystem>

#include "calendars/calendars.h"
#include "support/error.h"
#include "temp_home.h"

namespace quorvel::calendars {

namespace fs = std::filesystem;
using quorvel::testing::TempHome;

namespace {
ordered_json parse(const std::string& s) { return ordered_json::parse(s); }

std::vector<std::string> keys_of(const CalendarEntry& e) {
    std::vector<std::string> out;
    for (auto& [k, v] : e.json().items()) out.push_back(k);
    return out;
}
}  // namespace

TEST(CalendarFile, WritesTheExactFormat) {
    TempHome home;
    CalendarList list = {
        CalendarEntry(parse(R"({"id":"a1","kind":"ics","name":"Caf\u00e9 \ud83d\ude00","source":"Google Calendar \u00b7 public","color":"#8FB4FF","enabled":true,"url":"https://x/a.ics"})")),
    };
    save(list);
    EXPECT_EQ(home.read_app_file("config.json"),
              "{\n"
              "  \"calendars\": [\n"
              "    {\n"
              "      \"id\": \"a1\",\n"
              "      \"kind\": \"ics\",\n"
              "      \"name\": \"Caf\\u00e9 \\ud83d\\ude00\",\n"
              "      \"source\": \"Google Calendar \\u00b7 public\",\n"
              "      \"color\": \"#8FB4FF\",\n"
              "      \"enabled\": true,\n"
              "      \"url\": \"https://x/a.ics\"\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(fs::status(home.app_dir() / "config.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    CalendarList back = load();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name(), "Caf\u00e9 \U0001F600");

    save({}, true);
    EXPECT_EQ(home.read_app_file("config.json"), "{\n  \"calendars\": []\n}");
}

TEST(CalendarFile, NoFileGivesEmptyListAndCreatesNothing) {
    TempHome home;
    EXPECT_TRUE(load().empty());
    EXPECT_FALSE(fs::exists(home.app_dir()));
}

// Files that must load as an empty list and stay exactly as they were.
TEST(CalendarFile, DamagedFilesAreNeverOverwrittenByALoad) {
    const char* damaged[] = {
        "{not json",
        "",
        "[1, 2]",
        "\"just text\"",
        R"({"calendars": []})",
        R"({"calendars": [{"kind": "ics", "name": "no url"}]})",
        R"({"calendars": [{"kind": "ics", "url": 42}]})",
        R"({"calendars": [{"kind": "ics", "url": "https://a/b.ics", "name": ["x"]}]})",
        R"({"calendars": [{"kind": {"a": 1}, "url": "https://a/b.ics"}]})",
        R"({"calendars": {"not": "an array"}})",
        R"({"ics_urls": "https://a/b.ics"})",
        R"({"ics_url": 7})",
    };
    for (const char* text : damaged) {
        TempHome home;
        home.write_app_file("config.json", text);
        EXPECT_TRUE(load().empty()) << text;
        EXPECT_EQ(home.read_app_file("config.json"), text);
        EXPECT_FALSE(fs::exists(home.app_dir() / "config.json.bak")) << text;
    }
}

TEST(CalendarFile, RepairsEntriesKeepingUnknownKeysInOrder) {
    TempHome home;
    home.write_app_file("config.json", R"({"calendars": [
        {"url": "https://calendar.google.com/calendar/ical/a.b_c%40x.org/private-12ab/basic.ics", "extra": {"k": 1}},
        "not an object",
        {"kind": "", "calendar_id": "team@group", "account": "me@x.org"},
        {"kind": "google", "calendar_id": "c2", "color": "#8FB4FF", "name": "Mine", "source": "S", "id": "fixed", "enabled": false},
        {"kind": "google"},
        {"kind": "exchange", "calendar_id": "z"}
    ], "ics_url": "https://dropped/at/save.ics"})");
    CalendarList list = load();
    ASSERT_EQ(list.size(), 4u);

    EXPECT_EQ(keys_of(list[0]),
              (std::vector<std::string>{"url", "extra", "kind", "id", "enabled", "color", "name", "source"}));
    EXPECT_EQ(list[0].kind(), "ics");
    EXPECT_EQ(list[0].name(), "a b c");
    EXPECT_EQ(list[0].source(), "Google Calendar \u00b7 private address");
    // The first entry takes the first palette colour even though a later entry holds it.
    EXPECT_EQ(list[0].color(), "#8FB4FF");
    EXPECT_EQ(list[0].id().size(), 12u);
    EXPECT_TRUE(list[0].enabled());

    EXPECT_EQ(list[1].kind(), "google");
    EXPECT_EQ(list[1].name(), "me@x.org");
    EXPECT_EQ(list[1].source(), "Google Calendar \u00b7 me@x.org");
    EXPECT_EQ(list[1].color(), "#8FE0C0");

    EXPECT_EQ(list[2].id(), "fixed");
    EXPECT_FALSE(list[2].enabled());

    // An unknown kind stays and is named like an account calendar without an account.
    EXPECT_EQ(list[3].kind(), "exchange");
    EXPECT_EQ(list[3].name(), "Calendar");
    EXPECT_EQ(list[3].source(), "Google Calendar \u00b7 ");

    // The repaired list was saved in the current form; the old key is gone; ids are stable now.
    std::string saved = home.read_app_file("config.json");
    EXPECT_EQ(saved.find("ics_url"), std::string::npos);
    EXPECT_TRUE(fs::exists(home.app_dir() / "config.json.bak"));
    CalendarList again = load();
    EXPECT_EQ(again[0].id(), list[0].id());
    EXPECT_EQ(home.read_app_file("config.json"), saved);
}

TEST(CalendarFile, MissingIdAloneDoesNotRewrite) {
    TempHome home;
    const char* text = R"({"calendars": [{"kind": "ics", "name": "N", "source": "S", "color": "#FFB37A", "url": "https://a/b.ics"}]})";
    home.write_app_file("config.json", text);
    std::string first = load()[0].id();
    std::string second = load()[0].id();
    EXPECT_EQ(first.size(), 12u);
    EXPECT_NE(first, second);
    EXPECT_EQ(home.read_app_file("config.json"), text);
}

TEST(CalendarFile, MigratesOlderForms) {
    struct Case {
        const char* file;
        std::vector<std::string> urls;
    } cases[] = {
        {R"({"ics_url": "  https://example.com/one.ics  "})", {"https://example.com/one.ics"}},
        {R"({"ics_urls": ["https://a.com/1.ics", "  ", 5, null, "not even an address"]})",
         {"https://a.com/1.ics", "not even an address"}},
        {R"({"ics_urls": ["https://a.com/1.ics"], "ics_url": "https://b.com/2.ics"})", {"https://a.com/1.ics"}},
        {R"({"ics_urls": [], "ics_url": "https://b.com/2.ics"})", {"https://b.com/2.ics"}},
    };
    for (const auto& c : cases) {
        TempHome home;
        home.write_app_file("config.json", c.file);
        CalendarList list = load();
        ASSERT_EQ(list.size(), c.urls.size()) << c.file;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].url(), c.urls[i]);
            EXPECT_EQ(list[i].color(), PALETTE[i]);
            EXPECT_EQ(keys_of(list[i]),
                      (std::vector<std::string>{"id", "kind", "name", "source", "color", "enabled", "url"}));
        }
        std::string saved = home.read_app_file("config.json");
        EXPECT_EQ(saved.find("ics_url"), std::string::npos) << saved;
        EXPECT_EQ(saved.rfind("{\n  \"calendars\": [", 0), 0u);
    }
}

TEST(CalendarFile, EmptyListGuardAndBackup) {
    TempHome home;
    CalendarList one = add("https://example.com/a.ics");
    std::string before = home.read_app_file("config.json");
    fs::remove(home.app_dir() / "config.json.bak");

    save({});  // refused: the file has calendars
    EXPECT_EQ(home.read_app_file("config.json"), before);
    EXPECT_FALSE(fs::exists(home.app_dir() / "config.json.bak"));

    save({}, true);
    EXPECT_EQ(home.read_app_file("config.json"), "{\n  \"calendars\": []\n}");
    EXPECT_EQ(home.read_app_file("config.json.bak"), before);

    // An unparsable file has no entries, so an empty list may replace it.
    home.write_app_file("config.json", "{broken");
    save({});
    EXPECT_EQ(home.read_app_file("config.json"), "{\n  \"calendars\": []\n}");
    EXPECT_EQ(home.read_app_file("config.json.bak"), "{broken");
}

TEST(CalendarFile, FailedSaveLeavesFileAndNoTemporary) {
    TempHome home;
    add("https://example.com/a.ics");
    std::string before = home.read_app_file("config.json");
    // A folder in place of the file makes the rename fail.
    fs::remove(home.app_dir() / "config.json");
    fs::create_directories(home.app_dir() / "config.json" / "x");
    EXPECT_THROW(add("https://example.com/b.ics"), support::Error);
    EXPECT_TRUE(fs::is_directory(home.app_dir() / "config.json"));
    for (auto& e : fs::directory_iterator(home.app_dir())) EXPECT_NE(e.path().extension(), ".tmp");
}

}  // namespace quorvel::calendars
