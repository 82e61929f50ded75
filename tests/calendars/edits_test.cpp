#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "calendars/calendars.h"
#include "support/files.h"
#include "temp_home.h"

namespace quorvel::calendars {

namespace fs = std::filesystem;
using quorvel::testing::TempHome;

TEST(Edits, AddRenameEnableRemove) {
    TempHome home;
    CalendarList list = add("  https://example.com/a.ics  ", "  Team  ", "#FF9BB0");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].url(), "https://example.com/a.ics");
    EXPECT_EQ(list[0].name(), "Team");
    EXPECT_EQ(list[0].color(), "#FF9BB0");
    // A given colour is used even when another entry has it.
    list = add("https://example.com/b.ics", "", "#FF9BB0");
    EXPECT_EQ(list[1].color(), "#FF9BB0");
    EXPECT_EQ(list[1].name(), "example.com");
    std::string id = list[0].id();

    list = rename(id, "   ");
    EXPECT_EQ(list[0].name(), "Team");
    list = rename(id, "  New name ");
    EXPECT_EQ(list[0].name(), "New name");
    list = set_enabled(id, false);
    EXPECT_FALSE(list[0].enabled());
    EXPECT_FALSE(load()[0].enabled());

    list = remove("unknown");
    EXPECT_EQ(list.size(), 2u);
    list = remove(id);
    list = remove(list[0].id());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(home.read_app_file("config.json"), "{\n  \"calendars\": []\n}");
}

TEST(Edits, RenameGivesCalendarToANamelessEntry) {
    TempHome home;
    home.write_app_file(
        "config.json",
        R"({"calendars": [{"id": "x", "kind": "ics", "source": "S", "color": "#8FB4FF", "url": "https://a/b.ics", "name": "Kept"}]})");
    EXPECT_EQ(rename("x", " ")[0].name(), "Kept");
}

TEST(Edits, AddGoogleTwiceWritesOnce) {
    TempHome home;
    CalendarList list = add_google("me@corp.com", "primary", "Me", "", "");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name(), "Me");
    auto stamp = fs::last_write_time(home.app_dir() / "config.json");
    std::string before = home.read_app_file("config.json");
    fs::remove(home.app_dir() / "config.json.bak");
    list = add_google("me@corp.com", "primary", "Other summary", "", "");
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(home.read_app_file("config.json"), before);
    EXPECT_EQ(fs::last_write_time(home.app_dir() / "config.json"), stamp);
    EXPECT_FALSE(fs::exists(home.app_dir() / "config.json.bak"));
    EXPECT_EQ(add_google("me@corp.com", "Primary", "", " Named ", "#000000").back().name(),
              "Named");
}

// An edit that changes nothing leaves the file, and the backup of the one before it, alone.
TEST(Edits, AnEditThatChangesNothingWritesNothing) {
    TempHome home;
    add("https://example.com/a.ics", "A");
    CalendarList list = add_google("me@corp.com", "primary", "Me");
    const std::string id = list[0].id();
    auto inode = [&](const char* name) {
        struct stat st {};
        ::stat((home.app_dir() / name).c_str(), &st);
        return st.st_ino;
    };
    const auto file = inode("config.json"), backup = inode("config.json.bak");
    const std::function<CalendarList()> no_ops[] = {
        [] { return remove("unknown"); },
        [] { return rename("unknown", "Name"); },
        [&] { return rename(id, " A "); },
        [&] { return set_enabled(id, true); },
        [] { return set_enabled("unknown", false); },
        [] { return add_google("me@corp.com", "primary"); },
    };
    for (const auto& edit : no_ops) EXPECT_EQ(edit(), list);
    EXPECT_EQ(inode("config.json"), file);
    EXPECT_EQ(inode("config.json.bak"), backup);
    // Without a file, nothing comes into being either.
    fs::remove(home.app_dir() / "config.json");
    EXPECT_TRUE(remove("x").empty());
    EXPECT_FALSE(fs::exists(home.app_dir() / "config.json"));
}

TEST(Edits, EmptyLoadOverEntriesIsGuarded) {
    TempHome home;
    // Every entry invalid: load gives nothing, rename and enable must not wipe the file.
    const char* text = R"({"calendars": [{"kind": "ics", "name": "broken"}]})";
    home.write_app_file("config.json", text);
    rename("x", "y");
    set_enabled("x", false);
    remove("x");
    EXPECT_EQ(home.read_app_file("config.json"), text);
    // Adding writes a list with only the new entry, and the old file goes to the backup.
    CalendarList list = add("https://example.com/n.ics");
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(home.read_app_file("config.json.bak"), text);
}

// A writer killed at any moment never leaves a config.json that fails to parse, and the file
// always holds a whole list: the one before the interrupted save or the one after it.
TEST(Edits, KillDuringSavesNeverLeavesABrokenFile) {
    TempHome home;
    add("https://example.com/seed.ics", "Seed");
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i)
                rename(load()[0].id(), "name " + std::to_string(i) + std::string(200, 'x'));
        }
        usleep(std::uniform_int_distribution<int>(200, 20000)(rng));
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        auto text = support::read_file(home.app_dir() / "config.json");
        ASSERT_TRUE(text);
        auto doc = support::ordered_json::parse(*text, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << *text;
        ASSERT_EQ(doc["calendars"].size(), 1u);
        ASSERT_EQ(load().size(), 1u);
    }
    size_t temporaries = 0;
    for (auto& e : fs::directory_iterator(home.app_dir()))
        if (e.path().extension() == ".tmp") ++temporaries;
    // A kill between creating and renaming can leave stray temporaries (the list's and the
    // backup's are written before either is renamed, so two a kill); they never replace data.
    EXPECT_LE(temporaries, 2 * 40u);
}

}  // namespace quorvel::calendars
