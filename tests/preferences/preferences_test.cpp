// preferences.json: defaults, the typed settings, keys kept, the file's form, damaged files,
// and several processes changing it at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "preferences/live_preferences.h"
#include "preferences/preference_table.h"
#include "preferences/preferences_file.h"
#include "support/shared_file.h"
#include "temp_home.h"

namespace quorvel::preferences {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TempHome;

// Gives only the permission bits, and 0 when the path can't be read, so a missing file fails a
// comparison with 0600 instead of passing by accident.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(Preferences, DefaultsWithoutAFileAndNothingWrittenForNoChange) {
    TempHome home;
    Preferences p = load();
    EXPECT_EQ(p.get(REMIND_MINUTES_BEFORE), 2);
    EXPECT_TRUE(p.get(REMIND_AT_START));
    EXPECT_TRUE(p.get(EXTRA_LINK_HOSTS).empty());
    // An edit that changes nothing writes nothing.
    edit([](Preferences&) {});
    // The values read above would be the same had the defaults been written out, so only the
    // missing file proves that the edit wrote nothing.
    EXPECT_FALSE(fs::exists(preferences_file()));
}

// (The tray icon's countdown, a platform kind, is read in the views' tests.)
TEST(Preferences, ValuesOfTheWrongKindReadAsDefaults) {
    // Minutes run from 0 to 1440: 0 and 1440 are read as they stand, while -1 and 1441 give the
    // default 2. A bad value costs only its own key. In a host list the bad entries alone go: "
    // Meet.Acme.org " is trimmed and lower-cased, "" and 7 are dropped, and "video.acme.org"
    // stays. A plain string in place of the list gives an empty list.
    struct Case {
        const char* json;
        int minutes;
        bool at_start;
        std::vector<std::string> hosts;
    } cases[] = {
        {R"({"remind_minutes_before": 10, "remind_at_start": false, "extra_link_hosts": [" Meet.Acme.org ", "", 7, "video.acme.org"], "icon_countdown": "never"})",
         10,
         false,
         {"meet.acme.org", "video.acme.org"}},
        {R"({"remind_minutes_before": 0, "icon_countdown": "always"})", 0, true, {}},
        {R"({"remind_minutes_before": 3, "icon_countdown": "Never"})", 3, true, {}},
        {R"({"remind_minutes_before": 2.5, "remind_at_start": "no", "icon_countdown": false})",
         2,
         true,
         {}},
        {R"({"remind_minutes_before": -1, "extra_link_hosts": "meet.acme.org"})", 2, true, {}},
        {R"({"remind_minutes_before": "5", "remind_at_start": 0})", 2, true, {}},
        {R"({"remind_minutes_before": 1441})", 2, true, {}},
        {R"({"remind_minutes_before": 1440})", 1440, true, {}},
    };
    for (const auto& c : cases) {
        // A home for each case, made before the file is written, so that no case reads what the
        // one before it left.
        TempHome home;
        home.write_app_file("preferences.json", c.json);
        Preferences p = load();
        EXPECT_EQ(p.get(REMIND_MINUTES_BEFORE), c.minutes) << c.json;
        EXPECT_EQ(p.get(REMIND_AT_START), c.at_start) << c.json;
        EXPECT_EQ(p.get(EXTRA_LINK_HOSTS), c.hosts) << c.json;
    }
}

enum class Shade { Light, Dark, System };
// The key and fallback are parameters so that one set of options can be read under several keys.
// In each option the second text is the one stored in the file.
constexpr Choice<Shade, 3> shade(std::string_view key, Shade fallback) {
    return {.key = key,
            .fallback = fallback,
            .options = {{{Shade::Light, "light", "Light"},
                         {Shade::Dark, "dark", "Dark"},
                         {Shade::System, "system", "System"}}},
            .row = std::nullopt};
}

TEST(Preferences, ChoicesReadTheirTextAndFallBackOnAnyOther) {
    Preferences p(ordered_json::parse(R"({"shade": "dark", "other": "Dark"})"));
    EXPECT_EQ(p.get(shade("shade", Shade::System)), Shade::Dark);
    // "Dark" is an option's third text, not the stored "dark"; the match is exact, so the fallback
    // System comes back.
    EXPECT_EQ(p.get(shade("other", Shade::System)), Shade::System);
    EXPECT_EQ(p.get(shade("missing", Shade::Light)), Shade::Light);
    // Setting goes through the same table the other way: Shade::Light is stored as "light",
    // replacing the text that could not be read.
    p.set(shade("other", Shade::System), Shade::Light);
    EXPECT_EQ(p.json()["other"], "light");
}

TEST(Preferences, AChangeKeepsEveryOtherKeyInOrderInTheFileForm) {
    TempHome home;
    home.write_app_file(
        "preferences.json",
        R"({"from_a_newer_build": {"x": [1, 2]}, "remind_at_start": true, "z": "caf\u00e9"})");
    Preferences after = edit([](Preferences& p) {
        p.set(REMIND_AT_START, false);
        p.set(REMIND_MINUTES_BEFORE, 15);
        p.set(EXTRA_LINK_HOSTS, {"meet.acme.org"});
    });
    EXPECT_FALSE(after.get(REMIND_AT_START));
    // A key already there changes in place, and new keys follow in the order they were set. The
    // text is compared byte for byte: two-space indent, one array element a line, non-ASCII
    // letters escaped, no newline at the end.
    EXPECT_EQ(home.read_app_file("preferences.json"),
              "{\n"
              "  \"from_a_newer_build\": {\n"
              "    \"x\": [\n"
              "      1,\n"
              "      2\n"
              "    ]\n"
              "  },\n"
              "  \"remind_at_start\": false,\n"
              "  \"z\": \"caf\\u00e9\",\n"
              "  \"remind_minutes_before\": 15,\n"
              "  \"extra_link_hosts\": [\n"
              "    \"meet.acme.org\"\n"
              "  ]\n"
              "}");
    EXPECT_EQ(mode_of(preferences_file()), 0600u);
    EXPECT_EQ(mode_of(lock_file()), 0600u);
    // What edit returned must equal what a fresh read of the file gives.
    EXPECT_EQ(load(), after);
    // No temporary file is left beside it.
    for (const auto& f : fs::directory_iterator(home.app_dir()))
        EXPECT_EQ(f.path().extension() == ".tmp", false) << f.path();
}

// The byte in a reason counts from 1 and may lie just past the end: the first text has 23 bytes
// and breaks off at 24, the empty one at 1. The lone \xe9 is a Latin-1 letter, which is not valid
// UTF-8 before a quote.
TEST(Preferences, ADamagedFileIsReportedAndNeverSavedOver) {
    struct Case {
        std::string text;
        std::string reason;
    } cases[] = {
        {"{\"remind_at_start\": tru", "not valid JSON (at byte 24)"},
        {"[1, 2]", "not a JSON object"},
        {"{\"z\": \"caf\xe9\"}", "not valid UTF-8 text"},
        {"", "not valid JSON (at byte 1)"},
    };
    for (const auto& c : cases) {
        TempHome home;
        home.write_app_file("preferences.json", c.text);
        const std::string what = "can't read the preferences " + preferences_file().string() +
                                 ": " + c.reason + " (left as it is)";
        // Caught by hand because the whole message is compared, not just the type; getting past
        // load() is itself a failure.
        try {
            load();
            ADD_FAILURE() << "read " << c.reason;
        } catch (const support::UnreadableFile& e) {
            EXPECT_EQ(e.what(), what);
        }
        EXPECT_THROW(edit([](Preferences& p) { p.set(REMIND_AT_START, false); }),
                     support::UnreadableFile);
        EXPECT_EQ(home.read_app_file("preferences.json"), c.text);
        // Unlike load(), a LivePreferences does not throw on a damaged file: it holds the defaults
        // and keeps the same message as its problem.
        LivePreferences live;
        EXPECT_EQ(live.problem(), what);
        EXPECT_EQ(live.current(), Preferences());
    }
    TempHome home;
    // A directory in the file's place can't be read either, and an edit must leave it standing.
    fs::create_directories(preferences_file());
    EXPECT_THROW(load(), support::UnreadableFile);
    EXPECT_THROW(edit([](Preferences& p) { p.set(REMIND_AT_START, false); }),
                 support::UnreadableFile);
    EXPECT_TRUE(fs::is_directory(preferences_file()));
}

// Runs `body` in a child process; true when it ended with status 0.
std::vector<pid_t> start_children(int count, const std::function<void(int)>& body) {
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // Only an exception reaches the parent, as status 1; a failed EXPECT in the body would
            // stay in the child's memory. The child must leave through _exit: going on, it would
            // fork children of its own and run the rest of the test, clearing up objects the
            // parent still uses.
            int status = 0;
            try {
                body(i);
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        pids.push_back(pid);
    }
    return pids;
}

// Waits for each child in turn, so once it returns their writes are done and the file can be
// checked. A child ended by a signal counts as failed, as does a non-zero status.
int failed_children(const std::vector<pid_t>& pids) {
    int failed = 0;
    for (pid_t pid : pids) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    return failed;
}

// Each process counts up a key of its own and one they all share: a change made between
// another's read and write would lose a count.
TEST(Preferences, RacingProcessesLoseNoChange) {
    // 4 processes with 40 rounds each bring the shared count to 160, well below the upper bound of
    // 1000 passed to number().
    constexpr int PROCESSES = 4, ROUNDS = 40;
    TempHome home;
    home.write_app_file("preferences.json", R"({"kept": "as it was"})");
    auto pids = start_children(PROCESSES, [&](int p) {
        for (int i = 0; i < ROUNDS; ++i)
            edit([&](Preferences& prefs) {
                std::string own = "count" + std::to_string(p);
                // The old count has to be read inside the edit, from the preferences it hands
                // over; one read beforehand could be out of date by the time it is written. A
                // missing key starts at 0.
                prefs.set(own, prefs.number(own, 0, 1000, 0) + 1);
                prefs.set("shared", prefs.number("shared", 0, 1000, 0) + 1);
            });
    });
    EXPECT_EQ(failed_children(pids), 0);
    Preferences after = load();
    // The fallback is -1 here, so a key that was lost can't pass for a count.
    EXPECT_EQ(after.number("shared", 0, 1000, -1), PROCESSES * ROUNDS);
    for (int p = 0; p < PROCESSES; ++p)
        EXPECT_EQ(after.number("count" + std::to_string(p), 0, 1000, -1), ROUNDS) << p;
    EXPECT_EQ(after.json()["kept"], "as it was");
}

TEST(LivePreferences, NoticesWhatAnotherProcessWrote) {
    TempHome home;
    LivePreferences live;
    EXPECT_FALSE(live.refresh());
    // Returns only after the child has ended, so the refresh that follows is sure to find its
    // write.
    auto wait_child = [](const std::function<void(int)>& body) {
        EXPECT_EQ(failed_children(start_children(1, body)), 0);
    };
    wait_child([](int) { edit([](Preferences& p) { p.set(REMIND_MINUTES_BEFORE, 10); }); });
    EXPECT_TRUE(live.refresh());
    EXPECT_EQ(live.current().get(REMIND_MINUTES_BEFORE), 10);
    EXPECT_FALSE(live.refresh());

    // Our own change is no news; another's after it is.
    live.edit([](Preferences& p) { p.set(REMIND_AT_START, false); });
    EXPECT_FALSE(live.current().get(REMIND_AT_START));
    EXPECT_FALSE(live.refresh());
    wait_child([](int) { edit([](Preferences& p) { p.set(REMIND_MINUTES_BEFORE, 5); }); });
    EXPECT_TRUE(live.refresh());
    EXPECT_EQ(live.current().get(REMIND_MINUTES_BEFORE), 5);
    // The child changed only the minutes, so the earlier edit made here must survive in the file
    // and in the values read again.
    EXPECT_FALSE(live.current().get(REMIND_AT_START));

    // A damaged file: defaults and the reason, until it is mended.
    home.write_app_file("preferences.json", "{oops");
    EXPECT_TRUE(live.refresh());
    ASSERT_TRUE(live.problem());
    EXPECT_EQ(live.current(), Preferences());
    // Editing while the file is damaged throws rather than writing the defaults over it.
    EXPECT_THROW(live.edit([](Preferences& p) { p.set(REMIND_MINUTES_BEFORE, 1); }),
                 support::UnreadableFile);
    EXPECT_EQ(home.read_app_file("preferences.json"), "{oops");
    home.write_app_file("preferences.json", R"({"remind_minutes_before": 1})");
    EXPECT_TRUE(live.refresh());
    EXPECT_FALSE(live.problem());
    EXPECT_EQ(live.current().get(REMIND_MINUTES_BEFORE), 1);
}

// The one LivePreferences of a process tells every part that follows it of each change, its
// own edits as much as another process's, and only of changes.
TEST(LivePreferences, TellsItsSubscribersOfEveryChangeAndOnlyThen) {
    TempHome home;
    LivePreferences live;
    std::vector<std::string> told;
    auto first = live.subscribe([&] { told.push_back("first"); });
    // Held in an optional so that it can be ended midway; the first lasts to the end of the test.
    std::optional<LivePreferences::Subscription> second =
        live.subscribe([&] { told.push_back("second"); });

    live.edit([](Preferences& p) { p.set(REMIND_AT_START, false); });
    EXPECT_EQ(told, (std::vector<std::string>{"first", "second"}));
    // The file's watch sees that write: no news. An edit that changes nothing is none either.
    EXPECT_FALSE(live.refresh());
    live.edit([](Preferences& p) { p.set(REMIND_AT_START, false); });
    EXPECT_EQ(told.size(), 2u);

    told.clear();
    second.reset();
    home.write_app_file("preferences.json", R"({"remind_minutes_before": 5})");
    EXPECT_TRUE(live.refresh());
    EXPECT_EQ(told, (std::vector<std::string>{"first"}));

    // A damaged file is news (the problem), and so is its mending by our own edit.
    told.clear();
    home.write_app_file("preferences.json", "{oops");
    EXPECT_TRUE(live.refresh());
    home.write_app_file("preferences.json", "{}");
    // Both "{oops" and "{}" give the defaults, so the values are equal before and after; what
    // changed is that the problem went away.
    EXPECT_TRUE(live.refresh());
    EXPECT_EQ(told.size(), 2u);

    // A subscriber may end another's subscription while they are told; the ended one is not.
    told.clear();
    // Declared before the subscriber that captures it, but filled after it: subscribers are told
    // in the order they joined, so "ender" runs while "third" is still waiting its turn.
    std::optional<LivePreferences::Subscription> third;
    auto ender = live.subscribe([&] {
        told.push_back("ender");
        third.reset();
    });
    third = live.subscribe([&] { told.push_back("third"); });
    live.edit([](Preferences& p) { p.set(REMIND_MINUTES_BEFORE, 10); });
    EXPECT_EQ(told, (std::vector<std::string>{"first", "ender"}));

    // A subscription may outlive its LivePreferences.
    std::optional<LivePreferences> gone(std::in_place);
    // Nothing is asserted: late is destroyed at the end of the scope, after its LivePreferences,
    // and that must do no harm.
    auto late = gone->subscribe([] {});
    gone.reset();
}

}  // namespace
}  // namespace quorvel::preferences
