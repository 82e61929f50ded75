/*
 * Signs an account in with an OAuth authorization code, PKCE and a loopback redirect. sign_in
 * makes a fresh verifier and state, starts the catcher, hands the authorization address to the
 * opener and waits for the redirect. It then trades the code and the verifier for tokens, and uses
 * the access token to read the account's address from its calendar list. The entry is stored only
 * after that address passes the domain check, so a failure in an earlier step leaves the store
 * untouched.
 */
#include "google_auth/sign_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "google_auth/catcher.h"
#include "google_auth/oauth.h"
#include "google_auth/token_store.h"
#include "support/clock.h"
#include "support/crypto.h"
#include "support/http.h"
#include "support/process.h"
#include "support/text.h"
#include "support/url.h"

namespace quorvel::google_auth {

namespace {

constexpr auto TIMEOUT = std::chrono::seconds(30);

// application/x-www-form-urlencoded as browsers and Google write it: a space is "+".
std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [k, v] : pairs) {
        // Each pair appends at least "=", so out is empty only before the first one.
        if (!out.empty()) out += '&';
        for (const auto* part : {&k, &v}) {
            std::string enc = support::percent_encode(*part);
            // The search resumes at the spot just replaced, which now holds "+", so "a%20%20b"
            // becomes "a++b".
            for (size_t i = 0; (i = enc.find("%20", i)) != std::string::npos;)
                enc.replace(i, 3, "+");
            out += enc;
            // Compares addresses, not text, so a value that equals its key still gets no second
            // "=".
            if (part == &k) out += '=';
        }
    }
    return out;
}

// Owns one descriptor and closes it on every way out, a throw included. Copying is deleted because
// two owners would close the same number twice, and the second close could hit a descriptor opened
// since.
class Socket {
  public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// Starts the catcher on a free port; another program may take the port between the look
// and the bind, so look again a few times.
int start_catcher(Catcher& catcher) {
    // Ends only by returning or throwing: attempts 0 to 4 make five tries, and the fifth failure
    // passes to the caller. free_port stands outside the try, so its own errors are not retried.
    for (int attempt = 0;; ++attempt) {
        int port = free_port();
        try {
            catcher.start(port);
            return port;
        } catch (const support::Error&) {
            if (attempt == 4) throw;
        }
    }
}

}  // namespace

void open_in_browser(const std::string& url) {
    try {
        support::spawn_detached({"xdg-open", url});
    } catch (const support::ProcessError&) {
        // Not looked at: without a browser the sign-in times out.
    }
}

PkcePair pkce_pair() {
    PkcePair p;
    // 64 bytes are 512 bits, which at 6 bits a character make 86 characters, within the 43 to 128
    // that PKCE allows.
    p.verifier = support::base64url(support::random_bytes(64));
    // The hash covers the verifier's encoded text, not the raw random bytes, because the server
    // hashes the code_verifier string as it receives it.
    p.challenge = support::base64url(support::sha256(p.verifier));
    return p;
}

// Binding to port 0 lets the kernel choose a port, and getsockname reads back which one. The
// socket closes on return, so the catcher can bind the port, but nothing reserves it in between.
int free_port() {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.get() < 0)
        throw support::Error(std::string("cannot open a socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw support::Error(std::string("cannot bind to 127.0.0.1: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    if (::getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw support::Error(std::string("cannot read the bound port: ") + std::strerror(errno));
    return ntohs(addr.sin_port);
}

namespace {

// The authorization request, form-encoded (a space as "+").
std::string authorization_url(const std::string& redirect_uri, const std::string& challenge,
                              const std::string& state) {
    // "offline" asks for a refresh token, and "consent" makes Google issue one again to an account
    // that has already granted access. "hd" only steers Google's account chooser, so sign_in
    // checks the domain itself afterwards.
    return auth_endpoint() + "?" +
           form_query({{"client_id", client_id()},
                       {"redirect_uri", redirect_uri},
                       {"response_type", "code"},
                       {"scope", SCOPES[0] + " " + SCOPES[1]},
                       {"code_challenge", challenge},
                       {"code_challenge_method", "S256"},
                       {"state", state},
                       {"access_type", "offline"},
                       {"prompt", "consent"},
                       {"hd", allowed_domain()}});
}

}  // namespace

std::string primary_address(const std::string& access_token) {
    auto answer = read_calendar_list(access_token);
    if (answer.status != 200)
        throw SignInError("Signed in, but could not read the calendar list (" +
                          std::to_string(answer.status) + ").");
    for (const auto& item : answer.items) {
        if (!item.is_object()) continue;
        auto primary = item.find("primary");
        // Only a JSON true counts: a missing key, false or the text "true" passes the item over.
        if (primary == item.end() || !primary->is_boolean() || !primary->get<bool>()) continue;
        auto id = item.find("id");
        // The first primary calendar decides. Without a text id the result is "", which sign_in
        // then turns away because it cannot end with "@" and the domain.
        return id != item.end() && id->is_string() ? id->get<std::string>() : std::string();
    }
    throw SignInError("Signed in, but the account has no primary calendar.");
}

std::string sign_in(std::chrono::seconds timeout, const OpenUrl& open_url) {
    if (!is_configured())
        throw SignInError(
            "This build has no Google sign-in configured. Add a calendar by its iCal address "
            "instead.");

    PkcePair pkce = pkce_pair();
    std::string state = support::base64url(support::random_bytes(24));

    Catcher catcher(state);
    int port = start_catcher(catcher);
    // Built from the port the catcher really got, and sent again unchanged with the code, since
    // the token endpoint requires the same redirect address as the authorization request.
    std::string redirect_uri = "http://127.0.0.1:" + std::to_string(port);

    {
        // The server goes away with this block, also when opening the browser throws.
        struct StopOnExit {
            Catcher& c;
            ~StopOnExit() { c.stop(); }
        } stop_on_exit{catcher};
        open_url(authorization_url(redirect_uri, pkce.challenge, state));
        // The time allowed starts once open_url has returned, and the steady clock keeps changes
        // to the system time from stretching or cutting it.
        catcher.wait_until(std::chrono::steady_clock::now() + timeout);
    }
    auto result = catcher.take();

    if (!result) throw SignInError("Sign-in timed out.");
    // A missing field reads as "", so the checks on error and code treat absent and empty alike.
    auto field = [&](const char* name) {
        auto it = result->find(name);
        return it == result->end() ? std::string() : it->second;
    };
    // The error's text comes from the browser's address bar: one short line, nothing that
    // could drive a terminal or turn the text around.
    if (!field("error").empty())
        throw SignInError(
            "Google refused the sign-in: " +
            support::utf8_take(support::trim(support::terminal_line(field("error"))), 100));
    // The state is random for each call, so a redirect left over from another sign-in stops here,
    // before its code is sent anywhere.
    if (!result->count("state") || field("state") != state)
        throw SignInError("Sign-in response did not match the request.");
    if (field("code").empty()) throw SignInError("Google sent no authorization code.");

    auto resp = post_form(token_endpoint(),
                          {{"client_id", client_id()},
                           {"client_secret", client_secret()},
                           {"code", field("code")},
                           {"code_verifier", pkce.verifier},
                           {"grant_type", "authorization_code"},
                           {"redirect_uri", redirect_uri}},
                          TIMEOUT);
    // post_form returns error statuses instead of raising them, so they must be caught here before
    // the body is read as tokens.
    if (resp.status != 200)
        throw SignInError("Could not complete sign-in (" + std::to_string(resp.status) + ").");

    // Starts blank, and passing true takes the refresh token as well. If the answer has none, ""
    // is stored, and the account must sign in again once the access token ages out.
    TokenEntry entry = TokenEntry::make("", "", 0);
    entry.take_answer(resp.body, support::now_seconds(), true);

    std::string account = primary_address(entry.access_token());
    if (!support::to_lower_ascii(account).ends_with("@" + allowed_domain()))
        throw SignInError("Sign in with a " + allowed_domain() + " account. For " + account +
                          ", add the calendar by its iCal address instead.");

    store_account(account, entry);
    return account;
}

}  // namespace quorvel::google_auth
