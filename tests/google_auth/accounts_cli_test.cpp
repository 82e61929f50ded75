/*
 * Drives the quorvel binary as separate processes and checks its exit status, both outputs and the
 * files it leaves in the temporary home. A sign-in needs two sides at once: the binary waits on a
 * thread of its own while the test picks up the address its fake xdg-open wrote and follows it
 * with FakeBrowser. The fake Google answers both and is told beforehand which account, failure or
 * refusal to play. Other tests skip the sign-in and write the token store or configuration
 * directly, so the next process starts from exactly that state.
 */
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "google_fixture.h"
#include "support/files.h"
#include "support/url.h"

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
    // The base SetUp comes first, since the steps here use the fake Google and the home folder.
    void SetUp() override {
        GoogleTest::SetUp();
        google.add_calendar(ANN, {{"id", "team@group.calendar.google.com"},
                                  {"summary", "Team"},
                                  {"accessRole", "reader"}});
        auto bin = home.path() / "bin";
        std::filesystem::create_directories(bin);
        // The address goes to url.tmp and is then renamed, so opened-url appears only when
        // complete: the tests poll for its existence and read it at once. printf '%s' adds no
        // newline that would end up in the address.
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"$HOME/url.tmp\" && "
                                           "mv \"$HOME/url.tmp\" \"$HOME/opened-url\"\n";
        // A file made by ofstream is not executable, and a search of PATH would pass over it.
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        std::ofstream(home.path() / "settings.json") << google.settings_json(DOMAIN);
        // bin stands first on PATH, so the fake xdg-open is found before one installed on the
        // machine.
        env = {"QUORVEL_SETTINGS=" + (home.path() / "settings.json").string(),
               "PATH=" + bin.string() + ":" + std::getenv("PATH"),
               "QUORVEL_CLIENT_ID=", "QUORVEL_CLIENT_SECRET="};
    }

    CommandResult quorvel(const std::vector<std::string>& args) { return run_quorvel(args, env); }

    // Runs `accounts sign-in`, playing the browser when it asks for one.
    CommandResult sign_in_from_terminal() {
        // launch::async forces a thread of its own. A deferred call would start only at get(), and
        // the loop below would wait for an address nobody writes.
        auto running = std::async(std::launch::async, [this] {
            return quorvel({"accounts", "sign-in", "--timeout", "20"});
        });
        auto url_file = home.path() / "opened-url";
        // Polls for at most 200 × 50 ms = 10 seconds, well within the 20 seconds the sign-in
        // itself waits.
        for (int i = 0; i < 200 && !std::filesystem::exists(url_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // When no address came, nothing is visited and the command's own result tells the test
        // why.
        if (auto url = support::read_file(url_file)) browser.visit(*url);
        return running.get();
    }

    // Extra variables as NAME=value, given to every run through quorvel().
    std::vector<std::string> env;
    FakeBrowser browser;
};

TEST_F(AccountsCli, SignInListsTheCalendarsThenAccountsAndSignOut) {
    auto r = sign_in_from_terminal();
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared whole, so standard output holds nothing but the account line and tab-separated
    // calendar lines; the address and the hint for the next command go to standard error.
    EXPECT_EQ(r.out,
              "Signed in as ann@example.com\n"
              "ann@example.com\tann@example.com\tprimary\n"
              "team@group.calendar.google.com\tTeam\n");
    EXPECT_THAT(r.err, HasSubstr(google.auth_endpoint() + "?client_id="));
    EXPECT_THAT(r.err, HasSubstr("quorvel calendars add-google ann@example.com CALENDAR_ID"));
    // The store holds tokens, so only its owner may read or write it.
    EXPECT_EQ(store_mode(), 0600u);
    // Taken while the account is signed in: the tokens are searched for in the outputs below, and
    // the refresh token is needed again after sign-out has removed the entry.
    auto entry = load_tokens().at(ANN);

    auto listed = quorvel({"accounts"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "ann@example.com\n");
    for (const auto& text : {r.out, r.err, listed.out, listed.err}) {
        EXPECT_THAT(text, Not(HasSubstr(entry.access_token())));
        EXPECT_THAT(text, Not(HasSubstr(entry.refresh_token())));
        EXPECT_THAT(text, Not(HasSubstr(FakeGoogle::CLIENT_SECRET)));
    }

    auto added = quorvel(
        {"calendars", "add-google", ANN, "team@group.calendar.google.com", "--name", "Team"});
    ASSERT_EQ(added.status, 0) << added.err;
    // MatchesRegex has to match the whole text: one hexadecimal id, a tab and the name, and no
    // second line.
    EXPECT_THAT(added.out, ::testing::MatchesRegex("[0-9a-f]+\tTeam\n"));
    EXPECT_EQ(added.err, "");
    // No --name this time, yet the output must equal the first: the same account and calendar find
    // the existing entry with its id and name, and no second one is made.
    auto again = quorvel({"calendars", "add-google", ANN, "team@group.calendar.google.com"});
    EXPECT_EQ(again.out, added.out);
    EXPECT_THAT(again.err, HasSubstr("Already in the list"));
    auto json = quorvel({"calendars", "--json"});
    EXPECT_THAT(json.out, HasSubstr("\"kind\": \"google\""));
    EXPECT_THAT(json.out, HasSubstr("\"calendar_id\": \"team@group.calendar.google.com\""));

    auto out = quorvel({"accounts", "sign-out", ANN});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_THAT(out.err, HasSubstr("stays in the list"));
    // Signing out also has to reach Google's revocation endpoint, not just drop the local entry.
    EXPECT_TRUE(google.is_revoked(entry.refresh_token()));
    auto none = quorvel({"accounts"});
    EXPECT_EQ(none.out, "");
    EXPECT_THAT(none.err, HasSubstr("No Google account is signed in."));
}

TEST_F(AccountsCli, WrongDomainIsRefusedWithTheMessage) {
    // The fake lets this account consent, so the refusal has to come from quorvel's own check of
    // the allowed domain.
    google.add_account("bob@other.org");
    google.choose_account("bob@other.org");
    auto r = sign_in_from_terminal();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err,
                HasSubstr("quorvel: Sign in with a example.com account. For bob@other.org, add the "
                          "calendar by its iCal address instead.\n"));
    // The refusal must come before anything is stored.
    EXPECT_FALSE(store_exists());
}

// Another local program opens connections to the catcher without pause while the user signs
// in: 48 clients, each in turn connecting and leaving at once, holding a silent connection, a
// begun request or a whole forged one. The browser's one redirect ends every sign-in.
TEST_F(AccountsCli, TheRedirectWinsAgainstAFloodOfLocalClients) {
    // Makes one connection of the given kind and closes it. Send errors are ignored, because the
    // other side may hang up at any moment.
    auto churn = [](int port, int kind) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // Bounds the recv below to 2 seconds, so a forged request that gets no answer cannot hold
        // its thread and delay the join.
        timeval limit{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            // Has no line end, so the server is left with a request that never completes.
            const std::string begun = "GET /?code=x&state=";
            // A complete request with a code but the wrong state, which must not end the sign-in.
            const std::string forged = "GET /?code=stolen&state=WRONG HTTP/1.1\r\n\r\n";
            char buf[512];
            switch (kind) {
                case 0:
                    break;
                case 1:
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    break;
                case 2:
                    (void)::send(fd, begun.data(), begun.size(), MSG_NOSIGNAL);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    break;
                default:
                    (void)::send(fd, forged.data(), forged.size(), MSG_NOSIGNAL);
                    (void)::recv(fd, buf, sizeof buf, 0);
            }
        }
        ::close(fd);
    };
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        auto url_file = home.path() / "opened-url";
        // Removed before the command starts; otherwise the loop below would find the address of
        // the round before and flood a port no longer in use.
        std::filesystem::remove(url_file);
        auto running = std::async(std::launch::async, [this] {
            return quorvel({"accounts", "sign-in", "--timeout", "20"});
        });
        for (int i = 0; i < 400 && !std::filesystem::exists(url_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        auto url = support::read_file(url_file);
        ASSERT_TRUE(url);
        auto redirect = support::percent_decode(
            std::regex_replace(*url, std::regex(".*redirect_uri=([^&]*).*"), "$1"));
        int port = *support::parse_url(redirect)->port;

        std::atomic<bool> stop{false};
        std::atomic<int> connections{0};
        std::vector<std::thread> flood;
        for (int t = 0; t < 48; ++t)
            flood.emplace_back([&, t] {
                // t % 4 keeps each thread to one kind, 12 threads for each of the four. The limit
                // of 20000 ends a thread even if stop is never set; connections counts finished
                // calls of churn.
                for (int i = 0; i < 20000 && !stop; ++i, ++connections) churn(port, t % 4);
            });
        // Gives the flood up to 4 seconds to reach 2000 connections, so the browser arrives in the
        // thick of it.
        for (int i = 0; i < 400 && connections < 2000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string visit_error;
        // An exception leaving here would destroy threads not yet joined, which ends the process;
        // its text is kept and checked after the join.
        try {
            browser.visit(*url);
        } catch (const std::exception& e) {
            visit_error = e.what();
        }
        // The result is awaited with the flood still running, so the whole exchange takes place
        // under load; stop is set only afterwards.
        auto r = running.get();
        stop = true;
        // The threads use stop, connections and churn by reference, so they must end before this
        // scope does, and before an ASSERT below can return early.
        for (auto& t : flood) t.join();
        EXPECT_EQ(visit_error, "");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, ::testing::StartsWith("Signed in as ann@example.com\n"));
        EXPECT_GE(connections, 2000);
    }
}

// Account addresses and calendar names are stored texts, names may come from a Google
// calendar's summary: every verb that prints one shows it cleaned for the terminal.
TEST_F(AccountsCli, StoredNamesAndAccountsArePrintedClean) {
    // ESC ] 0 ; x BEL would set a terminal's window title. Each of the two control characters is
    // to be printed as one space, while the harmless rest stays readable.
    const std::string evil = "eve\x1b]0;x\x07@example.com";
    const std::string shown = "eve ]0;x @example.com";
    support::ordered_json store = {
        {evil, {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_at", 1.0}}}};
    home.write_app_file("google_tokens.json", store.dump());
    // ESC [2J would clear the screen; U+2028 separates lines and U+202E reverses the text after
    // it. The two neighbours come out as a single space, so the name is shown as "Team [2J maet".
    support::ordered_json entry = {{"id", "cal\x1b[2J1"},
                                   {"kind", "google"},
                                   {"name", "Team\x1b[2J\u2028\u202Emaet"},
                                   {"source", "S"},
                                   {"color", "#8FB4FF"},
                                   {"enabled", true},
                                   {"account", evil},
                                   {"calendar_id", "team@group.calendar.google.com"}};
    home.write_app_file("config.json", support::ordered_json{{"calendars", {entry}}}.dump());

    auto listed = quorvel({"accounts"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, shown + "\n");

    // The raw address is passed and must find the stored entry: cleaning applies to what is
    // printed, not to what is compared.
    auto again = quorvel({"calendars", "add-google", evil, "team@group.calendar.google.com"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "Already in the list:\n");
    EXPECT_EQ(again.out, "cal [2J1\tTeam [2J maet\n");

    auto out = quorvel({"accounts", "sign-out", evil});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.err,
              "Calendar cal [2J1 (Team [2J maet) of this account stays in the list; remove it "
              "with: quorvel calendars remove cal [2J1\n");
    // The account was signed out just above, so this takes the path for unknown accounts, which
    // prints the address as well; another calendar id avoids the "Already in the list" answer.
    auto not_in = quorvel({"calendars", "add-google", evil, "other@group.calendar.google.com"});
    EXPECT_EQ(not_in.status, 0) << not_in.err;
    EXPECT_TRUE(not_in.err.starts_with(shown + " is not signed in;")) << not_in.err;
    // Catches both control characters anywhere in either output, including text the comparisons
    // above do not cover.
    for (const auto& r : {listed, again, out, not_in})
        for (char c : r.out + r.err) EXPECT_FALSE(c == '\x1b' || c == '\x07');
}

// A token endpoint that fails for a while: the meetings of the account's calendar are
// missing with the reason, the account stays signed in, and the next run reads them.
TEST_F(AccountsCli, AnOverloadedTokenEndpointIsNoLostSignIn) {
    auto g = google.grant(ANN);
    // Both tokens are real to the fake, but expires_at lies far in the past, so reading events has
    // to ask /token for a new access token first.
    support::ordered_json store = {{ANN,
                                    {{"access_token", g.access_token},
                                     {"refresh_token", g.refresh_token},
                                     {"expires_at", 1.0}}}};
    home.write_app_file("google_tokens.json", store.dump());
    // ANN appears twice because the primary calendar's id is the account's address.
    auto added = quorvel({"calendars", "add-google", ANN, ANN, "--name", "Mine"});
    ASSERT_EQ(added.status, 0) << added.err;
    for (int status : {503, 500}) {
        // Replaces one answer only. The failed refresh leaves the old expiry in the store, so the
        // second status meets a request to /token as well.
        google.answer_next("/token", status, R"({"error": "backendError"})");
        auto r = quorvel({"events"});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr("Mine: The sign-in server could not be reached (HTTP " +
                                     std::to_string(status) + ")"));
        EXPECT_THAT(r.err, Not(HasSubstr("sign in again")));
        EXPECT_EQ(quorvel({"accounts"}).out, std::string(ANN) + "\n");
    }
    // No replaced answer is left, so the same stored refresh token now works without a new
    // sign-in.
    auto later = quorvel({"events"});
    EXPECT_EQ(later.status, 0) << later.err;
    // Google's word that the grant is gone is what asks for a new sign-in.
    home.write_app_file("google_tokens.json", store.dump());
    // The successful run may have stored a fresh access token; writing the expired store back
    // makes the next run go to /token and meet this answer.
    google.answer_next("/token", 400, R"({"error": "invalid_grant"})");
    auto lost = quorvel({"events"});
    EXPECT_THAT(lost.err, HasSubstr("Mine: ann@example.com needs to sign in again"));
}

TEST_F(AccountsCli, UnknownAccountsAndUnconfiguredBuilds) {
    // An account that is not signed in gives status 2, unlike the status 1 of a failed sign-in.
    auto out = quorvel({"accounts", "sign-out", "nobody@example.com"});
    EXPECT_EQ(out.status, 2);
    EXPECT_THAT(out.err, HasSubstr("nobody@example.com is not signed in"));

    auto added = quorvel({"calendars", "add-google", "nobody@example.com", "nobody@example.com"});
    // The calendar is added all the same; the missing sign-in is only a notice on standard error.
    EXPECT_EQ(added.status, 0);
    EXPECT_THAT(added.err, HasSubstr("nobody@example.com is not signed in"));

    // Each run is a new process, so the next one reads the rewritten file. It is started without
    // the browser helper, since it must fail before opening an address.
    std::ofstream(home.path() / "settings.json") << R"({"client_id": ""})";
    auto r = quorvel({"accounts", "sign-in"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("This build has no Google sign-in configured."));
}

}  // namespace
}  // namespace quorvel::google_auth
