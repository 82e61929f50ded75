/*
 * Checks what the token file holds and how access_token(), sign_out() and calendars_for() read and
 * rewrite it. Tests put an entry in the file with seed(), save_tokens() or raw text, call one
 * function, then compare the file and the requests the fake received. An expiry ahead of the clock
 * is served from the file; otherwise the refresh token is exchanged at /token, and only a usable
 * answer changes the entry. Where the expiry matters, fix_now() comes first, so that it can be set
 * and compared to the second. Answers scripted with answer_next() are used up one call at a time.
 */
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <functional>

#include "google_fixture.h"
#include "support/shared_file.h"
#include "support/url.h"

namespace quorvel::google_auth {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs any action and gives the message of its SignInError, or a placeholder when it succeeds.
// Other exceptions pass through and fail the test, which keeps an unreadable store or a server
// failure from counting as a sign-in error.
std::string sign_in_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const SignInError& e) {
        return e.what();
    }
    return "(no SignInError)";
}

// Gives the accounts in the order the store holds them, so that tests can check order as well as
// content.
std::vector<std::string> keys(const TokenStore& s) {
    std::vector<std::string> out;
    for (auto& [k, v] : s) out.push_back(k);
    return out;
}

TEST_F(GoogleTest, MissingStoreIsEmpty) {
    EXPECT_TRUE(load_tokens().empty());
    EXPECT_TRUE(accounts().empty());
    EXPECT_EQ(sign_in_error([] { access_token("a@example.com"); }),
              "a@example.com is not signed in.");
    // Neither reading nor a failed lookup creates the file.
    EXPECT_FALSE(store_exists());
}

// A store that cannot be read is reported by every use, and nothing is saved over it.
TEST_F(GoogleTest, DamagedStoreIsReportedAndNeverSavedOver) {
    // The first text is 21 bytes long, so byte 22, counted from 1, is the place just past its end
    // where more was expected. In the last case one bad entry is enough to reject the whole store,
    // although the other entry is well formed.
    struct Case {
        std::string text;
        std::string reason;
    } cases[] = {
        {"{\"ann@example.com\": {", "not valid JSON (at byte 22)"},
        {"[1, 2]", "not a JSON object"},
        {"{\"ann@example.com\": {\"access_token\": \"\xff\"}}", "not valid UTF-8 text"},
        {R"({"a@example.com": "x", "b@example.com": {"access_token": "t"}})",
         "the entry of an account is not a JSON object"},
    };
    for (const auto& c : cases) {
        home.write_app_file("google_tokens.json", c.text);
        const std::string expected = "can't read the token store " + token_file().string() + ": " +
                                     c.reason + " (left as it is)";
        // Even save_tokens() with an empty store has to look at the file first, or it would
        // replace a damaged store that might still be repaired by hand.
        const std::function<void()> uses[] = {
            [] { load_tokens(); },
            [] { accounts(); },
            [] { access_token(ANN); },
            [] { sign_out(ANN); },
            [] { store_account(ANN, TokenEntry::make("a", "r", 1)); },
            [] { save_tokens({}); },
        };
        for (const auto& use : uses) {
            try {
                use();
                ADD_FAILURE() << c.text;
            } catch (const support::UnreadableFile& e) {
                EXPECT_EQ(e.what(), expected);
            }
        }
        // Compared after all the uses, so a write by any one of them would show here.
        EXPECT_EQ(store_text(), c.text);
    }
    // sign_out() fails before it revokes anything, and access_token() before it asks for a
    // refresh.
    EXPECT_TRUE(google.calls().empty());
}

TEST_F(GoogleTest, SavedFormat) {
    TokenStore store;
    // The fraction .25 is exact in binary, so it is printed without rounding digits.
    store["zoë@example.com"] = TokenEntry::make("at-1", "rt-1", 1714550400.25);
    store["ann@example.com"] = TokenEntry::make("at-2", "", 1714550400.0);
    save_tokens(store);
    // Pins the file byte for byte: accounts in the order added and not sorted, two-space
    // indentation, non-ASCII letters escaped, a whole-number expiry still written with ".0", and
    // no newline at the end.
    EXPECT_EQ(store_text(),
              "{\n"
              "  \"zo\\u00eb@example.com\": {\n"
              "    \"access_token\": \"at-1\",\n"
              "    \"refresh_token\": \"rt-1\",\n"
              "    \"expires_at\": 1714550400.25\n"
              "  },\n"
              "  \"ann@example.com\": {\n"
              "    \"access_token\": \"at-2\",\n"
              "    \"refresh_token\": \"\",\n"
              "    \"expires_at\": 1714550400.0\n"
              "  }\n"
              "}");
    EXPECT_EQ(store_mode(), 0600u);
    // Reading turns the escape back into the UTF-8 letter, so the key is the same one that was
    // saved.
    EXPECT_THAT(keys(load_tokens()), ElementsAre("zoë@example.com", "ann@example.com"));
}

TEST_F(GoogleTest, SavingRestrictsAnOpenFileAndKeepsUnknownKeys) {
    home.write_app_file(
        "google_tokens.json",
        R"({"ann@example.com": {"access_token": "a", "refresh_token": "r", "expires_at": 1, "note": "kept"}})");
    ::chmod(token_file().c_str(), 0644);
    // Loading and saving without a change is enough to tighten the mode, and a key this code does
    // not know survives the round trip.
    save_tokens(load_tokens());
    EXPECT_EQ(store_mode(), 0600u);
    EXPECT_THAT(store_text(), HasSubstr("\"note\": \"kept\""));
}

TEST_F(GoogleTest, TokenValidFor61SecondsIsUsedWithoutARequest) {
    double now = fix_now();
    // seed() writes the expiry as given, without taking 60 seconds off. The clock has not reached
    // it, so the token comes straight from the file.
    auto g = seed(ANN, now + 61);
    EXPECT_EQ(access_token(ANN), g.access_token);
    EXPECT_EQ(google.count("/token"), 0u);
}

TEST_F(GoogleTest, ExpiredTokenIsRefreshedAndStored) {
    double now = fix_now();
    auto g = seed(ANN, now - 1);
    std::string fresh = access_token(ANN);
    EXPECT_NE(fresh, g.access_token);
    auto e = load_tokens().at(ANN);
    EXPECT_EQ(e.access_token(), fresh);
    // A refresh replaces the access token and its expiry but leaves the refresh token alone.
    EXPECT_EQ(e.refresh_token(), g.refresh_token);
    EXPECT_EQ(e.expires_at(), now + 3599 - 60);
    EXPECT_EQ(store_mode(), 0600u);

    auto calls = google.calls_to("/token");
    ASSERT_EQ(calls.size(), 1u);
    // The whole body is compared, so the order of the fields and their encoding are fixed as well.
    EXPECT_EQ(calls[0].body, support::form_encode({{"client_id", FakeGoogle::CLIENT_ID},
                                                   {"client_secret", FakeGoogle::CLIENT_SECRET},
                                                   {"refresh_token", g.refresh_token},
                                                   {"grant_type", "refresh_token"}}));
    // The new token is good at Google, and used from now on without a request.
    EXPECT_EQ(calendars_for(ANN).size(), 1u);
    // calendars_for() took the refreshed token from the store: the count is still the one request
    // made above.
    EXPECT_EQ(google.count("/token"), 1u);
}

// A token is used only while the clock is before expires_at; at the very second of expiry it is
// already refreshed.
TEST_F(GoogleTest, ExpiryEqualToNowCountsAsExpired) {
    double now = fix_now();
    auto g = seed(ANN, now);
    EXPECT_NE(access_token(ANN), g.access_token);
    EXPECT_EQ(google.count("/token"), 1u);
}

// The file is written by hand because TokenEntry::make() is given an expiry. An entry without one
// counts as expired, so its access token is not used even though the fake has only just granted
// it.
TEST_F(GoogleTest, MissingExpiryIsRefreshedAtFirstUse) {
    fix_now();
    auto g = google.grant(ANN);
    home.write_app_file("google_tokens.json", R"({"ann@example.com": {"access_token": ")" +
                                                  g.access_token + R"(", "refresh_token": ")" +
                                                  g.refresh_token + R"("}})");
    EXPECT_NE(access_token(ANN), g.access_token);
    EXPECT_EQ(google.count("/token"), 1u);
}

// With the access token expired and the refresh token empty there is nothing to send, so the
// message carries no HTTP status, unlike the one for a refused refresh.
TEST_F(GoogleTest, NoRefreshTokenNeedsSignInWithoutARequest) {
    double now = fix_now();
    TokenStore store;
    store[ANN] = TokenEntry::make("at", "", now - 10);
    save_tokens(store);
    EXPECT_EQ(sign_in_error([] { access_token(ANN); }), "ann@example.com needs to sign in again.");
    EXPECT_TRUE(google.calls().empty());
}

TEST_F(GoogleTest, NotSignedInOrEmptyEntry) {
    EXPECT_EQ(sign_in_error([] { access_token("nobody@example.com"); }),
              "nobody@example.com is not signed in.");
    // An entry that exists but is empty is treated like an account that is not there, not like one
    // that must sign in again.
    home.write_app_file("google_tokens.json", R"({"ann@example.com": {}})");
    EXPECT_EQ(sign_in_error([] { access_token(ANN); }), "ann@example.com is not signed in.");
}

TEST_F(GoogleTest, RefusedRefreshLeavesTheEntryUnchangedOnDisk) {
    double now = fix_now();
    auto g = seed(ANN, now - 100);
    std::string before = store_text();
    google.answer_next(
        "/token", 400,
        R"({"error": "invalid_grant", "error_description": "Token has been expired or revoked."})");
    std::string msg = sign_in_error([] { access_token(ANN); });
    EXPECT_EQ(msg, "ann@example.com needs to sign in again (Google returned 400).");
    // The refused entry is kept, so the account stays listed and its next use gives the same
    // message rather than "is not signed in".
    EXPECT_EQ(store_text(), before);
    // And so on at every use, until the account signs in again.
    google.answer_next("/token", 400, R"({"error": "invalid_grant"})");
    EXPECT_EQ(sign_in_error([] { access_token(ANN); }), msg);
    EXPECT_THAT(msg, Not(HasSubstr(g.refresh_token)));
}

// Only "invalid_grant" means the account must sign in again. A server error, an overloaded
// server or any other refusal keeps the entry as it was and says the server could not be
// reached; the next use asks again.
TEST_F(GoogleTest, ATransientTokenFailureKeepsTheAccountAndIsRetried) {
    double now = fix_now();
    seed(ANN, now - 100);
    const std::string before = store_text();
    // The 400 with another error code shows that the status alone does not decide. The HTML and
    // the empty body show that an answer which is not JSON must still end as a TokenServerError
    // and not as a parse error.
    struct Case {
        int status;
        const char* body;
    } cases[] = {
        {500, R"({"error": "internal_failure"})"},
        {503, "<html>Service Unavailable</html>"},
        {429, R"({"error": "rate_limit_exceeded"})"},
        {400, R"({"error": "invalid_request"})"},
        {502, ""},
    };
    for (const auto& c : cases) {
        google.answer_next("/token", c.status, c.body);
        try {
            access_token(ANN);
            ADD_FAILURE() << c.status << ": no failure";
        } catch (const SignInError& e) {
            ADD_FAILURE() << c.status << " taken for a lost grant: " << e.what();
        } catch (const TokenServerError& e) {
            EXPECT_EQ(std::string(e.what()), "The sign-in server could not be reached (HTTP " +
                                                 std::to_string(c.status) + ").");
        }
        EXPECT_EQ(store_text(), before) << c.status;
    }
    // The next use asks again, and the account goes on.
    auto token = access_token(ANN);
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(load_tokens().at(ANN).access_token(), token);
    // Five scripted failures and one successful refresh make 6: each use asks once and does not
    // retry by itself.
    EXPECT_EQ(google.count("/token"), 6u);
}

TEST_F(GoogleTest, RevokedGrantAtGoogleNeedsSignIn) {
    double now = fix_now();
    auto g = seed(ANN, now - 1);
    // Revokes the grant behind the program's back, directly at the fake, so the store still holds
    // a refresh token that Google no longer accepts.
    support::HttpRequest revoke;
    revoke.method = "POST";
    revoke.url = google.revoke_endpoint();
    revoke.body = "token=" + support::percent_encode(g.refresh_token);
    revoke.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    EXPECT_EQ(support::http_request(revoke).status, 200);
    EXPECT_EQ(sign_in_error([] { access_token(ANN); }),
              "ann@example.com needs to sign in again (Google returned 400).");
}

TEST_F(GoogleTest, RefreshWithoutLifetimeAndWithANewRefreshToken) {
    double now = fix_now();
    auto g = seed(ANN, now - 1);
    google.answer_next(
        "/token", 200,
        R"({"access_token": "ya29.scripted", "refresh_token": "1//other", "token_type": "Bearer"})");
    EXPECT_EQ(access_token(ANN), "ya29.scripted");
    auto e = load_tokens().at(ANN);
    // The answer names no lifetime, so 3600 seconds less 60 are assumed, as at sign-in.
    EXPECT_EQ(e.expires_at(), now + 3540);
    EXPECT_EQ(e.refresh_token(), g.refresh_token);  // kept, as it was
}

TEST_F(GoogleTest, MalformedRefreshAnswerPropagatesWithoutQuotingIt) {
    double now = fix_now();
    seed(ANN, now - 1);
    std::string before = store_text();
    // The answer is valid JSON with a usable token, but the lifetime is text. The whole answer is
    // rejected, and the file stays as it was.
    google.answer_next("/token", 200, R"({"access_token": "ya29.leaked", "expires_in": "soon"})");
    try {
        access_token(ANN);
        FAIL();
    } catch (const SignInError&) {
        FAIL() << "not a SignInError";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), Not(HasSubstr("leaked")));
    }
    // This body is not JSON at all, a case where a parse error could easily quote the token it
    // failed on.
    google.answer_next("/token", 200, R"(ya29.leaked)");
    try {
        access_token(ANN);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), Not(HasSubstr("leaked")));
    }
    EXPECT_EQ(store_text(), before);
}

// The expiry of 1 is long past, yet signing out works, since it is the refresh token that is sent.
// Revoking that one ends the access token too, and the other entries keep their order.
TEST_F(GoogleTest, SignOutForgetsAndRevokes) {
    seed("first@example.com", 1);
    auto g = seed(ANN, 1);
    seed("last@example.com", 1);
    sign_out(ANN);
    EXPECT_THAT(keys(load_tokens()), ElementsAre("first@example.com", "last@example.com"));
    auto calls = google.calls_to("/revoke");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body, "token=" + support::percent_encode(g.refresh_token));
    EXPECT_TRUE(google.is_revoked(g.refresh_token));
    EXPECT_TRUE(google.is_revoked(g.access_token));
    EXPECT_EQ(store_mode(), 0600u);
}

// A save of the store that died left its temporary file, secrets and all: the next save
// removes it, and leaves a fresh one and other files' alone.
TEST_F(GoogleTest, TheNextSaveRemovesStaleTemporariesOfTheStore) {
    seed(ANN, 1);
    const auto dir = token_file().parent_path();
    // The stale and the fresh name differ only in their random part, so age alone tells them
    // apart. The third has the same random part as the stale one but belongs to another file.
    const std::string stale = ".google_tokens.json.k3J9xQ.tmp",
                      fresh = ".google_tokens.json.N0w4aB.tmp", other = ".config.json.k3J9xQ.tmp";
    for (const auto& name : {stale, fresh, other}) std::ofstream(dir / name) << "{}";
    // The first element leaves the access time alone and the second sets the modification time 600
    // seconds back. The fresh file keeps its present time.
    timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 600, 0}};
    for (const auto& name : {stale, other}) ::utimensat(AT_FDCWD, (dir / name).c_str(), old, 0);
    // Signing out rewrites the store, and that save does the cleaning.
    sign_out(ANN);
    EXPECT_FALSE(std::filesystem::exists(dir / stale));
    EXPECT_TRUE(std::filesystem::exists(dir / fresh));
    EXPECT_TRUE(std::filesystem::exists(dir / other));
}

TEST_F(GoogleTest, SignOutOfAnUnknownAccountMakesNoRequestAndWritesNothing) {
    sign_out("nobody@example.com");
    EXPECT_FALSE(store_exists());
    seed(ANN, 1);
    struct stat before {
    }, after{};
    ::stat(token_file().c_str(), &before);
    sign_out("nobody@example.com");
    ::stat(token_file().c_str(), &after);
    // A save puts a new file in place of the old one, which would change the inode. The same inode
    // shows that nothing was written, which comparing the contents alone could not.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_THAT(keys(load_tokens()), ElementsAre(ANN));
    EXPECT_TRUE(google.calls().empty());
}

TEST_F(GoogleTest, SignOutWithoutNetworkRemovesTheAccount) {
    seed(ANN, 1);
    seed("bob@example.com", 1);
    // free_port() gives a port that nobody listens on, so the revoke request is refused at once.
    support::mutable_settings().revoke_endpoint =
        "http://127.0.0.1:" + std::to_string(free_port()) + "/revoke";
    // A failed revocation is not reported: the account leaves the store whether or not Google
    // could be told.
    EXPECT_NO_THROW(sign_out(ANN));
    EXPECT_THAT(keys(load_tokens()), ElementsAre("bob@example.com"));
}

// Revoking needs the refresh token. Without one the entry is simply removed, and the access token
// is not sent in its place.
TEST_F(GoogleTest, SignOutWithoutRefreshTokenMakesNoRequest) {
    TokenStore store;
    store[ANN] = TokenEntry::make("at", "", 1);
    save_tokens(store);
    sign_out(ANN);
    EXPECT_TRUE(load_tokens().empty());
    EXPECT_EQ(google.count("/revoke"), 0u);
}

TEST_F(GoogleTest, CalendarsOfAnAccount) {
    double now = fix_now();
    auto g = seed(ANN, now + 3000);
    // An empty summaryOverride counts as none, so "Team" is shown; a non-empty one, as for the
    // holidays below, wins over the summary.
    google.add_calendar(ANN, {{"id", "team@group.calendar.google.com"},
                              {"summary", "Team"},
                              {"summaryOverride", ""},
                              {"accessRole", "reader"}});
    google.add_calendar(ANN,
                        {{"id", "c_nameless@group.calendar.google.com"}, {"accessRole", "writer"}});
    google.add_calendar(ANN, {{"id", "holidays"},
                              {"summary", "Holidays"},
                              {"summaryOverride", "Days off"},
                              {"accessRole", "reader"}});
    google.add_calendar(
        ANN, {{"id", "boss@example.com"}, {"summary", "Boss"}, {"accessRole", "freeBusyReader"}});
    google.add_calendar(ANN, {{"summary", "No id"}, {"accessRole", "reader"}});

    auto cals = calendars_for(ANN);
    // The primary calendar and the five added here make six, less the one left out.
    ASSERT_EQ(cals.size(), 5u);  // the free/busy one is not readable
    EXPECT_EQ(cals[0].id, ANN);
    EXPECT_TRUE(cals[0].primary);
    EXPECT_EQ(cals[1].summary, "Team");
    EXPECT_FALSE(cals[1].primary);
    EXPECT_EQ(cals[2].summary, "");
    EXPECT_EQ(cals[3].summary, "Days off");
    // Missing fields become empty strings: an item without an id or a summary stays in the list
    // and does not make the call fail.
    EXPECT_EQ(cals[4].id, "");

    auto calls = google.calls_to("/calendar/v3/users/me/calendarList");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target,
              "/calendar/v3/users/me/calendarList?minAccessRole=reader&maxResults=250");
    EXPECT_EQ(calls[0].authorization, "Bearer " + g.access_token);
}

TEST_F(GoogleTest, CalendarsOfAnAccountFailures) {
    EXPECT_EQ(sign_in_error([] { calendars_for(ANN); }), "ann@example.com is not signed in.");
    double now = fix_now();
    seed(ANN, now + 3000);
    // By the stored expiry the token is still good, so it is sent without a refresh. The 401 is
    // then reported as it is, with no second attempt using a new token.
    google.expire_access_tokens();  // Google no longer takes it
    EXPECT_EQ(sign_in_error([] { calendars_for(ANN); }), "Could not read the calendar list (401).");
    // An answer without "items" means no calendars, while a body that is not JSON is an error.
    google.answer_next("/calendar/v3/users/me/calendarList", 200,
                       R"({"kind": "calendar#calendarList"})");
    EXPECT_TRUE(calendars_for(ANN).empty());
    google.answer_next("/calendar/v3/users/me/calendarList", 200, "<html>");
    EXPECT_THROW(calendars_for(ANN), support::JSONError);
}

}  // namespace
}  // namespace quorvel::google_auth
