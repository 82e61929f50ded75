#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace quorvel::testing {

using ordered_json = nlohmann::ordered_json;

// A loopback stand-in for Google's OAuth 2.0 endpoints for installed applications (the
// authorization page, token, revocation) and the Calendar API v3 (calendar list, events).
// It answers as Google documents: the same statuses, JSON shapes and error bodies, paging
// fields present (nextPageToken / nextSyncToken) though one page is all a client reads.
// It checks what Google checks: the client, the loopback redirect, PKCE S256, one use of a
// code, bearer tokens and the scopes they were granted.
class FakeGoogle {
  public:
    static constexpr const char* CLIENT_ID = "1234567890-fake.apps.googleusercontent.com";
    static constexpr const char* CLIENT_SECRET = "GOCSPX-fake-client-secret";

    FakeGoogle();
    ~FakeGoogle();
    FakeGoogle(const FakeGoogle&) = delete;
    FakeGoogle& operator=(const FakeGoogle&) = delete;

    std::string base() const;  // http://127.0.0.1:{port}
    std::string auth_endpoint() const { return base() + "/o/oauth2/v2/auth"; }
    std::string token_endpoint() const { return base() + "/token"; }
    std::string revoke_endpoint() const { return base() + "/revoke"; }
    std::string calendar_api_base() const { return base() + "/calendar/v3"; }

    // Points this process's settings at the fake: client, endpoints and the allowed domain.
    void use_in_settings(const std::string& allowed_domain) const;
    // The same as a QUORVEL_SETTINGS file's JSON, for runs of the quorvel binary.
    std::string settings_json(const std::string& allowed_domain) const;

    // An account with its primary calendar (id and summary the address, owner). Further
    // calendars are calendarList items as the API gives them; the fake fills in kind, etag
    // and accessRole ("owner") when the item has none.
    void add_account(const std::string& address);
    void add_calendar(const std::string& address, ordered_json item);
    // The items of one calendar's events list, answered as given (one page).
    void set_events(const std::string& calendar_id, std::vector<ordered_json> items);

    // The consent screen: the account the user picks next (the first added when none was
    // chosen), or a refusal (error=access_denied) for every authorization from now on.
    void choose_account(const std::string& address);
    void refuse_consent(bool refuse = true);
    // Keys left out of successful token answers (e.g. "refresh_token", "expires_in").
    void omit_from_token_answers(std::set<std::string> keys);
    // The next `times` requests to `path` are answered with this status and body instead.
    void answer_next(const std::string& path, int status, std::string body, int times = 1);
    // Every request to `path` waits this long before it is answered.
    void delay(const std::string& path, std::chrono::milliseconds wait);

    // A grant as after consent and code exchange, without the browser.
    struct Grant {
        std::string access_token, refresh_token;
    };
    Grant grant(const std::string& address);
    // Every access token issued so far stops being accepted (as after its hour).
    void expire_access_tokens();
    bool is_revoked(const std::string& token) const;

    // What came in, in order.
    struct Call {
        std::string method;
        std::string path;    // decoded
        std::string target;  // as sent, with its query
        std::string authorization;
        std::string content_type;
        std::string body;
        std::multimap<std::string, std::string> params;  // of the query or the form body
    };
    std::vector<Call> calls() const;
    std::vector<Call> calls_to(const std::string& path) const;
    size_t count(const std::string& path) const { return calls_to(path).size(); }

  private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// A browser for the sign-in: asked to open the authorization address, it follows it to the
// consent answer and visits the loopback redirect there, on a thread of its own.
class FakeBrowser {
  public:
    FakeBrowser() = default;
    ~FakeBrowser();
    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;

    // What to give sign_in as the way to open the browser.
    std::function<void(const std::string&)> opener();
    // Visits an address now, on the calling thread.
    void visit(const std::string& url);
    // Waits for every visit started through opener().
    void wait();

    // Before the redirect, ask its server for /favicon.ico, as browsers do.
    bool ask_for_icon = false;
    // How often the redirect is visited (a reload visits it again).
    int redirect_visits = 1;
    // Changes the redirect address before it is visited (e.g. another state).
    std::function<std::string(const std::string&)> edit_redirect;

    struct Page {
        std::string url;
        int status = 0;
        std::string content_type;
        std::string body;
    };
    std::vector<std::string> opened() const;
    // Every page fetched, in order (the authorization answer, the icon, the redirect).
    std::vector<Page> pages() const;

  private:
    void record(Page p);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::vector<Page> m_pages;
    std::vector<std::thread> m_threads;
};

// Splits an application/x-www-form-urlencoded text ("+" is a space).
std::multimap<std::string, std::string> parse_form(const std::string& text);
// The first value of a parameter, or "".
std::string param(const std::multimap<std::string, std::string>& params, const std::string& name);

}  // namespace quorvel::testing
