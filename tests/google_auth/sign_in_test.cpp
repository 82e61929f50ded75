/*
 * Drives sign_in() end to end against the fake Google. The opener handed to sign_in() receives the
 * authorization address, the fake browser follows it, and its redirect reaches the catcher on
 * loopback; the code is then exchanged at /token, the address read from the calendar list and the
 * entry stored. Tests steer a run by scripting the fake's next answer, by editing the browser's
 * redirect, or by wrapping the opener so that other clients reach the catcher first. The browser
 * may still be reading when sign_in() returns, so browser.wait() comes before its pages are
 * checked. The closing tests use pkce_pair(), free_port() and Catcher directly, without the
 * fixture.
 */
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>

#include "google_auth/catcher.h"
#include "google_fixture.h"
#include "support/crypto.h"
#include "support/http.h"
#include "support/url.h"

namespace quorvel::google_auth {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Turns a failed sign-in into its message so that tests can compare the exact text. Success gives
// the placeholder, which no expected message equals, while an exception of another type passes
// through and fails the test.
std::string sign_in_error(std::chrono::seconds timeout, const OpenUrl& open) {
    try {
        sign_in(timeout, open);
    } catch (const SignInError& e) {
        return e.what();
    }
    return "(no SignInError)";
}

// The query parameters of an address, in order.
std::vector<std::pair<std::string, std::string>> query_of(const std::string& url) {
    // Names and values are returned still encoded, so callers either compare the encoded form or
    // decode it themselves.
    std::vector<std::pair<std::string, std::string>> out;
    auto q = url.substr(url.find('?') + 1);
    size_t i = 0;
    // For "a=1&b=2" (7 bytes) the pairs start at 0 and 4; the last one sets i to 8, which ends the
    // loop. Because of the <=, a trailing '&' gives one more, empty pair.
    while (i <= q.size()) {
        size_t j = q.find('&', i);
        if (j == std::string::npos) j = q.size();
        auto pair = q.substr(i, j - i);
        auto eq = pair.find('=');
        out.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
        i = j + 1;
    }
    return out;
}

// Group 1 keeps the separator and the name, and only the value up to the next '&' is replaced. The
// leading [?&] stops a match inside a longer name. The value becomes part of a regex replacement
// format, so it must not contain '$' or begin with a digit, which would be read as part of "$1".
std::string replace_param(const std::string& url, const std::string& name,
                          const std::string& value) {
    return std::regex_replace(url, std::regex("([?&]" + name + "=)[^&]*"), "$1" + value);
}

TEST_F(GoogleTest, SignInStoresTheAccountOwnerOnly) {
    // The clock has to be fixed before the sign-in, since the expiry below is compared for exact
    // equality.
    double now = fix_now();
    FakeBrowser browser;
    EXPECT_EQ(sign_in(10s, browser.opener()), ANN);

    TokenStore store = load_tokens();
    ASSERT_EQ(store.size(), 1u);
    const TokenEntry& e = store.at(ANN);
    EXPECT_THAT(e.access_token(), HasSubstr("ya29."));
    EXPECT_THAT(e.refresh_token(), HasSubstr("1//"));
    // The granted lifetime is 3599 seconds and 60 are taken off when the entry is stored:
    // 1714550400 + 3539 = 1714553939. Readers can therefore compare expires_at with the clock
    // directly.
    EXPECT_EQ(e.expires_at(), now + 3599 - 60);
    EXPECT_EQ(store_mode(), 0600u);
    // The stored access token works: the store and Google agree.
    EXPECT_EQ(access_token(ANN), e.access_token());

    // The browser ended on the done page.
    browser.wait();
    auto pages = browser.pages();
    // Page 0 is the authorization endpoint's redirect and page 1 is what the catcher answered to
    // it.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].status, 302);
    EXPECT_EQ(pages[1].status, 200);
    EXPECT_EQ(pages[1].content_type, "text/html; charset=utf-8");
    EXPECT_THAT(pages[1].body, HasSubstr("<title>Quorvel</title>"));
    EXPECT_THAT(pages[1].body, HasSubstr("Signed in."));
    EXPECT_THAT(pages[1].body, HasSubstr("You can close this tab and go back to Quorvel."));
}

TEST_F(GoogleTest, AuthorizationRequestAndCodeExchange) {
    FakeBrowser browser;
    sign_in(10s, browser.opener());
    ASSERT_EQ(browser.opened().size(), 1u);
    std::string url = browser.opened()[0];
    EXPECT_EQ(url.substr(0, url.find('?')), google.auth_endpoint());

    auto q = query_of(url);
    std::vector<std::string> names;
    // The names are collected in the order sent, because the map built below sorts them and would
    // hide a change of order.
    for (auto& [k, v] : q) names.push_back(k);
    EXPECT_THAT(names, ::testing::ElementsAre("client_id", "redirect_uri", "response_type", "scope",
                                              "code_challenge", "code_challenge_method", "state",
                                              "access_type", "prompt", "hd"));
    // Looking up a missing name with [] inserts an empty value, so a parameter that is absent
    // fails its comparison instead of throwing.
    std::map<std::string, std::string> p(q.begin(), q.end());
    EXPECT_EQ(support::percent_decode(p["client_id"]), FakeGoogle::CLIENT_ID);
    // The port is picked anew for each run, hence a pattern. The host is the literal loopback
    // address, and no path follows the port.
    EXPECT_THAT(p["redirect_uri"],
                ::testing::MatchesRegex("http%3A%2F%2F127\\.0\\.0\\.1%3A[0-9]+"));
    EXPECT_EQ(p["response_type"], "code");
    EXPECT_EQ(p["scope"],
              "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.calendarlist.readonly+"
              "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.events.readonly");
    // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character that makes 43 base64url
    // characters without padding.
    EXPECT_EQ(p["code_challenge"].size(), 43u);
    EXPECT_EQ(p["code_challenge_method"], "S256");
    EXPECT_EQ(p["state"].size(), 32u);
    EXPECT_EQ(p["access_type"], "offline");
    EXPECT_EQ(p["prompt"], "consent");
    EXPECT_EQ(p["hd"], "example.com");

    auto exchange = google.calls_to("/token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0].content_type, "application/x-www-form-urlencoded");
    std::vector<std::string> fields;
    for (auto& [k, v] : query_of("?" + exchange[0].body)) fields.push_back(k);
    EXPECT_THAT(fields, ::testing::ElementsAre("client_id", "client_secret", "code",
                                               "code_verifier", "grant_type", "redirect_uri"));
    EXPECT_EQ(testing::param(exchange[0].params, "grant_type"), "authorization_code");
    // OAuth requires the exchange to repeat the redirect address of the authorization request. The
    // fake holds the parameter decoded, so the other side is decoded before comparing.
    EXPECT_EQ(testing::param(exchange[0].params, "redirect_uri"),
              support::percent_decode(p["redirect_uri"]));
    EXPECT_EQ(testing::param(exchange[0].params, "code_verifier").size(), 86u);
    // The address comes from the primary calendar, read with the new token.
    auto list = google.calls_to("/calendar/v3/users/me/calendarList");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_THAT(list[0].target, HasSubstr("minAccessRole=reader&maxResults=250"));
    // Ties the two steps together: the token that read the calendar list is the same one that
    // ended up in the store.
    EXPECT_EQ(list[0].authorization, "Bearer " + load_tokens().at(ANN).access_token());
}

TEST_F(GoogleTest, NotConfiguredFailsAtOnce) {
    support::mutable_settings().client_id = "";
    // Only the setting is cleared above, so the test is skipped where the environment variable
    // holds a client id. A variable that is set but empty does not skip it.
    if (const char* env = std::getenv("QUORVEL_CLIENT_ID"); env && *env) GTEST_SKIP();
    EXPECT_FALSE(is_configured());
    FakeBrowser browser;
    EXPECT_EQ(
        sign_in_error(10s, browser.opener()),
        "This build has no Google sign-in configured. Add a calendar by its iCal address instead.");
    // The configuration is checked before anything else happens: no browser is opened and the fake
    // sees no request.
    EXPECT_TRUE(browser.opened().empty());
    EXPECT_TRUE(google.calls().empty());
}

// The text after the colon is the error value from the redirect. A refusal brings no code, so
// nothing is sent to /token.
TEST_F(GoogleTest, RefusedConsent) {
    google.refuse_consent();
    FakeBrowser browser;
    EXPECT_EQ(sign_in_error(10s, browser.opener()), "Google refused the sign-in: access_denied");
    EXPECT_FALSE(store_exists());
    EXPECT_EQ(google.count("/token"), 0u);
}

// A redirect with another state, or none, is refused with a plain 400 page and does not end
// the wait: any program on the machine can reach the catcher, only the browser knows the state.
TEST_F(GoogleTest, RedirectWithAnotherStateIsRefusedAndTheWaitGoesOn) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> edit;
    } cases[] = {
        {"forged", [](const std::string& u) { return replace_param(u, "state", "forged"); }},
        {"missing",
         [](const std::string& u) {
             // The pattern also consumes the '&' after the value, so it removes the state only
             // while another parameter follows it.
             return std::regex_replace(u, std::regex("state=[^&]*&"), "");
         }},
    };
    for (auto& c : cases) {
        FakeBrowser browser;
        browser.edit_redirect = c.edit;
        // A refused redirect leaves the wait running, so each case lasts its full timeout; that is
        // why the timeout is one second here.
        EXPECT_EQ(sign_in_error(1s, browser.opener()), "Sign-in timed out.") << c.what;
        browser.wait();
        auto pages = browser.pages();
        ASSERT_EQ(pages.size(), 2u) << c.what;
        EXPECT_EQ(pages[1].status, 400) << c.what;
        EXPECT_EQ(pages[1].content_type, "text/plain; charset=utf-8");
        EXPECT_EQ(pages[1].body, "This is not the sign-in Quorvel is waiting for.\n");
    }
    EXPECT_EQ(google.count("/token"), 0u);
    EXPECT_FALSE(store_exists());
}

// Before the browser comes: another program's forged code and error, one client that never
// sends, one that sends a byte now and then, and more idle clients than the catcher serves at
// once. The real redirect still ends the sign-in at once, and only its error is shown, cut to
// one clean line.
TEST_F(GoogleTest, OtherClientsNeitherEndNorHoldTheSignIn) {
    FakeBrowser browser;
    auto open = browser.opener();
    std::vector<support::HttpResponse> forged;
    std::vector<int> idle;
    std::atomic<bool> trickling{true};
    std::thread trickler;
    std::string real_state;
    // Runs as the opener, in the middle of sign_in(). The forged requests below block until they
    // are answered, so the catcher must already be serving before the opener is called.
    auto spy = [&](const std::string& url) {
        auto redirect = support::percent_decode(
            std::regex_replace(url, std::regex(".*redirect_uri=([^&]*).*"), "$1"));
        real_state = std::regex_replace(url, std::regex(".*[?&]state=([^&]*).*"), "$1");
        int port = *support::parse_url(redirect)->port;
        // In order: a code with a wrong state, an error with no state at all and control
        // characters in its text, and a code whose state is empty.
        for (const char* q :
             {"/?code=stolen&state=WRONG", "/?error=%1b%5b2J%20aborted", "/?state=&code=x"}) {
            support::HttpRequest get;
            get.url = redirect + q;
            // The expected 400 has to come back as a response to inspect, not as an exception that
            // would leave the opener.
            get.raise_for_status = false;
            forged.push_back(support::http_request(get));
        }
        auto connect = [port] {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(port));
            EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            return fd;
        };
        // These sockets stay open and silent until the sign-in is over, so they outnumber the
        // connections the catcher serves at once when the browser arrives.
        for (size_t i = 0; i < Catcher::MAX_CONNECTIONS + 4; ++i) idle.push_back(connect());
        // The socket is connected before the thread starts, and the thread closes it. A byte every
        // 200 ms means the connection is never silent for long, so a limit on silence alone would
        // not end it. MSG_NOSIGNAL turns a close by the catcher into a failed send, which ends the
        // loop, where SIGPIPE would kill the test process.
        trickler = std::thread([fd = connect(), &trickling] {
            std::string line = "GET /?code=slow HTTP/1.1\r\nX: ";
            for (size_t i = 0;
                 trickling && ::send(fd, &line[i % line.size()], 1, MSG_NOSIGNAL) == 1; ++i)
                std::this_thread::sleep_for(200ms);
            ::close(fd);
        });
        open(url);
    };
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(sign_in(20s, spy), ANN);
    // Finishing within the read deadline shows that the real redirect did not have to wait for the
    // idle clients to be dropped.
    EXPECT_LT(std::chrono::steady_clock::now() - started, Catcher::READ_DEADLINE);
    trickling = false;
    // The thread uses the local flag by reference, so it must be joined before this function
    // returns. The ASSERT below can return early and therefore comes after the join.
    trickler.join();
    for (int fd : idle) ::close(fd);
    ASSERT_EQ(forged.size(), 3u);
    for (const auto& r : forged) {
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, "This is not the sign-in Quorvel is waiting for.\n");
    }
    // One exchange in all: the forged codes never reached Google.
    EXPECT_EQ(google.count("/token"), 1u);

    // A refusal that carries the state: its text, made one clean line of at most 100 characters.
    FakeBrowser refusing;
    // Swaps the code for an error and leaves the state as it was, so the catcher accepts this
    // redirect as the real answer.
    refusing.edit_redirect = [](const std::string& u) {
        return std::regex_replace(u, std::regex("code=[^&]*"),
                                  "error=%1b%5b2J%E2%80%AEdenied" + std::string(300, 'x'));
    };
    // The escape character and the text-direction mark are dropped. "[2Jdenied" has 9 characters,
    // so 91 of the 300 x's fit within the limit of 100.
    EXPECT_EQ(sign_in_error(10s, refusing.opener()),
              "Google refused the sign-in: [2Jdenied" + std::string(91, 'x'));
}

// A connection that sends nothing is closed after the read deadline, not kept for ever.
TEST(CatcherConnections, AnIdleClientIsDroppedAfterTheReadDeadline) {
    Catcher c("s");
    int port = free_port();
    c.start(port);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A guard for the test itself: if the catcher never closed the connection, recv would fail
    // after 20 seconds instead of hanging.
    timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    auto started = std::chrono::steady_clock::now();
    char b;
    EXPECT_EQ(::recv(fd, &b, 1, 0), 0);  // closed by the catcher, with no answer
    auto waited = std::chrono::steady_clock::now() - started;
    // The measurement starts after connect() has returned, when the catcher may already be
    // counting, so the wait may look slightly shorter than the deadline.
    EXPECT_GE(waited, Catcher::READ_DEADLINE - 100ms);
    EXPECT_LT(waited, Catcher::READ_DEADLINE + 3s);
    ::close(fd);
}

// A request without code or error gets the done page but records nothing. The browser asks for the
// icon before it follows the redirect, so the pages are the 302, the icon answer and the
// redirect's answer.
TEST_F(GoogleTest, IconRequestGetsTheDonePageAndDoesNotEndTheWait) {
    FakeBrowser browser;
    browser.ask_for_icon = true;
    EXPECT_EQ(sign_in(10s, browser.opener()), ANN);
    browser.wait();  // the sign-in may end before the browser has read the redirect's page
    auto pages = browser.pages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_THAT(pages[1].url, HasSubstr("/favicon.ico"));
    EXPECT_EQ(pages[1].status, 200);
    EXPECT_THAT(pages[1].body, HasSubstr("Signed in."));

    // An icon request alone never ends the sign-in.
    FakeBrowser icon_only;
    icon_only.ask_for_icon = true;
    // With no visit to the redirect, the icon is the only request that reaches the catcher.
    icon_only.redirect_visits = 0;
    EXPECT_EQ(sign_in_error(1s, icon_only.opener()), "Sign-in timed out.");
    icon_only.wait();
    ASSERT_EQ(icon_only.pages().size(), 2u);
    EXPECT_THAT(icon_only.pages()[1].body, HasSubstr("Signed in."));
}

TEST_F(GoogleTest, TimesOutWhenTheBrowserNeverComes) {
    EXPECT_EQ(sign_in_error(1s, [](const std::string&) {}), "Sign-in timed out.");
    EXPECT_FALSE(store_exists());
}

TEST_F(GoogleTest, CatcherListensOnLoopbackOnlyAndAnswersGetOnly) {
    std::string listen_line;
    int post_status = 0;
    FakeBrowser browser;
    auto open = browser.opener();
    auto spy = [&](const std::string& url) {
        auto redirect = support::percent_decode(
            std::regex_replace(url, std::regex(".*redirect_uri=([^&]*).*"), "$1"));
        int port = *support::parse_url(redirect)->port;
        char hex[8];
        // /proc/net/tcp writes ports as four upper-case hex digits, so port 8080 appears as 1F90.
        // A listening socket has the remote address 00000000:0000 and the state 0A, which is what
        // the search below looks for.
        std::snprintf(hex, sizeof hex, "%04X", port);
        std::ifstream tcp("/proc/net/tcp");
        for (std::string line; std::getline(tcp, line);)
            if (line.find(":" + std::string(hex) + " 00000000:0000 0A") != std::string::npos)
                listen_line = line;
        // The POST is sent before the browser opens the address. It gets a 405 and the wait goes
        // on, since sign_in() still returns the account.
        support::HttpRequest post;
        post.method = "POST";
        post.url = redirect + "/?code=x&state=y";
        post.body = "code=x";
        post.raise_for_status = false;
        post_status = support::http_request(post).status;
        open(url);
    };
    EXPECT_EQ(sign_in(10s, spy), ANN);
    EXPECT_THAT(listen_line, HasSubstr(" 0100007F:"));  // 127.0.0.1, not 0.0.0.0
    EXPECT_EQ(post_status, 405);
}

// The message carries the HTTP status and none of the text from Google's answer.
TEST_F(GoogleTest, CodeExchangeRefused) {
    google.answer_next("/token", 400,
                       R"({"error": "invalid_grant", "error_description": "Bad Request"})");
    FakeBrowser browser;
    EXPECT_EQ(sign_in_error(10s, browser.opener()), "Could not complete sign-in (400).");
    EXPECT_FALSE(store_exists());
}

TEST_F(GoogleTest, AnswerWithoutRefreshTokenOrLifetime) {
    double now = fix_now();
    google.omit_from_token_answers({"refresh_token", "expires_in"});
    FakeBrowser browser;
    sign_in(10s, browser.opener());
    auto e = load_tokens().at(ANN);
    EXPECT_EQ(e.refresh_token(), "");
    // 3540 is an assumed lifetime of 3600 seconds less the usual 60; an answer that states 3599
    // gives 3539.
    EXPECT_EQ(e.expires_at(), now + 3540);
    EXPECT_THAT(store_text(), HasSubstr("\"refresh_token\": \"\""));
}

// The address is known only after the code was exchanged and the calendar list read, so by the
// time of this refusal Google has already issued a grant.
TEST_F(GoogleTest, WrongDomainIsRefusedAndNothingStored) {
    google.add_account("bob@other.org");
    google.choose_account("bob@other.org");
    FakeBrowser browser;
    EXPECT_EQ(sign_in_error(10s, browser.opener()),
              "Sign in with a example.com account. For bob@other.org, add the calendar by its iCal "
              "address "
              "instead.");
    EXPECT_FALSE(store_exists());
    EXPECT_EQ(google.count("/revoke"), 0u);  // the grant is left alone
}

// "notexample.com" ends with "example.com", so comparing the end of the address without its '@'
// would let this account in.
TEST_F(GoogleTest, LookalikeDomainIsRefused) {
    google.add_account("eve@notexample.com");
    google.choose_account("eve@notexample.com");
    FakeBrowser browser;
    EXPECT_THAT(sign_in_error(10s, browser.opener()), HasSubstr("For eve@notexample.com,"));
}

// The domain is compared without regard to case, but the address is returned and used as the store
// key exactly as Google spells it.
TEST_F(GoogleTest, CapitalsInTheDomainPassAndAreKept) {
    google.add_account("Ann.Lee@Example.COM");
    google.choose_account("Ann.Lee@Example.COM");
    FakeBrowser browser;
    EXPECT_EQ(sign_in(10s, browser.opener()), "Ann.Lee@Example.COM");
    EXPECT_EQ(load_tokens().count("Ann.Lee@Example.COM"), 1u);
}

TEST_F(GoogleTest, SigningInAgainReplacesTheEntryInItsPlace) {
    seed("first@example.com", 1);
    auto old = seed(ANN, 1);
    seed("last@example.com", 1);
    FakeBrowser browser;
    sign_in(10s, browser.opener());
    auto store = load_tokens();
    std::vector<std::string> order;
    for (auto& [k, v] : store) order.push_back(k);
    // The store keeps the order in which accounts were added: sorted by name, ann would come
    // first. A new sign-in must not move the entry.
    EXPECT_THAT(order, ::testing::ElementsAre("first@example.com", ANN, "last@example.com"));
    EXPECT_NE(store.at(ANN).access_token(), old.access_token);
}

TEST_F(GoogleTest, NoPrimaryCalendarOrNoList) {
    // The only item lacks the primary mark. The scripted answer serves a single call, so the
    // second sign-in needs its own.
    google.answer_next(
        "/calendar/v3/users/me/calendarList", 200,
        R"({"kind": "calendar#calendarList", "items": [{"id": "team@example.com"}]})");
    FakeBrowser b1;
    EXPECT_EQ(sign_in_error(10s, b1.opener()),
              "Signed in, but the account has no primary calendar.");
    google.answer_next("/calendar/v3/users/me/calendarList", 403, R"({"error": {"code": 403}})");
    FakeBrowser b2;
    EXPECT_EQ(sign_in_error(10s, b2.opener()),
              "Signed in, but could not read the calendar list (403).");
    // Both runs had already exchanged their code, yet nothing is written until the address is
    // known.
    EXPECT_FALSE(store_exists());
}

TEST_F(GoogleTest, MalformedTokenAnswerIsNotASignInErrorAndQuotesNothing) {
    // The closing brace is missing, so parsing fails on text that holds a secret. The error must
    // not repeat any of that text.
    google.answer_next("/token", 200,
                       R"({"refresh_token": "1//leaked-refresh", "expires_in": 3599)");
    FakeBrowser b1;
    try {
        sign_in(10s, b1.opener());
        FAIL();
    } catch (const SignInError&) {
        FAIL() << "a malformed answer is not a SignInError";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), Not(HasSubstr("leaked")));
        EXPECT_THAT(e.what(), Not(HasSubstr(FakeGoogle::CLIENT_SECRET)));
    }
    // This one is valid JSON but has no access_token, which is reported as a JSONError as well.
    google.answer_next("/token", 200, R"({"refresh_token": "1//leaked-refresh"})");
    FakeBrowser b2;
    EXPECT_THROW(sign_in(10s, b2.opener()), support::JSONError);
    EXPECT_FALSE(store_exists());
}

TEST(PkcePair, LengthsAlphabetAndChallenge) {
    auto a = pkce_pair(), b = pkce_pair();
    EXPECT_EQ(a.verifier.size(), 86u);
    EXPECT_EQ(a.challenge.size(), 43u);
    EXPECT_THAT(a.verifier, ::testing::MatchesRegex("[A-Za-z0-9_-]+"));
    EXPECT_THAT(a.challenge, ::testing::MatchesRegex("[A-Za-z0-9_-]+"));
    // The hash covers the verifier's text as it is sent, not the bytes that the text encodes.
    EXPECT_EQ(a.challenge, support::base64url(support::sha256(a.verifier)));
    EXPECT_NE(a.verifier, b.verifier);
}

// free_port() does not keep the port occupied: the catcher must be able to bind the same number
// right afterwards.
TEST(FreePort, IsALoopbackPortThatCanBeBound) {
    int port = free_port();
    EXPECT_GT(port, 0);
    EXPECT_LT(port, 65536);
    Catcher c("s");
    EXPECT_NO_THROW(c.start(port));
    c.stop();
}

TEST(CatcherResult, FirstRedirectWinsAndEmptyValuesAreLeftOut) {
    Catcher c("s1");
    EXPECT_EQ(c.do_GET({}).status, 200);  // an icon request records nothing
    // A deadline of now makes wait_until() a plain check whether a result is there, without
    // waiting.
    EXPECT_FALSE(c.wait_until(std::chrono::steady_clock::now()));
    // "s" is the beginning of "s1", and "s1x" begins with it: only the whole state counts as a
    // match.
    EXPECT_EQ(c.do_GET({{"code", "abc"}, {"state", "s"}}).status, 400);
    EXPECT_EQ(c.do_GET({{"code", "abc"}, {"state", "s1x"}}).status, 400);
    EXPECT_FALSE(c.wait_until(std::chrono::steady_clock::now()));
    // Of repeated names the first non-empty value is kept: the empty code gives way to "abc", "s1"
    // wins over "s2", and the empty scope is left out.
    EXPECT_EQ(
        c.do_GET({{"code", ""}, {"code", "abc"}, {"state", "s1"}, {"state", "s2"}, {"scope", ""}})
            .status,
        200);
    // A later redirect with the right state still gets the done page, but it does not replace the
    // recorded code.
    EXPECT_EQ(c.do_GET({{"error", "access_denied"}, {"state", "s1"}}).status, 200);
    EXPECT_TRUE(c.wait_until(std::chrono::steady_clock::now()));
    auto r = c.take();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Catcher::Result{{"code", "abc"}, {"state", "s1"}}));
    EXPECT_FALSE(c.take());  // taken and cleared

    // Whole request heads: only GET, only HTTP.
    EXPECT_EQ(c.answer("POST /?code=a&state=s1 HTTP/1.1\r\n\r\n").status, 405);
    EXPECT_EQ(c.answer("GET /?code=a&state=s1\r\n\r\n").status, 400);
    // The fragment is cut off, %2F becomes '/' and '+' a space. This redirect is recorded because
    // take() had cleared the earlier result.
    EXPECT_EQ(c.answer("GET /?code=a%2Fb+c&state=s1#frag HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
    EXPECT_EQ(c.take(), (Catcher::Result{{"code", "a/b c"}, {"state", "s1"}}));
}

}  // namespace
}  // namespace quorvel::google_auth
