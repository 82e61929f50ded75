/*
 * Tests how the updater reads a version text and a JSON feed, decides whether there is an update,
 * and logs that decision. The version tests call the parser, formatter and comparison directly.
 * The fixture tests put a document on a fake host and call fetch_update, which lets failures
 * through, or check_for_update, which turns them into an empty answer. Each fixture test starts as
 * version 2.50 with its own home folder, and so with its own empty log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fakes/temp_home.h"
#include "fakes/update_host.h"
#include "log_entries.h"
#include "support/http.h"
#include "support/settings.h"
#include "updater/updater.h"

namespace quorvel::updater {
namespace {

using testing::TempHome;
using testing::UpdateHost;

// A run of digits becomes one number whatever stands around it, so "2.50-beta2" has three. Leading
// zeros are dropped, and a text without digits gives the single number 0.
TEST(VersionNumbers, ParseTable) {
    EXPECT_EQ(parse_version("2.50"), (VersionNumbers{"2", "50"}));
    EXPECT_EQ(parse_version("2.6"), (VersionNumbers{"2", "6"}));
    EXPECT_EQ(parse_version("version 2.51"), (VersionNumbers{"2", "51"}));
    EXPECT_EQ(parse_version("2.50.1"), (VersionNumbers{"2", "50", "1"}));
    EXPECT_EQ(parse_version("2.50-beta2"), (VersionNumbers{"2", "50", "2"}));
    EXPECT_EQ(parse_version("dev"), (VersionNumbers{"0"}));
    EXPECT_EQ(parse_version(""), (VersionNumbers{"0"}));
    EXPECT_EQ(parse_version("007.0"), (VersionNumbers{"7", "0"}));
}

// A single number keeps its trailing comma, as in "(3,)". The check entries in the log use this
// form.
TEST(VersionNumbers, TupleForm) {
    EXPECT_EQ(format_numbers(parse_version("2.50")), "(2, 50)");
    EXPECT_EQ(format_numbers(parse_version("dev")), "(0,)");
    EXPECT_EQ(format_numbers(parse_version("3")), "(3,)");
    EXPECT_EQ(format_numbers(parse_version("1.2.3")), "(1, 2, 3)");
}

// Numbers are compared place by place, not as decimals: 2.100 is above 2.50 because 100 > 50, and
// 2.6 is below it because 6 < 50. If one list begins with the whole of the other, the longer one
// is newer, which puts even 2.50-beta2 above 2.50.
TEST(VersionNumbers, ComparisonWithTwoFifty) {
    auto local = parse_version("2.50");
    for (const char* newer :
         {"2.51", "2.50.1", "3", "2.50-beta2", "2.100", "99999999999999999999999.1"})
        EXPECT_GT(compare_versions(parse_version(newer), local), 0) << newer;
    for (const char* not_newer : {"2.50", "release 2.50", "2.6", "2.49.9", "1.99", "", "dev"})
        EXPECT_LE(compare_versions(parse_version(not_newer), local), 0) << not_newer;
    EXPECT_EQ(compare_versions(parse_version("2.050"), local), 0);
    // Runs longer than any machine number still compare as numbers.
    EXPECT_GT(compare_versions(parse_version("100000000000000000000"),
                               parse_version("99999999999999999999")),
              0);
}

// The members are constructed before SetUp runs, so the host can already give its address there.
// The settings outlive a test, so without the reset in TearDown a changed version or feed would
// leak into the next one.
class FeedCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        support::mutable_settings().update_feed = host.feed_url();
        support::mutable_settings().version = "2.50";
    }
    void TearDown() override { support::reset_settings(); }

    // Replaces the feed document and fetches it at once. An exception from fetch_update passes
    // through to the test.
    std::optional<UpdateInfo> found_with(const std::string& feed) {
        host.set_feed(feed);
        return fetch_update();
    }

    TempHome home;
    UpdateHost host;
};

// The version is handed on as published, not rebuilt from its numbers: "2.50-beta2" stays that
// text.
TEST_F(FeedCheck, NewerVersionsGiveAnUpdate) {
    for (const char* v : {"2.51", "2.50.1", "3", "2.50-beta2"}) {
        auto info = found_with(std::string(R"({"version": ")") + v +
                               R"(", "url": "https://h/q.dmg", "notes": "n"})");
        ASSERT_TRUE(info) << v;
        EXPECT_EQ(*info, (UpdateInfo{v, "https://h/q.dmg", "n"}));
    }
    for (const char* v : {"2.50", "release 2.50", "2.6"})
        EXPECT_FALSE(
            found_with(std::string(R"({"version": ")") + v + R"(", "url": "https://h/q.dmg"})"))
            << v;
}

// The outer parentheses belong to the log entry and the inner ones to the tuple form, hence "((2,
// 50))". Missing notes become an empty text.
TEST_F(FeedCheck, LogsTheCheckEntryAndSendsNoCache) {
    auto info = found_with(R"({"version": "2.51", "url": "https://h/q.dmg"})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->notes, "");
    EXPECT_EQ(log_messages(),
              std::vector<std::string>{"check: local=2.50 ((2, 50)) remote=2.51 ((2, 51))"});
    EXPECT_EQ(host.cache_controls(UpdateHost::FEED_PATH), std::vector<std::string>{"no-cache"});
}

// The version alone would qualify here; without a usable address there is nothing to download.
TEST_F(FeedCheck, NewerWithoutAddressIsNoUpdate) {
    EXPECT_FALSE(found_with(R"({"version": "2.51"})"));
    EXPECT_FALSE(found_with(R"({"version": "2.51", "url": ""})"));
    EXPECT_FALSE(found_with(R"({"version": "2.51", "url": null})"));
}

// A null or false version is treated like a missing one: an empty text, parsed as 0 and so older
// than 2.50. Each of the three fetches still writes its check entry.
TEST_F(FeedCheck, AbsentOrEmptyVersionCountsAsZero) {
    EXPECT_FALSE(found_with(R"({"url": "https://h/q.dmg"})"));
    EXPECT_FALSE(found_with(R"({"version": null, "url": "https://h/q.dmg"})"));
    EXPECT_FALSE(found_with(R"({"version": false, "url": "https://h/q.dmg"})"));
    auto msgs = log_messages();
    ASSERT_EQ(msgs.size(), 3u);
    for (const auto& m : msgs) EXPECT_EQ(m, "check: local=2.50 ((2, 50)) remote= ((0,))");
}

TEST_F(FeedCheck, NotesOfAnyKindAreCarried) {
    auto info = found_with(R"({"version": "2.51", "url": "u", "notes": ["a", 1]})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->notes, R"(["a",1])");
    info = found_with(R"({"version": "2.51", "url": "u", "notes": "Fixes \u00e9"})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->notes, "Fixes \xC3\xA9");
}

// An unknown local version parses as 0, so by comparison alone 99 would be an update. A separate
// stop after the check entry prevents that.
TEST_F(FeedCheck, DevBuildNeverUpdates) {
    support::mutable_settings().version = "";
    EXPECT_EQ(support::settings().version_text(), "dev");
    EXPECT_FALSE(found_with(R"({"version": "99", "url": "https://h/q.dmg"})"));
    EXPECT_EQ(log_messages(), (std::vector<std::string>{"check: local=dev ((0,)) remote=99 ((99,))",
                                                        "local version unknown; skipping update"}));
}

TEST_F(FeedCheck, FailuresReachFetchCallers) {
    host.set_feed("gone", 404);
    try {
        fetch_update();
        FAIL();
    } catch (const support::HTTPError& e) {
        EXPECT_EQ(e.status(), 404);
    }
    host.set_feed("<html>not json</html>");
    EXPECT_THROW(fetch_update(), support::JSONError);
    host.set_feed(R"(["2.51"])");
    EXPECT_THROW(fetch_update(), FeedError);
    // Valid JSON, but the version is a number and not a text, so it is refused instead of
    // converted.
    host.set_feed(R"({"version": 2.6, "url": "u"})");
    EXPECT_THROW(fetch_update(), FeedError);
    // The byte 0xFF cannot occur in UTF-8. It is reported as a FeedError, not as a JSONError.
    host.set_feed("{\"version\": \"2.51\xff\", \"url\": \"u\"}");
    EXPECT_THROW(fetch_update(), FeedError);
    EXPECT_TRUE(log_messages().empty());  // nothing was read, so no check entry
}

// The same kinds of failure as above, now caught: each gives no update and one entry with the kind
// and the message.
TEST_F(FeedCheck, SilentCheckLogsTheKindAndAShortMessage) {
    host.set_feed("gone", 404);
    EXPECT_FALSE(check_for_update());
    host.set_feed("not json at all");
    EXPECT_FALSE(check_for_update());
    host.set_feed("[1, 2]");
    EXPECT_FALSE(check_for_update());
    auto msgs = log_messages();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0], "check failed: HTTPError: HTTP Error 404: Not Found");
    EXPECT_TRUE(msgs[1].starts_with("check failed: JSONError: ")) << msgs[1];
    EXPECT_LE(msgs[1].size(), std::string("check failed: JSONError: ").size() + 120);
    EXPECT_EQ(msgs[2], "check failed: FeedError: feed is a JSON array, not an object");
}

TEST_F(FeedCheck, UnreachableHostIsANetworkError) {
    // Port 1 on the loopback address normally has no listener, so the connection fails without any
    // outside network.
    support::mutable_settings().update_feed = "http://127.0.0.1:1/feed/quorvel/latest.json";
    EXPECT_THROW(fetch_update(), support::NetworkError);
    EXPECT_FALSE(check_for_update());
    auto msgs = log_messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0].starts_with("check failed: NetworkError: ")) << msgs[0];
}

TEST_F(FeedCheck, LongMessagesAreCutTo120Characters) {
    // The offending value is quoted in the message, so 300 letters push it past the limit. The 120
    // characters cover the message alone, not the "check failed: FeedError: " in front; the text
    // is plain ASCII, so bytes equal characters.
    host.set_feed(R"({"version": [")" + std::string(300, 'a') + R"("], "url": "u"})");
    EXPECT_FALSE(check_for_update());
    auto msgs = log_messages();
    ASSERT_EQ(msgs.size(), 1u);
    std::string prefix = "check failed: FeedError: feed 'version' is not a text: [\"aaa";
    EXPECT_TRUE(msgs[0].starts_with(prefix)) << msgs[0];
    EXPECT_EQ(msgs[0].size(), std::string("check failed: FeedError: ").size() + 120);
}

TEST_F(FeedCheck, AFolderThatCannotBeCreatedStopsNothing) {
    // The application-support folder's parent is a file: no folder, no entry, same answer.
    std::filesystem::remove_all(home.path() / ".config");
    // The stream is a temporary and closes at the end of this statement, so the file is in place
    // before the check runs.
    std::ofstream(home.path() / ".config") << "a file";
    host.set_feed(R"({"version": "2.51", "url": "https://h/q.dmg"})");
    auto info = check_for_update();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "2.51");
    EXPECT_FALSE(std::filesystem::exists(log_path()));
}

// Having no feed is not logged as a failure, unlike the errors above, and no request is sent.
TEST_F(FeedCheck, ABuildWithoutFeedDoesNotPoll) {
    support::mutable_settings().update_feed = "";
    EXPECT_FALSE(has_update_feed());
    EXPECT_THROW(fetch_update(), NoUpdateFeed);
    try {
        fetch_update();
    } catch (const support::Error& e) {
        EXPECT_STREQ(e.kind(), "NoUpdateFeed");
    }
    EXPECT_FALSE(check_for_update());
    EXPECT_TRUE(log_messages().empty());
    EXPECT_EQ(host.requests(UpdateHost::FEED_PATH), 0);
}

// The line break in the second message is written as it is, so that entry covers two lines of the
// file; log_messages joins them again.
TEST(UpdaterLog, EntriesAreAppendedWithALocalTimeStamp) {
    TempHome home;
    log_line("one");
    log_line("two\nlines");
    std::ifstream in(log_path());
    std::string first;
    std::getline(in, first);
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d  one)")))
        << first;
    EXPECT_EQ(log_messages(), (std::vector<std::string>{"one", "two\nlines"}));
    EXPECT_EQ(log_path(), home.app_dir() / "updater.log");
}

}  // namespace
}  // namespace quorvel::updater
