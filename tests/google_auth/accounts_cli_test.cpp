#include <gmock/gmock.h>

#include <fstream>
#include <future>
#include <thread>

#include "google_fixture.h"
#include "support/files.h"

namespace quorvel::google_auth {
namespace {

using testing::CommandResult;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::run_quorvel;

// The quorvel binary against the fake Google. Its browser is a fake xdg-open on PATH that
// leaves the address in a file, which the test's browser then follows.
class AccountsCli : public GoogleTest {
  protected:
    void SetUp() override {
        GoogleTest::SetUp();
        google.add_calendar(ANN, {{"id", "team@group.calendar.google.com"},
                                  {"summary", "Team"},
                                  {"accessRole", "reader"}});
        auto bin = home.path() / "bin";
        std::filesystem::create_directories(bin);
        // The script writes to a temporary name and renames it, so the loop that polls for
        // opened-url never finds a half-written address. The unnamed stream closes at the end of
        // the statement, so the script is complete before it is made executable.
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"$HOME/url.tmp\" && "
                                           "mv \"$HOME/url.tmp\" \"$HOME/opened-url\"\n";
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        std::ofstream(home.path() / "settings.json") << google.settings_json(DOMAIN);
        // The fake's directory comes first in PATH so that its xdg-open is found before a real
        // one, while the rest stays for sh and mv. Empty client variables count as not set, as the
        // last test shows.
        env = {"QUORVEL_SETTINGS=" + (home.path() / "settings.json").string(),
               "PATH=" + bin.string() + ":" + std::getenv("PATH"),
               "QUORVEL_CLIENT_ID=", "QUORVEL_CLIENT_SECRET="};
    }

    CommandResult quorvel(const std::vector<std::string>& args) { return run_quorvel(args, env); }

    // Runs `accounts sign-in`, playing the browser when it asks for one.
    CommandResult sign_in_from_terminal() {
        // The command blocks until the redirect arrives, so running it on this thread would leave
        // nobody to visit the address.
        auto running = std::async(std::launch::async, [this] {
            return quorvel({"accounts", "sign-in", "--timeout", "20"});
        });
        auto url_file = home.path() / "opened-url";
        // Waits at most 200 * 50 ms = 10 s, well inside the command's own 20 s. If no address
        // appears, the visit is skipped and the command's result is still returned.
        for (int i = 0; i < 200 && !std::filesystem::exists(url_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (auto url = support::read_file(url_file)) browser.visit(*url);
        return running.get();
    }

    std::vector<std::string> env;
    FakeBrowser browser;
};

TEST_F(AccountsCli, SignInListsTheCalendarsThenAccountsAndSignOut) {
    auto r = sign_in_from_terminal();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Signed in as ann@example.com\n"
              "ann@example.com\tann@example.com\tprimary\n"
              "team@group.calendar.google.com\tTeam\n");
    // The address and the hint go to standard error, which leaves standard output with just the
    // result lines for scripts.
    EXPECT_THAT(r.err, HasSubstr(google.auth_endpoint() + "?client_id="));
    EXPECT_THAT(r.err, HasSubstr("quorvel calendars add-google ann@example.com CALENDAR_ID"));
    EXPECT_EQ(store_mode(), 0600u);
    // A copy taken now, because the tokens are still needed after sign-out has removed the entry.
    auto entry = load_tokens().at(ANN);

    auto listed = quorvel({"accounts"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "ann@example.com\n");
    // Neither token nor the client secret may show up in either stream of either command.
    for (const auto& text : {r.out, r.err, listed.out, listed.err}) {
        EXPECT_THAT(text, Not(HasSubstr(entry.access_token())));
        EXPECT_THAT(text, Not(HasSubstr(entry.refresh_token())));
        EXPECT_THAT(text, Not(HasSubstr(FakeGoogle::CLIENT_SECRET)));
    }

    auto added = quorvel(
        {"calendars", "add-google", ANN, "team@group.calendar.google.com", "--name", "Team"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_THAT(added.out, ::testing::MatchesRegex("[0-9a-f]+\tTeam\n"));
    EXPECT_EQ(added.err, "");
    // Adding the same calendar twice is not a second entry: the same id and name come back, even
    // though this run passes no name.
    auto again = quorvel({"calendars", "add-google", ANN, "team@group.calendar.google.com"});
    EXPECT_EQ(again.out, added.out);
    EXPECT_THAT(again.err, HasSubstr("Already in the list"));
    auto json = quorvel({"calendars", "--json"});
    EXPECT_THAT(json.out, HasSubstr("\"kind\": \"google\""));
    EXPECT_THAT(json.out, HasSubstr("\"calendar_id\": \"team@group.calendar.google.com\""));

    auto out = quorvel({"accounts", "sign-out", ANN});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_THAT(out.err, HasSubstr("stays in the list"));
    // Signing out also revokes the refresh token at Google, while the calendar added above is
    // kept.
    EXPECT_TRUE(google.is_revoked(entry.refresh_token()));
    auto none = quorvel({"accounts"});
    EXPECT_EQ(none.out, "");
    EXPECT_THAT(none.err, HasSubstr("No Google account is signed in."));
}

TEST_F(AccountsCli, WrongDomainIsRefusedWithTheMessage) {
    google.add_account("bob@other.org");
    google.choose_account("bob@other.org");
    auto r = sign_in_from_terminal();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err,
                HasSubstr("quorvel: Sign in with a example.com account. For bob@other.org, add the "
                          "calendar by its iCal address instead.\n"));
    // The domain is checked before anything is saved, so a refused account leaves no file behind.
    EXPECT_FALSE(store_exists());
}

TEST_F(AccountsCli, UnknownAccountsAndUnconfiguredBuilds) {
    auto out = quorvel({"accounts", "sign-out", "nobody@example.com"});
    EXPECT_EQ(out.status, 2);
    EXPECT_THAT(out.err, HasSubstr("nobody@example.com is not signed in"));

    // Here a missing account is just a warning with status 0, unlike sign-out above, which fails
    // with status 2.
    auto added = quorvel({"calendars", "add-google", "nobody@example.com", "nobody@example.com"});
    EXPECT_EQ(added.status, 0);
    EXPECT_THAT(added.err, HasSubstr("nobody@example.com is not signed in"));

    // Replaces the settings from SetUp. The stream closes at the semicolon, so the next run reads
    // the whole file.
    std::ofstream(home.path() / "settings.json") << R"({"client_id": ""})";
    auto r = quorvel({"accounts", "sign-in"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("This build has no Google sign-in configured."));
}

}  // namespace
}  // namespace quorvel::google_auth
