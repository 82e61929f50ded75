// The program without its app module: the verbs that read calendars still work (they never
// load the drawing stack), and the app's verbs say in one line why they cannot run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "feed_server.h"
#include "support/process.h"
#include "temp_home.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Runs the same binary from three directories: the build directory, one that holds only a copy of
// it, and one where quorvel-app.so is a line of plain text. The first loop expects the calendar
// verbs to behave alike in all three. The table after it expects render to succeed only from the
// build directory and the app's verbs to fail elsewhere with a one-line message. Both loops go
// through the run lambda, which gives the child its own HOME and time zone.
TEST(AppModule, CalendarVerbsRunWithoutItAndTheAppsVerbsSayWhyTheyCannot) {
    TempHome home;
    FeedServer feed;
    feed.serve("/cal.ics",
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:m1\r\n"
               "DTSTART:20261215T100000Z\r\nDTEND:20261215T103000Z\r\nSUMMARY:Standup\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n");
    const fs::path built = fs::path(QUORVEL_BINARY).parent_path();
    const fs::path alone = home.path() / "alone", junk = home.path() / "junk";
    for (const auto& dir : {alone, junk}) {
        fs::create_directories(dir);
        // Only the program is copied, so a module next to the built binary stays behind.
        fs::copy_file(QUORVEL_BINARY, dir / "quorvel");
    }
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // program starts.
    std::ofstream(junk / "quorvel-app.so") << "not a module\n";
    auto run = [&](const fs::path& program, std::vector<std::string> args) {
        std::vector<std::string> argv = {"/usr/bin/env", "HOME=" + home.path().string(),
                                         "TZ=Europe/Berlin", "XDG_CONFIG_HOME=", program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return support::run_program(argv, std::chrono::seconds(60));
    };

    for (const auto& program : {built / "quorvel", alone / "quorvel", junk / "quorvel"}) {
        auto events = run(
            program, {"events", "--feed", feed.url("/cal.ics"), "--now", "2026-12-15T09:00:00Z"});
        EXPECT_EQ(events.exit_code, 0) << program << ": " << events.err;
        // 10:00Z is 11:00 in Berlin, which is at UTC+1 in December.
        EXPECT_EQ(events.out, "Today\n  11:00 \u2013 11:30  Standup  [Feed 1]  upcoming\n")
            << program;
        auto list = run(program, {"calendars"});
        EXPECT_EQ(list.exit_code, 0) << program << ": " << list.err;
        auto version = run(program, {"--version"});
        EXPECT_EQ(version.exit_code, 0) << program << ": " << version.err;
    }

    struct Case {
        fs::path program;
        std::vector<std::string> args;
        int status;
        // This is only a prefix, because the rest of the message is left open. The empty string in
        // the succeeding row matches any output.
        std::string says;
    } cases[] = {
        {built / "quorvel", {"render", "--demo", "--out", (home.path() / "a.png").string()}, 0, ""},
        {alone / "quorvel",
         {"render", "--demo"},
         1,
         "quorvel: cannot load the app (quorvel-app.so is not where the program looks for it ("},
        {alone / "quorvel", {"bar", "--once"}, 1, "quorvel: cannot load the app (quorvel-app.so "},
        {alone / "quorvel", {"--help"}, 1, "quorvel: cannot load the app (quorvel-app.so "},
        {alone / "quorvel", {}, 2, "quorvel: cannot load the app (quorvel-app.so "},
        {junk / "quorvel", {"gallery", "--out", "x.png"}, 1, "quorvel: cannot load the app ("},
    };
    for (const auto& c : cases) {
        auto r = run(c.program, c.args);
        EXPECT_EQ(r.exit_code, c.status) << c.program << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with(c.says)) << c.program << ": " << r.err;
        if (c.status != 0) {
            // The first newline must also be the last character, which makes the message exactly
            // one line.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
