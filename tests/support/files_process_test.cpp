/*
 * Runs the support helpers against real files, environment variables and child processes and
 * compares what comes back byte for byte where it can. Tests that need files make a TempHome first
 * and build their paths under it, and the app folder is expected to resolve there too. The
 * settings are shared by the whole process, so the test that changes them also puts the defaults
 * back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/error.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/settings.h"
#include "temp_home.h"

namespace quorvel::support {

namespace fs = std::filesystem;
using quorvel::testing::TempHome;

TEST(JsonForm, AsciiEscapesIndentAndNoFinalNewline) {
    ordered_json doc = ordered_json::object();
    doc["b"] = "caf\u00e9 \u00b7 \U0001F600 \"q\" \\ \n";
    // Added after "b" and expected after it: keys keep the order of insertion and are not sorted.
    doc["a"] = ordered_json::array({1, true, nullptr});
    doc["e"] = ordered_json::array();
    doc["n"] = 1.5;
    EXPECT_EQ(dump_json(doc),
              "{\n  \"b\": \"caf\\u00e9 \\u00b7 \\ud83d\\ude00 \\\"q\\\" \\\\ \\n\",\n"
              "  \"a\": [\n    1,\n    true,\n    null\n  ],\n  \"e\": [],\n  \"n\": 1.5\n}");
}

TEST(AppFolder, FollowsXdgAndHome) {
    TempHome home;
    EXPECT_EQ(app_support_dir(), home.path() / ".config" / "Quorvel");
    ::setenv("XDG_CONFIG_HOME", (home.path() / "xdg").c_str(), 1);
    EXPECT_EQ(app_support_dir(), home.path() / "xdg" / "Quorvel");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    // A relative XDG_CONFIG_HOME counts as unset, so the folder does not depend on the working
    // directory.
    EXPECT_EQ(app_support_dir(), home.path() / ".config" / "Quorvel");
    ::unsetenv("XDG_CONFIG_HOME");
    fs::path made = ensure_app_support_dir();
    EXPECT_TRUE(fs::is_directory(made));
}

TEST(AtomicReplace, WritesOwnerOnlyAndLeavesNothingBehindOnFailure) {
    TempHome home;
    fs::path target = home.path() / "file.json";
    atomic_replace(target, "one");
    EXPECT_EQ(*read_file(target), "one");
    // The mask drops the set-id and sticky bits; the rest must be exactly 0600, so one group or
    // other bit fails.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    atomic_replace(target, "two");
    EXPECT_EQ(*read_file(target), "two");

    // Renaming over a non-empty folder fails: the folder stays, no temporary file is left.
    fs::path dir_target = home.path() / "taken";
    fs::create_directories(dir_target / "inside");
    EXPECT_THROW(atomic_replace(dir_target, "x"), IOError);
    EXPECT_TRUE(fs::is_directory(dir_target / "inside"));
    // A missing folder fails before anything is created.
    EXPECT_THROW(atomic_replace(home.path() / "missing" / "f", "x"), IOError);
    // The home holds both file.json and taken, so leftovers of the successful writes would show up
    // here as well.
    for (auto& e : fs::directory_iterator(home.path()))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST(AppendLog, AppendsWholeRecords) {
    TempHome home;
    // Nothing here makes "sub": the first append has to create it.
    fs::path log = home.path() / "sub" / "error.log";
    append_log(log, "2024-01-01T00:00:00\nfirst\n");
    append_log(log, "2024-01-01T00:00:01\nsecond\n");
    EXPECT_EQ(*read_file(log), "2024-01-01T00:00:00\nfirst\n2024-01-01T00:00:01\nsecond\n");
    append_log("/proc/definitely/not/writable.log", "ignored");  // must not throw
}

TEST(RunProgram, CapturesOutputsStatusAndTimeOut) {
    // A non-zero exit is a result to read, not an exception.
    auto r = run_program({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_FALSE(r.timed_out);

    // Arguments are never read by a shell.
    auto echo = run_program({"/bin/echo", "$(touch /tmp/quorvel-should-not-exist)", "a b"});
    EXPECT_EQ(echo.out, "$(touch /tmp/quorvel-should-not-exist) a b\n");
    EXPECT_FALSE(fs::exists("/tmp/quorvel-should-not-exist"));

    // cat ends only at the end of its input, so stdin must be closed after the text or this runs
    // into the ten seconds.
    auto cat =
        run_program({"/bin/cat"}, std::chrono::seconds(10), std::string("fed through stdin"));
    EXPECT_EQ(cat.out, "fed through stdin");

    auto slow = run_program({"/bin/sleep", "30"}, std::chrono::milliseconds(200));
    EXPECT_TRUE(slow.timed_out);
    // A program that cannot be started throws, unlike one that fails or times out.
    EXPECT_THROW(run_program({"/nonexistent/tool"}), ProcessError);
}

TEST(RunDetachedBriefly, AnEndWithinTheWaitOrLeftRunning) {
    auto failed = run_detached_briefly({"/bin/sh", "-c", "echo first >&2; echo why >&2; exit 4"},
                                       std::chrono::seconds(20));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->exit_code, 4);
    EXPECT_EQ(failed->err, "first\nwhy\n");
    // Still at work when the wait is over: it runs on, and nothing is known.
    EXPECT_EQ(run_detached_briefly({"/bin/sleep", "5"}, std::chrono::milliseconds(50)),
              std::nullopt);
    // Throwing here keeps nullopt for one meaning: started and still running.
    EXPECT_THROW(run_detached_briefly({"/no/such/program"}, std::chrono::seconds(1)), ProcessError);
}

TEST(Settings, OverridesFromFileAndRefusesUnknownKeys) {
    TempHome home;
    fs::path file = home.path() / "settings.json";
    // The unnamed stream is closed at the end of this statement, so the text is on file before it
    // is read.
    std::ofstream(file) << R"({"version": "2.50", "token_endpoint": "http://127.0.0.1:9/token"})";
    apply_settings_file(file.string());
    EXPECT_EQ(settings().version_text(), "2.50");
    EXPECT_EQ(settings().token_endpoint, "http://127.0.0.1:9/token");
    // Without this the overrides would reach later tests, and the last check would see 2.50.
    reset_settings();
    EXPECT_EQ(settings().token_endpoint, "https://oauth2.googleapis.com/token");

    std::ofstream(file) << R"({"versoin": "1"})";
    try {
        apply_settings_file(file.string());
        FAIL() << "unknown key accepted";
    } catch (const Error& e) {
        // The message has to name the misspelt key, which EXPECT_THROW could not check.
        EXPECT_NE(std::string(e.what()).find("versoin"), std::string::npos);
    }
    std::ofstream(file) << R"({"version": 2})";
    EXPECT_THROW(apply_settings_file(file.string()), Error);
    EXPECT_THROW(apply_settings_file((home.path() / "none.json").string()), Error);
    // Still the default: none of the refused files left a value behind.
    EXPECT_EQ(settings().version_text(), "dev");
}

}  // namespace quorvel::support
