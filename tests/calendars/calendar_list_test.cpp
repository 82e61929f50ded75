/*
 * Exercises the calendar list end to end through real files: each test makes a TempHome, puts a
 * config.json there by hand or through add and save, and checks both the returned list and the
 * bytes left on disk. The edits read the file first, so one that cannot be read stops them before
 * anything is written. Loading can write too: a list that had to be repaired or migrated is saved
 * at once. Many tests therefore compare config.json and its backup, config.json.bak, before and
 * after a call.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "calendars/calendars.h"
#include "support/error.h"
#include "support/shared_file.h"
#include "temp_home.h"

namespace quorvel::calendars {

namespace fs = std::filesystem;
using quorvel::testing::TempHome;

namespace {
ordered_json parse(const std::string& s) {
    return ordered_json::parse(s);
}

// The keys come in stored order, so comparing the result with a vector checks each key's place as
// well as its presence.
std::vector<std::string> keys_of(const CalendarEntry& e) {
    std::vector<std::string> out;
    for (auto& [k, v] : e.json().items()) out.push_back(k);
    return out;
}
}  // namespace

TEST(CalendarFile, WritesTheExactFormat) {
    TempHome home;
    CalendarList list = {
        CalendarEntry(parse(
            R"({"id":"a1","kind":"ics","name":"Caf\u00e9 \ud83d\ude00","source":"Google Calendar \u00b7 public","color":"#8FB4FF","enabled":true,"url":"https://x/a.ics"})")),
    };
    // The raw string holds JSON escapes, which parse decodes; the save has to turn the text back
    // into escapes by itself.
    save(list);
    // The doubled backslashes mean the file holds plain ASCII: é is the six characters of its
    // escape, and the emoji, being above U+FFFF, is a surrogate pair. No newline follows the last
    // brace.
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
    // Owner read and write only (0600), since calendar addresses can be private.
    EXPECT_EQ(fs::status(home.app_dir() / "config.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    CalendarList back = load();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name(), "Caf\u00e9 \U0001F600");

    // The file has a calendar by now, so an empty list is written only because of the second
    // argument.
    save({}, true);
    EXPECT_EQ(home.read_app_file("config.json"), "{\n  \"calendars\": []\n}");
}

TEST(CalendarFile, NoFileGivesEmptyListAndCreatesNothing) {
    TempHome home;
    EXPECT_TRUE(load().empty());
    // Not even the folder may appear from a mere load.
    EXPECT_FALSE(fs::exists(home.app_dir()));
}

// Files that cannot be read as a list: loading says why, and no save or edit writes over
// them or over the backup of the last good one.
TEST(CalendarFile, DamagedFilesAreReportedAndNeverSavedOver) {
    // The text is the whole file, the reason the middle part of the message. Positions count from
    // 1: in the first case the parser takes the n at byte 2 for the start of null and stops at the
    // o, byte 3. Calendars count from 1 as well, so the empty entry before the bad one makes it
    // calendar 2.
    struct Case {
        std::string text;
        std::string reason;
    } cases[] = {
        {"{not json", "not valid JSON (at byte 3)"},
        {"", "not valid JSON (at byte 1)"},
        {"{\"calendars\": [{\"kind\": \"ics\", \"url\": \"https://a/b.ics\", \"name\": "
         "\"caf\xe9\"}]}",
         "not valid UTF-8 text"},
        {"[1, 2]", "not a JSON object"},
        {"\"just text\"", "not a JSON object"},
        {R"({"calendars": [{"kind": "ics", "url": 42}]})",
         "calendar 1 has a \"url\" that is not a text"},
        {R"({"calendars": [{}, {"kind": "ics", "url": "https://a/b.ics", "name": ["x"]}]})",
         "calendar 2 has a \"name\" that is not a text"},
        {R"({"calendars": [{"kind": {"a": 1}, "url": "https://a/b.ics"}]})",
         "calendar 1 has a \"kind\" that is not a text"},
        {R"({"calendars": {"not": "an array"}})", "\"calendars\" is not a list"},
        {R"({"ics_urls": "https://a/b.ics"})", "\"ics_urls\" is not a list"},
        {R"({"ics_url": 7})", "\"ics_url\" is not a text"},
        {R"({"calendars": [{"url": "https://a/b.ics", "x": )" + std::string(200, '[') +
             std::string(200, ']') + "}]}",
         "nested more than 128 levels deep"},
    };
    const std::string good_backup = R"({"calendars": []})";
    for (const auto& c : cases) {
        TempHome home;
        home.write_app_file("config.json", c.text);
        home.write_app_file("config.json.bak", good_backup);
        const std::string expected = "can't read the calendar list " +
                                     (home.app_dir() / "config.json").string() + ": " + c.reason +
                                     " (left as it is)";
        // Each way in has to fail on the read. The id x is in none of the files, so the error must
        // come before any search for it, and the flag that permits an empty list does not permit
        // writing over an unreadable file.
        const std::function<void()> attempts[] = {
            [] { load(); },
            [] { add("https://example.com/new.ics"); },
            [] { add_google("me@corp.com", "primary"); },
            [] { remove("x"); },
            [] { rename("x", "y"); },
            [] { set_enabled("x", false); },
            [] { save({}, true); },
        };
        // The attempts share one home, so the checks after the loop cover the traces of all seven
        // together.
        for (const auto& attempt : attempts) {
            try {
                attempt();
                ADD_FAILURE() << "no failure for " << c.text.substr(0, 40);
            } catch (const support::UnreadableFile& e) {
                EXPECT_EQ(e.what(), expected);
            }
        }
        // Asking whether there are entries answers false for an unreadable file instead of
        // throwing.
        EXPECT_FALSE(file_has_entries());
        EXPECT_EQ(home.read_app_file("config.json"), c.text);
        EXPECT_EQ(home.read_app_file("config.json.bak"), good_backup);
    }
}

// Things in the file's place that are not files: refused at once, never read or replaced.
TEST(CalendarFile, OnlyARegularFileUnderTheCeilingIsRead) {
    TempHome home;
    fs::create_directories(home.app_dir());
    const fs::path file = home.app_dir() / "config.json";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "not a regular file (a named pipe)"},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); },
         "not a regular file (a device)"},
        {"folder", [&] { fs::create_directory(file); }, "not a regular file (a folder)"},
        {"file over 16 MiB",
         [&] {
             std::ofstream(file) << R"({"calendars": [])";
             // One byte over the ceiling. Growing the file this way fills it with zeros without
             // the test writing 16 MiB itself.
             fs::resize_file(file, support::MAX_FILE_BYTES + 1);
         },
         "larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        // Clears what the case before left, a folder included. For a link this removes the link
        // and not what it points to.
        fs::remove_all(file);
        c.make();
        // An ordinary blocking open of a pipe without a writer would wait for ever, and /dev/zero
        // has no end, so the kind of file has to be known before any reading. A mistake there can
        // show as a hang rather than a failed check.
        for (const auto& attempt : {std::function<void()>([] { load(); }),
                                    std::function<void()>([] { add("https://a/b.ics"); })}) {
            try {
                attempt();
                ADD_FAILURE() << c.what;
            } catch (const support::UnreadableFile& e) {
                EXPECT_EQ(e.reason(), c.reason) << c.what;
            }
        }
        EXPECT_FALSE(fs::exists(home.app_dir() / "config.json.bak")) << c.what;
    }
    // A link to a regular file is read, and the save puts a file in its place.
    fs::remove_all(file);
    home.write_app_file("elsewhere.json", R"({"calendars": []})");
    fs::create_symlink(home.app_dir() / "elsewhere.json", file);
    EXPECT_TRUE(load().empty());
    // One entry comes back: the list read through the link was empty, and the new calendar was
    // added to it.
    EXPECT_EQ(add("https://a/b.ics").size(), 1u);
    EXPECT_FALSE(fs::is_symlink(file));
    // The linked file keeps its old text, so the save replaced the name config.json rather than
    // writing through the link.
    EXPECT_EQ(home.read_app_file("elsewhere.json"), R"({"calendars": []})");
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
    // Four of six remain: the plain string and the google entry without a calendar_id are dropped.
    // The entry with an empty kind stays, as its calendar_id makes it a google one.
    ASSERT_EQ(list.size(), 4u);

    // Keys already present keep their places, the unknown one too; the missing ones are added
    // after them.
    EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"url", "extra", "kind", "id", "enabled",
                                                          "color", "name", "source"}));
    EXPECT_EQ(list[0].text("kind"), "ics");
    // Taken from the address in the URL: a.b_c%40x.org gives a.b_c before the @, and the dot and
    // underscore become blanks.
    EXPECT_EQ(list[0].name(), "a b c");
    EXPECT_EQ(list[0].source(), "Google Calendar \u00b7 private address");
    // The first entry takes the first palette colour even though a later entry holds it.
    EXPECT_EQ(list[0].color(), "#8FB4FF");
    EXPECT_EQ(list[0].id().size(), 12u);
    EXPECT_TRUE(list[0].enabled());

    EXPECT_EQ(list[1].text("kind"), "google");
    // With no name of its own the entry is called after its account, not after its calendar_id.
    EXPECT_EQ(list[1].name(), "me@x.org");
    EXPECT_EQ(list[1].source(), "Google Calendar \u00b7 me@x.org");
    EXPECT_EQ(list[1].color(), "#8FE0C0");

    EXPECT_EQ(list[2].id(), "fixed");
    // A stored false must survive the filling in of defaults.
    EXPECT_FALSE(list[2].enabled());

    // An unknown kind stays and is named like an account calendar without an account.
    EXPECT_EQ(list[3].text("kind"), "exchange");
    EXPECT_EQ(list[3].name(), "Calendar");
    EXPECT_EQ(list[3].source(), "Google Calendar \u00b7 ");

    // The repaired list was saved in the current form; the old key is gone; ids are stable now.
    std::string saved = home.read_app_file("config.json");
    // The old key is dropped without becoming a calendar, because a calendars list is there.
    EXPECT_EQ(saved.find("ics_url"), std::string::npos);
    EXPECT_TRUE(fs::exists(home.app_dir() / "config.json.bak"));
    CalendarList again = load();
    EXPECT_EQ(again[0].id(), list[0].id());
    // The second load finds nothing to mend, so the bytes stay the same. Were ids made afresh on
    // each load, an id handed out earlier would no longer name its entry.
    EXPECT_EQ(home.read_app_file("config.json"), saved);
}

// An entry without an id, with an empty one, or with the id of an entry before it (a copy
// made by hand) gets an id of its own once, unlike every other in the file, and keeps it.
TEST(CalendarFile, MissingEmptyAndRepeatedIdsAreGivenOnceAndSaved) {
    TempHome home;
    home.write_app_file("config.json", R"({"calendars": [
        {"kind": "ics", "name": "A", "source": "S", "color": "#FFB37A", "url": "https://a/a.ics"},
        {"id": "same", "kind": "ics", "name": "B", "source": "S", "color": "#FFB37A", "url": "https://a/b.ics"},
        {"id": "same", "kind": "ics", "name": "C", "source": "S", "color": "#FFB37A", "url": "https://a/c.ics"},
        {"id": "", "kind": "ics", "name": "D", "source": "S", "color": "#FFB37A", "url": "https://a/d.ics"},
        {"id": "same", "kind": "ics", "name": "E", "source": "S", "color": "#FFB37A", "url": "https://a/e.ics"}
    ]})");
    CalendarList first = load();
    ASSERT_EQ(first.size(), 5u);
    // The first holder of a repeated id keeps it; C and E, which come later, get new ones.
    EXPECT_EQ(first[1].id(), "same");
    std::set<std::string> ids;
    for (const auto& e : first) ids.insert(e.id());
    EXPECT_EQ(ids.size(), 5u);
    // Given ids have 12 characters. Index 1 is left out because it still has its own
    // four-character id.
    for (size_t i : {0u, 2u, 3u, 4u}) EXPECT_EQ(first[i].id().size(), 12u) << i;
    // Given in place, or after the other keys when there was none.
    EXPECT_EQ(keys_of(first[0]), (std::vector<std::string>{"kind", "name", "source", "color", "url",
                                                           "id", "enabled"}));
    EXPECT_EQ(keys_of(first[2]).front(), "id");
    EXPECT_EQ(keys_of(first[3]).front(), "id");
    const std::string saved = home.read_app_file("config.json");
    CalendarList second = load();
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].id(), first[i].id());
    EXPECT_EQ(home.read_app_file("config.json"), saved);
    // Each is edited alone now.
    CalendarList renamed = rename(first[2].id(), "Renamed");
    // B, C and E shared one id in the file, so a rename by id could not have told them apart
    // before the repair.
    EXPECT_EQ(renamed[1].name(), "B");
    EXPECT_EQ(renamed[2].name(), "Renamed");
    EXPECT_EQ(renamed[4].name(), "E");
    EXPECT_EQ(remove(first[0].id()).size(), 4u);
}

// Saves that died leave their temporary files; the next save under the lock clears what is
// plainly theirs and leaves everything else.
TEST(CalendarFile, TheNextSaveRemovesStaleTemporariesOfOurOwnOnly) {
    TempHome home;
    // Creates the folder and a first config.json for the leftovers to lie beside.
    add("https://example.com/a.ics");
    const fs::path dir = home.app_dir();
    auto old_file = [&](const std::string& name) {
        std::ofstream(dir / name) << "left";
        // The first time is the access time, left alone; the second sets the last change one hour
        // back, so that the file counts as abandoned.
        timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, (dir / name).c_str(), old, 0);
    };
    // The pattern is a dot, the file's name, a dot, six letters or digits, and .tmp. Temporaries
    // of the backup follow it too.
    const std::vector<std::string> stale = {".config.json.Ab12Cd.tmp", ".config.json.zzzzzz.tmp",
                                            ".config.json.bak.Q1w2E3.tmp"};
    const std::vector<std::string> kept = {
        ".config.json.Ab12C.tmp",    // not six characters
        ".config.json.Ab-2Cd.tmp",   // not letters and digits
        "config.json.Ab12Cd.tmp",    // not hidden
        ".config.json.Ab12Cd.tmpx",  // another ending
        ".other.json.Ab12Cd.tmp",    // another file's
        ".config.json.Ab12Cd",
    };
    for (const auto& n : stale) old_file(n);
    for (const auto& n : kept) old_file(n);
    // A fresh one, a folder and a link of the pattern: not what a dead save leaves.
    std::ofstream(dir / ".config.json.Fresh1.tmp") << "being written";
    fs::create_directory(dir / ".config.json.Folder.tmp");
    // The target is an old regular file, so a check that followed the link would wrongly take the
    // link for a stale temporary.
    old_file("target");
    fs::create_symlink(dir / "target", dir / ".config.json.Link12.tmp");

    // Any edit that saves would do here; the clearing is part of the save.
    add("https://example.com/b.ics");
    for (const auto& n : stale) EXPECT_FALSE(fs::exists(dir / n)) << n;
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
    EXPECT_TRUE(fs::exists(dir / ".config.json.Fresh1.tmp"));
    EXPECT_TRUE(fs::is_directory(dir / ".config.json.Folder.tmp"));
    EXPECT_TRUE(fs::is_symlink(dir / ".config.json.Link12.tmp"));
    EXPECT_TRUE(fs::exists(dir / "target"));
    EXPECT_EQ(load().size(), 2u);
}

// A filled ics_urls wins over ics_url, and an empty one gives way to it. Blanks around an address
// are trimmed, while blank texts and values that are not texts are dropped: the second case has
// five items and yields two calendars. Text that is no address is kept, so nothing the user typed
// is lost.
TEST(CalendarFile, MigratesOlderForms) {
    struct Case {
        const char* file;
        std::vector<std::string> urls;
    } cases[] = {
        {R"({"ics_url": "  https://example.com/one.ics  "})", {"https://example.com/one.ics"}},
        {R"({"ics_urls": ["https://a.com/1.ics", "  ", 5, null, "not even an address"]})",
         {"https://a.com/1.ics", "not even an address"}},
        {R"({"ics_urls": ["https://a.com/1.ics"], "ics_url": "https://b.com/2.ics"})",
         {"https://a.com/1.ics"}},
        {R"({"ics_urls": [], "ics_url": "https://b.com/2.ics"})", {"https://b.com/2.ics"}},
    };
    for (const auto& c : cases) {
        TempHome home;
        home.write_app_file("config.json", c.file);
        CalendarList list = load();
        ASSERT_EQ(list.size(), c.urls.size()) << c.file;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].url(), c.urls[i]);
            // Colours are handed out by position, the first calendar taking the first of the
            // palette.
            EXPECT_EQ(list[i].color(), PALETTE[i]);
            EXPECT_EQ(keys_of(list[i]), (std::vector<std::string>{"id", "kind", "name", "source",
                                                                  "color", "enabled", "url"}));
        }
        std::string saved = home.read_app_file("config.json");
        // Searching for the shorter key finds ics_urls as well, so both old forms are ruled out.
        EXPECT_EQ(saved.find("ics_url"), std::string::npos) << saved;
        // With 0 as the last argument rfind looks only at the start, so this means "begins with".
        EXPECT_EQ(saved.rfind("{\n  \"calendars\": [", 0), 0u);
    }
}

TEST(CalendarFile, EmptyListGuardAndBackup) {
    TempHome home;
    CalendarList one = add("https://example.com/a.ics");
    std::string before = home.read_app_file("config.json");
    // Gone on purpose, so that a backup found later proves that a save took place.
    fs::remove(home.app_dir() / "config.json.bak");

    // The refusal is silent: no exception, no write and no new backup.
    save({});  // refused: the file has calendars
    EXPECT_EQ(home.read_app_file("config.json"), before);
    EXPECT_FALSE(fs::exists(home.app_dir() / "config.json.bak"));

    save({}, true);
    EXPECT_EQ(home.read_app_file("config.json"), "{\n  \"calendars\": []\n}");
    EXPECT_EQ(home.read_app_file("config.json.bak"), before);

    // The backup holds the file as it was before the last write, mode and times included.
    struct stat before_st {
    }, backup_st{};
    // Taken before the next add, since the file as it stands now is what that add turns into the
    // backup.
    ASSERT_EQ(::stat((home.app_dir() / "config.json").c_str(), &before_st), 0);
    add("https://example.com/b.ics");
    ASSERT_EQ(::stat((home.app_dir() / "config.json.bak").c_str(), &backup_st), 0);
    EXPECT_EQ(home.read_app_file("config.json.bak"), "{\n  \"calendars\": []\n}");
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
    EXPECT_EQ(backup_st.st_mode & 07777, before_st.st_mode & 07777);
    EXPECT_EQ(backup_st.st_mtim.tv_sec, before_st.st_mtim.tv_sec);
    // The nanoseconds must match too, so a copy that kept only whole seconds would fail here.
    EXPECT_EQ(backup_st.st_mtim.tv_nsec, before_st.st_mtim.tv_nsec);
}

TEST(CalendarFile, FailedSaveLeavesFileBackupAndNoTemporary) {
    TempHome home;
    add("https://example.com/a.ics");
    // The second add leaves a backup holding one calendar, which both failures below must not
    // touch.
    add("https://example.com/b.ics");
    const std::string backup = home.read_app_file("config.json.bak");
    // A folder in place of the file: refused before anything is written.
    fs::rename(home.app_dir() / "config.json", home.app_dir() / "kept.json");
    // The folder has something in it, so its contents show that nothing was cleared away to make
    // room.
    fs::create_directories(home.app_dir() / "config.json" / "x");
    EXPECT_THROW(add("https://example.com/c.ics"), support::UnreadableFile);
    EXPECT_TRUE(fs::is_directory(home.app_dir() / "config.json" / "x"));
    EXPECT_EQ(home.read_app_file("config.json.bak"), backup);
    // A write that fails half-way (a file-size limit, as a full disk would): the list and the
    // backup stay as they were. In a child process, which alone has the limit.
    fs::remove_all(home.app_dir() / "config.json");
    // The folder had to go first, as a file cannot be renamed onto a folder.
    fs::rename(home.app_dir() / "kept.json", home.app_dir() / "config.json");
    const std::string file = home.read_app_file("config.json");
    // Lowering the hard limit cannot be undone by an ordinary process and would break later tests,
    // so only the child does it.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 64 bytes is less than one written entry, so the save stops part-way. With SIGXFSZ
        // ignored the write returns an error instead of the signal ending the child.
        rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            add("https://example.com/c.ics");
        } catch (const support::IOError&) {
            // Leaves without running destructors or exit handlers, because the child shares the
            // home folder that the parent goes on to check.
            _exit(0);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Zero means that add threw IOError. A child ended by a signal does not count as a pass.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail";
    EXPECT_EQ(home.read_app_file("config.json"), file);
    EXPECT_EQ(home.read_app_file("config.json.bak"), backup);
    // The extension is what follows the last dot, so a hidden temporary with its six characters in
    // the middle is caught as well.
    for (auto& e : fs::directory_iterator(home.app_dir())) EXPECT_NE(e.path().extension(), ".tmp");
}

}  // namespace quorvel::calendars
