/*
 * Runs "update check" as a separate process and checks what a user or script sees of it: exit
 * status, standard output, error output and the log. A test first sets the reply of the local
 * host, then calls check, which writes a settings file and starts the program with it. Status 0
 * means the feed was read, 1 that it could not be, and 3 that the build has no feed address.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fakes/temp_home.h"
#include "fakes/update_host.h"
#include "log_entries.h"

namespace quorvel::updater {
namespace {

using testing::run_quorvel;

class UpdateVerb : public ::testing::Test {
  protected:
    // The real binary, pointed at the loopback host through QUORVEL_SETTINGS.
    testing::CommandResult check(const std::string& feed, const std::string& version,
                                 std::vector<std::string> args = {"update", "check"}) {
        auto file = home.path() / "settings.json";
        // The values are pasted into the JSON unescaped, so feed and version must hold no quotes
        // or backslashes. A second call overwrites the file, which lets one test try several
        // versions.
        std::ofstream(file) << R"({"update_feed": ")" << feed << R"(", "version": ")" << version
                            << R"("})";
        return run_quorvel(args, {"QUORVEL_SETTINGS=" + file.string()});
    }
    testing::TempHome home;
    testing::UpdateHost host;
};

TEST_F(UpdateVerb, SaysWhatTheFeedOffers) {
    host.set_feed(R"({"version": "2.51", "url": "https://h/Q.dmg", "notes": "x"})");
    auto r = check(host.feed_url(), "2.50");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Version 2.51 is available: https://h/Q.dmg\n");
    r = check(host.feed_url(), "2.50", {"update", "check", "--json"});
    EXPECT_EQ(
        r.out,
        "{\n  \"version\": \"2.51\",\n  \"url\": \"https://h/Q.dmg\",\n  \"notes\": \"x\"\n}\n");
    r = check(host.feed_url(), "2.51");
    EXPECT_EQ(r.out, "You're on the latest version (v2.51).\n");
    // An empty version is shown as "dev" and is offered nothing, although the feed holds 2.51.
    r = check(host.feed_url(), "");
    EXPECT_EQ(r.out, "You're on the latest version (vdev).\n");
    // With --json, "nothing newer" is the value null, so the output still parses.
    r = check(host.feed_url(), "2.51", {"update", "check", "--json"});
    EXPECT_EQ(r.out, "null\n");
    EXPECT_EQ(log_messages().back(), "check: local=2.51 ((2, 51)) remote=2.51 ((2, 51))");
}

// A feed's version and address can neither drive the terminal nor forge a line in
// updater.log.
TEST_F(UpdateVerb, TheFeedsTextsAreCleanedForTheTerminalAndTheLog) {
    host.set_feed(
        R"({"version": "9.9\u001b[2J\u001b]0;x\u0007\n2027-01-01T00:00:00  install ok; relaunching",)"
        R"( "url": "https://h/Q.dmg\u001b[2J\u2028x"})");
    auto r = check(host.feed_url(), "2.50");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Version 9.9 [2J ]0;x  2027-01-01T00:00:00  install ok; relaunching is available: "
              "https://h/Q.dmg [2J x\n");
    auto msgs = log_messages();
    // One entry, although the version text carries a line feed followed by something shaped like a
    // log line.
    ASSERT_EQ(msgs.size(), 1u);
    // The numbers compared are the digit runs of the whole text: "9.9 [2J ]0;x
    // 2027-01-01T00:00:00" gives 9, 9, 2, 0, 2027, 1, 1, 0, 0, 0.
    EXPECT_EQ(msgs[0],
              "check: local=2.50 ((2, 50)) remote=9.9 [2J ]0;x  2027-01-01T00:00:00  install ok; "
              "relaunching ((9, 9, 2, 0, 2027, 1, 1, 0, 0, 0))");
    // --json keeps the texts exactly, escaped as JSON.
    r = check(host.feed_url(), "2.50", {"update", "check", "--json"});
    EXPECT_NE(r.out.find(R"("url": "https://h/Q.dmg\u001b[2J\u2028x")"), std::string::npos)
        << r.out;
}

TEST_F(UpdateVerb, AFailureIsNeverTakenForTheLatestVersion) {
    host.set_feed("nope", 404);
    auto r = check(host.feed_url(), "2.50");
    EXPECT_EQ(r.status, 1);
    // Standard output stays empty on failure, so a script reading it cannot mistake the message
    // for an answer.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err,
        "quorvel: couldn't reach the update server, so there's no way to tell whether 2.50 is "
        "current.\nHTTPError: HTTP Error 404: Not Found\n");
    // With --json the failure is a JSON object as well, beside the same status and message.
    r = check(host.feed_url(), "2.50", {"update", "check", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "{\n  \"error\": \"HTTPError\",\n  \"message\": \"HTTP Error 404: Not Found\"\n}\n");
    EXPECT_NE(r.err.find("couldn't reach the update server"), std::string::npos);
}

TEST_F(UpdateVerb, ABuildWithoutFeedSaysSo) {
    auto r = check("", "2.50");
    // A status of its own lets a caller tell a missing address from a server that did not answer.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("no update feed address"), std::string::npos);
    r = check("", "2.50", {"update", "check", "--json"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out,
              "{\n  \"error\": \"NoUpdateFeed\",\n  \"message\": \"this build has no update feed "
              "address\"\n}\n");
}

}  // namespace
}  // namespace quorvel::updater
