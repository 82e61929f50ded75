#include "fake_google.h"

#include <httplib.h>

#include <regex>
#include <stdexcept>

#include "support/crypto.h"
#include "support/http.h"
#include "support/settings.h"
#include "support/url.h"

namespace quorvel::testing {

namespace {

// The scope sets below hold names without this root, so a full scope must pass through short_scope
// before it is looked up in them.
const std::string SCOPE_ROOT = "https://www.googleapis.com/auth/";
const std::set<std::string> KNOWN_SCOPES = {"calendar",
                                            "calendar.readonly",
                                            "calendar.events",
                                            "calendar.events.readonly",
                                            "calendar.calendarlist",
                                            "calendar.calendarlist.readonly",
                                            "openid",
                                            "email",
                                            "profile"};
// One of these is enough to read the calendar list. The calendar.events scopes are left out, so a
// token holding just those gets a 403 from calendar_list.
const std::set<std::string> LIST_SCOPES = {"calendar", "calendar.readonly", "calendar.calendarlist",
                                           "calendar.calendarlist.readonly"};
// One of these is enough to read events. The calendar.calendarlist scopes are left out, so a token
// for the list alone is refused by events_list.
const std::set<std::string> EVENT_SCOPES = {"calendar", "calendar.readonly", "calendar.events",
                                            "calendar.events.readonly"};

// Runs of spaces give no empty parts. For "a  b", i goes 0, 2, 3: "a" is taken, the empty piece at
// 2 is skipped by the j > i test, then "b" is taken.
std::vector<std::string> split_spaces(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        if (j == std::string::npos) j = s.size();
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Takes the root off when the scope begins with it and returns other text unchanged, so "openid"
// stays "openid" and the root plus "calendar.events" becomes "calendar.events".
std::string short_scope(const std::string& scope) {
    return scope.rfind(SCOPE_ROOT, 0) == 0 ? scope.substr(SCOPE_ROOT.size()) : scope;
}

// One match is enough; the granted scopes need not cover the whole wanted set. An empty grant
// gives false.
bool grants_any(const std::string& granted, const std::set<std::string>& wanted) {
    for (const auto& s : split_spaces(granted))
        if (wanted.count(short_scope(s))) return true;
    return false;
}

std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
    return support::form_encode(pairs);
}

void json_answer(httplib::Response& res, int status, const ordered_json& body) {
    res.status = status;
    res.set_content(body.dump(2), "application/json; charset=utf-8");
}

// Used by authorize when it makes no redirect: the browser stays on this page and the app's
// redirect address hears nothing, so the app can't learn of the refusal from a callback.
void error_page(httplib::Response& res, int status, const std::string& error,
                const std::string& detail) {
    res.status = status;
    res.set_content(
        "<!DOCTYPE html><html><head><title>Error " + std::to_string(status) + " (" + error +
            ")</title></head><body><p><b>Access blocked: authorization error</b></p><p>Error " +
            std::to_string(status) + ": " + error + "</p><p>" + detail + "</p></body></html>",
        "text/html; charset=utf-8");
}

void oauth_error(httplib::Response& res, int status, const std::string& error,
                 const std::string& description) {
    json_answer(res, status, {{"error", error}, {"error_description", description}});
}

// The Calendar API's error body.
void api_error(httplib::Response& res, int status, const std::string& message,
               const std::string& reason, const std::string& short_message,
               const std::string& api_status) {
    // The short message goes into the inner entry, the long one beside the code in the outer
    // object.
    ordered_json err = {{"message", short_message}, {"domain", "global"}, {"reason", reason}};
    // A 401 alone names the header at fault and carries a WWW-Authenticate challenge; other
    // statuses leave these out.
    if (status == 401) {
        err["location"] = "Authorization";
        err["locationType"] = "header";
        res.set_header("WWW-Authenticate",
                       "Bearer realm=\"https://accounts.google.com/\", error=\"invalid_token\"");
    }
    // The errors list is built with ordered_json::array so that one entry stays an array of one
    // object, whatever nested braces would otherwise be taken for.
    ordered_json body = {
        {"error",
         {{"code", status}, {"message", message}, {"errors", ordered_json::array({err})}}}};
    // Callers pass an empty api_status to leave the field out altogether, as the 404 and the 400
    // answers of the calendar handlers do.
    if (!api_status.empty()) body["error"]["status"] = api_status;
    json_answer(res, status, body);
}

// Accepts plain http on a loopback host with whatever port, since the app may listen on a port
// picked at run time. A uri that can't be parsed, or one with https, is refused.
bool is_loopback_redirect(const std::string& uri) {
    auto u = support::parse_url(uri);
    if (!u || u->scheme != "http") return false;
    return u->host == "127.0.0.1" || u->host == "::1" || u->host == "localhost";
}

// Matched against the whole value, so the seconds and the zone are both required:
// "2024-05-01T00:00:00Z" passes, "2024-05-01" and "2024-05-01T00:00:00" don't.
const std::regex RFC3339(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2}))");

// Orders the roles so that "at least this role" is a number comparison. An unknown role gives -1,
// which calendar_list uses both to refuse a bad minAccessRole and to drop items with such a role.
int role_rank(const std::string& role) {
    if (role == "freeBusyReader") return 0;
    if (role == "reader") return 1;
    if (role == "writer") return 2;
    if (role == "owner") return 3;
    return -1;
}

}  // namespace

// Splits on "&" and then on the first "=", keeping repeated keys. A key without "=" gets an empty
// value, and empty pieces such as the middle of "a=1&&b=2" are skipped.
std::multimap<std::string, std::string> parse_form(const std::string& text) {
    std::multimap<std::string, std::string> out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find('&', i);
        if (j == std::string::npos) j = text.size();
        std::string pair = text.substr(i, j - i);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string k = pair.substr(0, eq),
                        v = eq == std::string::npos ? "" : pair.substr(eq + 1);
            // Plus signs become spaces before the percent decoding. In the other order a "%2B"
            // would be decoded to "+" and then lost as a space: "x+y%2B" must give "x y+".
            for (auto* s : {&k, &v})
                for (auto& c : *s)
                    if (c == '+') c = ' ';
            out.emplace(support::percent_decode(k), support::percent_decode(v));
        }
        i = j + 1;
    }
    return out;
}

// A missing parameter and an empty one both give "", and the handlers treat the two alike.
std::string param(const std::multimap<std::string, std::string>& params, const std::string& name) {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

struct FakeGoogle::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Guards the fields below it. Handlers and the public methods lock it themselves, while fresh,
    // bearer, token_answer and issue expect the caller to hold it already; it isn't recursive, so
    // locking again inside them would deadlock. It is mutable so that const readers can lock it.
    mutable std::mutex mu;
    std::vector<std::string> accounts;
    std::map<std::string, std::vector<ordered_json>> calendars;  // by account
    std::map<std::string, std::vector<ordered_json>> events;     // by calendar id
    // Empty means the first account added signs in.
    std::string chosen;
    bool refuse = false;
    // Keys that token_answer takes out of its body, to let a test see how the app copes with a
    // token answer lacking them.
    std::set<std::string> omit;
    // An answer that replaces the handler's for a path; `times` counts how many calls it still has
    // to serve.
    struct Scripted {
        int status;
        std::string body;
        int times;
    };
    std::map<std::string, Scripted> scripted;
    std::map<std::string, std::chrono::milliseconds> delays;

    // What authorize was asked for, kept so that token can compare it. A spent code stays in the
    // map with `used` set, so a second use is answered differently from a code that was never
    // issued.
    struct Code {
        std::string account, redirect_uri, challenge, method, scope;
        bool used = false;
    };
    std::map<std::string, Code> codes;
    // `refresh_token` ties the access token to its grant, and revoke finds the tokens to end
    // through it. A dead token stays in the map with `live` false.
    struct Access {
        std::string account, scope, refresh_token;
        bool live = true;
    };
    std::map<std::string, Access> access;
    // One entry per grant. Its scope is copied to each access token obtained by a refresh.
    struct Refresh {
        std::string account, scope;
        bool revoked = false;
    };
    std::map<std::string, Refresh> refresh;
    int serial = 0;
    std::vector<Call> calls;

    // The counter is shared by codes and tokens, so a value is unique within this server and shows
    // the order of issue: after six others, the prefix "4/0AfakeCode-" gives "4/0AfakeCode-7-" and
    // then the random hex.
    std::string fresh(const std::string& prefix) {
        return prefix + std::to_string(++serial) + "-" + support::uuid4_hex();
    }

    // One scope from LIST_SCOPES and one from EVENT_SCOPES, so a token made with it can call both
    // calendar handlers.
    std::string default_scope() const {
        return SCOPE_ROOT + "calendar.calendarlist.readonly " + SCOPE_ROOT +
               "calendar.events.readonly";
    }

    // Records the call; answers it from the script when one is due. Returns true when answered.
    bool prologue(const httplib::Request& req, httplib::Response& res) {
        Call c;
        c.method = req.method;
        c.path = req.path;
        c.target = req.target;
        c.authorization = req.get_header_value("Authorization");
        c.content_type = req.get_header_value("Content-Type");
        c.body = req.body;
        size_t q = req.target.find('?');
        // Query and form body end up in one multimap; a name present in both keeps both values.
        if (q != std::string::npos) c.params = parse_form(req.target.substr(q + 1));
        if (c.content_type.rfind("application/x-www-form-urlencoded", 0) == 0)
            for (auto& kv : parse_form(req.body)) c.params.insert(kv);
        std::chrono::milliseconds wait{0};
        std::optional<Scripted> answer;
        {
            // The call is stored before any delay or answer, so a test can already see a request
            // that is still waiting. Delay and script are copied out under the lock, because the
            // script entry may be erased and the sleep must not hold the lock.
            std::lock_guard lock(mu);
            calls.push_back(c);
            if (auto d = delays.find(req.path); d != delays.end()) wait = d->second;
            if (auto s = scripted.find(req.path); s != scripted.end()) {
                answer = s->second;
                // With times 2, the first call leaves 1 and the second erases the entry, so the
                // third reaches the handler. A count of 0 or less still answers once, as the
                // answer is taken before the count is tested.
                if (--s->second.times <= 0) scripted.erase(s);
            }
        }
        // Sleeps with the lock released, so other requests and the test's own calls go on
        // meanwhile. A scripted answer is delayed too.
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
        // A scripted answer keeps the handler from running, so its effects don't happen: a
        // scripted reply to /token, for instance, leaves the code unused.
        if (!answer) return false;
        res.status = answer->status;
        res.set_content(answer->body, "application/json; charset=utf-8");
        return true;
    }

    // The account of a bearer token with one of the wanted scopes, or an error answer.
    std::optional<std::string> bearer(const httplib::Request& req, httplib::Response& res,
                                      const std::set<std::string>& scopes) {
        // Caller holds mu. The checks run from missing, to unknown or no longer live, to too
        // narrow a scope: the first two give 401, the last 403. On failure `res` is already filled
        // in, so the handler just returns.
        std::string auth = req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) != 0) {
            api_error(res, 401,
                      "Request is missing required authentication credential. Expected OAuth 2 "
                      "access token, "
                      "login cookie or other valid authentication credential. See "
                      "https://developers.google.com/identity/sign-in/web/devconsole-project.",
                      "required", "Login Required.", "UNAUTHENTICATED");
            return std::nullopt;
        }
        // Skips the 7 characters of "Bearer ".
        auto it = access.find(auth.substr(7));
        if (it == access.end() || !it->second.live) {
            api_error(res, 401,
                      "Request had invalid authentication credentials. Expected OAuth 2 access "
                      "token, login "
                      "cookie or other valid authentication credential. See "
                      "https://developers.google.com/identity/sign-in/web/devconsole-project.",
                      "authError", "Invalid Credentials", "UNAUTHENTICATED");
            return std::nullopt;
        }
        if (!grants_any(it->second.scope, scopes)) {
            api_error(res, 403, "Request had insufficient authentication scopes.",
                      "insufficientPermissions", "Insufficient Permission", "PERMISSION_DENIED");
            return std::nullopt;
        }
        return it->second.account;
    }

    ordered_json token_answer(const std::string& access_token, const std::string& refresh_token,
                              const std::string& scope) const {
        ordered_json body = ordered_json::object();
        body["access_token"] = access_token;
        // Nothing here counts this time down: a token stays live until expire_access_tokens or a
        // revoke clears its flag.
        body["expires_in"] = 3599;
        // A refresh passes an empty refresh token, which leaves the key out, so the client has to
        // keep the one it has.
        if (!refresh_token.empty()) body["refresh_token"] = refresh_token;
        body["scope"] = scope;
        body["token_type"] = "Bearer";
        // Runs last, so that every key set above can be left out; a key that isn't there is
        // ignored.
        for (const auto& k : omit) body.erase(k);
        return body;
    }

    // Starts a new grant: both tokens are stored, with the access entry pointing at the refresh
    // token. Caller holds mu.
    std::pair<std::string, std::string> issue(const std::string& account,
                                              const std::string& scope) {
        std::string a = fresh("ya29.fake-access-"), r = fresh("1//fake-refresh-");
        access[a] = {account, scope, r, true};
        refresh[r] = {account, scope, false};
        return {a, r};
    }

    // Stands for the consent page without showing one: a valid request is answered at once with a
    // redirect that carries either a code or a refusal. Client and redirect uri are checked first,
    // since a redirect must not be sent to an address that hasn't been accepted.
    void authorize(const httplib::Request& req, httplib::Response& res) {
        auto p = req.params;
        std::lock_guard lock(mu);
        if (param(p, "client_id") != CLIENT_ID)
            return error_page(res, 401, "invalid_client", "The OAuth client was not found.");
        std::string redirect_uri = param(p, "redirect_uri");
        if (!is_loopback_redirect(redirect_uri))
            return error_page(res, 400, "redirect_uri_mismatch",
                              "You can't sign in to this app because it doesn't comply with "
                              "Google's OAuth 2.0 policy.");
        if (param(p, "response_type") != "code")
            return error_page(res, 400, "unsupported_response_type", "Invalid response_type.");
        std::string scope = param(p, "scope");
        if (scope.empty())
            return error_page(res, 400, "invalid_request", "Missing required parameter: scope");
        // One scope that is not known refuses the whole request, and the page names it.
        for (const auto& s : split_spaces(scope))
            if (s.rfind(SCOPE_ROOT, 0) != 0 || !KNOWN_SCOPES.count(short_scope(s)))
                return error_page(res, 400, "invalid_scope",
                                  "Some requested scopes were invalid. {invalid=[" + s + "]}");
        std::string challenge = param(p, "code_challenge");
        std::string method = param(p, "code_challenge_method");
        // Without a challenge the code is stored with an empty one, and token then asks for no
        // verifier. A challenge without a method counts as "plain".
        if (!challenge.empty()) {
            if (method.empty()) method = "plain";
            if (method != "S256" && method != "plain")
                return error_page(res, 400, "invalid_request", "Invalid code_challenge_method.");
            // An S256 challenge is exactly 43 characters, 32 hash bytes in base64url without
            // padding; a plain one may be up to 128.
            if (challenge.size() < 43 || challenge.size() > 128)
                return error_page(res, 400, "invalid_request", "Invalid code_challenge.");
        }
        std::string state = param(p, "state");
        std::vector<std::pair<std::string, std::string>> q;
        // A refusal still goes to the app's redirect uri, with the state, so the app can match it
        // to its own request. No code is stored.
        if (refuse) {
            q.emplace_back("error", "access_denied");
            if (!state.empty()) q.emplace_back("state", state);
        } else {
            // A chosen account wins even if it was never added; the first added one is the
            // default. Both empty means there is nobody to sign in.
            std::string account = chosen.empty() && !accounts.empty() ? accounts.front() : chosen;
            if (account.empty())
                return error_page(res, 400, "invalid_request", "No account to sign in with.");
            std::string code = fresh("4/0AfakeCode-");
            codes[code] = {account, redirect_uri, challenge, method, scope, false};
            if (!state.empty()) q.emplace_back("state", state);
            q.emplace_back("code", code);
            q.emplace_back("scope", scope);
            q.emplace_back("authuser", "0");
            std::string domain = account.substr(account.find('@') + 1);
            if (domain != "gmail.com") q.emplace_back("hd", domain);
            q.emplace_back("prompt", "consent");
        }
        res.status = 302;
        res.set_header("Location", redirect_uri + "?" + form_query(q));
    }

    // Serves both grant types. Both must pass the client id and secret checks before a code or
    // refresh token is looked at, so a wrong secret never uses up a code.
    void token(const httplib::Request& req, httplib::Response& res) {
        auto p = parse_form(req.body);
        std::lock_guard lock(mu);
        std::string grant_type = param(p, "grant_type");
        if (grant_type != "authorization_code" && grant_type != "refresh_token")
            return oauth_error(res, 400, "unsupported_grant_type",
                               "Invalid grant_type: " + grant_type);
        if (param(p, "client_id") != CLIENT_ID)
            return oauth_error(res, 401, "invalid_client", "The OAuth client was not found.");
        if (param(p, "client_secret") != CLIENT_SECRET)
            return oauth_error(res, 401, "invalid_client", "Unauthorized");
        if (grant_type == "refresh_token") {
            auto it = refresh.find(param(p, "refresh_token"));
            if (it == refresh.end() || it->second.revoked)
                return oauth_error(res, 400, "invalid_grant", "Token has been expired or revoked.");
            // The new access token joins the existing grant, so revoking the refresh token ends it
            // as well. Earlier access tokens of the grant stay live.
            std::string a = fresh("ya29.fake-access-");
            access[a] = {it->second.account, it->second.scope, it->first, true};
            return json_answer(res, 200, token_answer(a, "", it->second.scope));
        }
        std::string code = param(p, "code");
        if (code.empty())
            return oauth_error(res, 400, "invalid_request", "Missing required parameter: code");
        auto it = codes.find(code);
        if (it == codes.end())
            return oauth_error(res, 400, "invalid_grant", "Malformed auth code.");
        if (it->second.used) return oauth_error(res, 400, "invalid_grant", "Bad Request");
        if (param(p, "redirect_uri") != it->second.redirect_uri)
            return oauth_error(res, 400, "redirect_uri_mismatch", "Bad Request");
        if (!it->second.challenge.empty()) {
            std::string verifier = param(p, "code_verifier");
            if (verifier.empty())
                return oauth_error(res, 400, "invalid_grant", "Missing code verifier.");
            // For S256 the hash of the verifier must equal the stored challenge; for plain the
            // verifier itself must.
            std::string expected = it->second.method == "S256"
                                       ? support::base64url(support::sha256(verifier))
                                       : verifier;
            if (expected != it->second.challenge)
                return oauth_error(res, 400, "invalid_grant", "Invalid code verifier.");
        }
        // Set after all the checks have passed, so a request with a wrong redirect uri or verifier
        // leaves the code usable.
        it->second.used = true;
        auto [a, r] = issue(it->second.account, it->second.scope);
        json_answer(res, 200, token_answer(a, r, it->second.scope));
    }

    void revoke(const httplib::Request& req, httplib::Response& res) {
        auto p = parse_form(req.body);
        std::string token = param(p, "token");
        // The token may come in the form body or in the query; the body is looked at first.
        if (token.empty()) token = req.get_param_value("token");
        std::lock_guard lock(mu);
        std::string grant;
        // Both lookups lead to the refresh token that names the grant. An access token that is no
        // longer live finds none and gets the error, even if its refresh token is still good.
        if (auto a = access.find(token); a != access.end() && a->second.live)
            grant = a->second.refresh_token;
        if (auto r = refresh.find(token); r != refresh.end() && !r->second.revoked) grant = token;
        if (grant.empty())
            return oauth_error(res, 400, "invalid_token", "Token expired or revoked");
        // Revoking either token of a grant ends the whole grant.
        refresh[grant].revoked = true;
        for (auto& [tok, a] : access)
            if (a.refresh_token == grant) a.live = false;
        res.status = 200;
        res.set_content("{}", "application/json; charset=utf-8");
    }

    void calendar_list(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu);
        auto account = bearer(req, res, LIST_SCOPES);
        if (!account) return;
        // The default of 0 lets through every known role. With minAccessRole=writer the minimum is
        // 2, so "writer" and "owner" items stay and "reader" ones go.
        int min_rank = 0;
        if (req.has_param("minAccessRole")) {
            min_rank = role_rank(req.get_param_value("minAccessRole"));
            if (min_rank < 0)
                return api_error(res, 400, "Invalid value for: minAccessRole", "invalidParameter",
                                 "Invalid value for: minAccessRole", "");
        }
        size_t max_results = 100;
        if (req.has_param("maxResults"))
            max_results = std::min(250, std::max(1, std::stoi(req.get_param_value("maxResults"))));
        ordered_json items = ordered_json::array();
        // An account without calendars gets an empty list, not an error.
        for (const auto& item : calendars[*account])
            if (role_rank(item.value("accessRole", "owner")) >= min_rank) items.push_back(item);
        ordered_json body = {{"kind", "calendar#calendarList"}, {"etag", "\"p32ofplf5q6gf20g\""}};
        // A list that was cut carries a page token, a whole one a sync token, never both. Exactly
        // max_results items count as whole.
        if (items.size() > max_results) {
            items.erase(items.begin() + static_cast<long>(max_results), items.end());
            body["nextPageToken"] = "fake-page-2";
        } else {
            body["nextSyncToken"] = "CKCbrKvpn_8CEhdhbm5AZXhhbXBsZS5jb20=";
        }
        body["items"] = items;
        json_answer(res, 200, body);
    }

    void events_list(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu);
        auto account = bearer(req, res, EVENT_SCOPES);
        if (!account) return;
        // The id from the target as sent: the path's own decoding would turn %2F into "/".
        std::string raw = req.target.substr(0, req.target.find('?'));
        const std::string head = "/calendar/v3/calendars/", tail = "/events";
        std::string calendar_id = support::percent_decode(
            raw.substr(head.size(), raw.size() - head.size() - tail.size()));
        // Points into the account's vector, which can't change while mu is held. The calendar must
        // be in this account's list: events set for an id the account doesn't have still give 404.
        const ordered_json* calendar = nullptr;
        for (const auto& item : calendars[*account])
            if (item.value("id", "") == calendar_id) calendar = &item;
        if (!calendar) return api_error(res, 404, "Not Found", "notFound", "Not Found", "");
        if (req.get_param_value("orderBy") == "startTime" &&
            req.get_param_value("singleEvents") != "true")
            return api_error(
                res, 400, "The requested ordering is not available for the particular query.",
                "badRequest", "The requested ordering is not available for the particular query.",
                "");
        // The bounds are checked for their form; the events themselves come back as set_events
        // stored them, in the same order.
        for (const char* key : {"timeMin", "timeMax"})
            if (req.has_param(key) && !std::regex_match(req.get_param_value(key), RFC3339))
                return api_error(res, 400, "Bad Request", "badRequest", "Bad Request", "");
        size_t max_results = 250;
        if (req.has_param("maxResults"))
            max_results = std::min(2500, std::max(1, std::stoi(req.get_param_value("maxResults"))));
        ordered_json items = ordered_json::array();
        for (const auto& e : events[calendar_id]) items.push_back(e);
        ordered_json body = {{"kind", "calendar#events"},
                             {"etag", "\"p33c9ra5q6gf20g\""},
                             {"summary", calendar->value("summary", calendar_id)},
                             {"description", ""},
                             {"updated", "2024-05-01T08:00:00.000Z"},
                             {"timeZone", calendar->value("timeZone", "Europe/Berlin")},
                             {"accessRole", calendar->value("accessRole", "owner")},
                             {"defaultReminders", ordered_json::array()}};
        if (items.size() > max_results) {
            items.erase(items.begin() + static_cast<long>(max_results), items.end());
            body["nextPageToken"] = "fake-page-2";
        } else {
            body["nextSyncToken"] = "CPDAlvWDx_8CEPDAlvWDx_8CGAU=";
        }
        body["items"] = items;
        json_answer(res, 200, body);
    }
};

FakeGoogle::FakeGoogle() : m(std::make_unique<Impl>()) {
    auto& s = m->server;
    // Wraps a handler so that prologue sees each call first. The wrappers hold `this`, so the
    // object must stay where it is while the server runs.
    auto route = [this](void (Impl::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            if (!m->prologue(req, res)) (m.get()->*handler)(req, res);
        };
    };
    s.Get("/o/oauth2/v2/auth", route(&Impl::authorize));
    s.Post("/token", route(&Impl::token));
    s.Post("/revoke", route(&Impl::revoke));
    s.Get("/calendar/v3/users/me/calendarList", route(&Impl::calendar_list));
    // The pattern accepts slashes in the id, because it is matched after the path has been
    // decoded; events_list then takes the id from the undecoded target.
    s.Get(R"(/calendar/v3/calendars/.+/events)", route(&Impl::events_list));
    m->port = s.bind_to_any_port("127.0.0.1");
    if (m->port <= 0) throw std::runtime_error("FakeGoogle: cannot listen on 127.0.0.1");
    // The port is bound before the thread starts, so base() can be relied on afterwards. The
    // constructor then waits until the server runs, so a test's first request finds it listening.
    m->thread = std::thread([this] { m->server.listen_after_bind(); });
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() makes listen_after_bind return, which lets the join finish. The join has to come before
// the Impl is destroyed, as the thread uses its server.
FakeGoogle::~FakeGoogle() {
    m->server.stop();
    m->thread.join();
}

std::string FakeGoogle::base() const {
    return "http://127.0.0.1:" + std::to_string(m->port);
}

// Writes into the settings object itself; the earlier values are not kept or put back.
void FakeGoogle::use_in_settings(const std::string& allowed_domain) const {
    auto& s = support::mutable_settings();
    s.client_id = CLIENT_ID;
    s.client_secret = CLIENT_SECRET;
    s.allowed_domain = allowed_domain;
    s.auth_endpoint = auth_endpoint();
    s.token_endpoint = token_endpoint();
    s.revoke_endpoint = revoke_endpoint();
    s.calendar_api_base = calendar_api_base();
}

// The same seven values as use_in_settings, as text for an app that reads its settings itself. A
// new endpoint has to be added to both.
std::string FakeGoogle::settings_json(const std::string& allowed_domain) const {
    ordered_json doc = {{"client_id", CLIENT_ID},
                        {"client_secret", CLIENT_SECRET},
                        {"allowed_domain", allowed_domain},
                        {"auth_endpoint", auth_endpoint()},
                        {"token_endpoint", token_endpoint()},
                        {"revoke_endpoint", revoke_endpoint()},
                        {"calendar_api_base", calendar_api_base()}};
    return doc.dump(2);
}

void FakeGoogle::add_account(const std::string& address) {
    {
        // The lock ends before add_calendar, which takes the same mutex. The account also gets a
        // primary calendar whose id is its address, so set_events(address, ...) works straight
        // away.
        std::lock_guard lock(m->mu);
        m->accounts.push_back(address);
    }
    add_calendar(address, {{"id", address},
                           {"summary", address},
                           {"timeZone", "Europe/Berlin"},
                           {"colorId", "14"},
                           {"backgroundColor", "#9fe1e7"},
                           {"foregroundColor", "#000000"},
                           {"selected", true},
                           {"accessRole", "owner"},
                           {"defaultReminders", ordered_json::array()},
                           {"primary", true}});
}

// The item's own fields replace the defaults for kind and etag, and a missing accessRole becomes
// "owner". Adding the same id twice keeps both entries.
void FakeGoogle::add_calendar(const std::string& address, ordered_json item) {
    ordered_json full = {{"kind", "calendar#calendarListEntry"}, {"etag", "\"1714550400000000\""}};
    for (auto& [k, v] : item.items()) full[k] = v;
    if (!full.contains("accessRole")) full["accessRole"] = "owner";
    std::lock_guard lock(m->mu);
    m->calendars[address].push_back(std::move(full));
}

// Replaces the calendar's earlier events. The calendar itself has to be added separately before a
// client can read them.
void FakeGoogle::set_events(const std::string& calendar_id, std::vector<ordered_json> items) {
    std::lock_guard lock(m->mu);
    m->events[calendar_id] = std::move(items);
}

void FakeGoogle::choose_account(const std::string& address) {
    std::lock_guard lock(m->mu);
    m->chosen = address;
}

void FakeGoogle::refuse_consent(bool refuse) {
    std::lock_guard lock(m->mu);
    m->refuse = refuse;
}

void FakeGoogle::omit_from_token_answers(std::set<std::string> keys) {
    std::lock_guard lock(m->mu);
    m->omit = std::move(keys);
}

// `path` is the request path without its query. A second call for the same path replaces a script
// that still has answers left.
void FakeGoogle::answer_next(const std::string& path, int status, std::string body, int times) {
    std::lock_guard lock(m->mu);
    m->scripted[path] = {status, std::move(body), times};
}

// Stays in force for later calls to the path until it is set again; zero turns it off.
void FakeGoogle::delay(const std::string& path, std::chrono::milliseconds wait) {
    std::lock_guard lock(m->mu);
    m->delays[path] = wait;
}

// Gives a test a signed-in state without the browser round trip. The tokens are stored just as
// token would store them, so they work with the handlers at once.
FakeGoogle::Grant FakeGoogle::grant(const std::string& address) {
    std::lock_guard lock(m->mu);
    auto [a, r] = m->issue(address, m->default_scope());
    return {a, r};
}

// Refresh tokens are left alone, so a client gets a 401 and can then obtain a new access token.
void FakeGoogle::expire_access_tokens() {
    std::lock_guard lock(m->mu);
    for (auto& [tok, a] : m->access) a.live = false;
}

// An access token also counts as revoked after expire_access_tokens, since both clear the same
// flag. A token this server never issued gives false.
bool FakeGoogle::is_revoked(const std::string& token) const {
    std::lock_guard lock(m->mu);
    if (auto r = m->refresh.find(token); r != m->refresh.end()) return r->second.revoked;
    if (auto a = m->access.find(token); a != m->access.end()) return !a->second.live;
    return false;
}

// Returns a copy, so the test can look through it while further requests come in.
std::vector<FakeGoogle::Call> FakeGoogle::calls() const {
    std::lock_guard lock(m->mu);
    return m->calls;
}

std::vector<FakeGoogle::Call> FakeGoogle::calls_to(const std::string& path) const {
    std::vector<Call> out;
    // calls() takes the lock and hands over a copy, so no lock is needed, or allowed around it, in
    // this method.
    for (auto& c : calls())
        if (c.path == path) out.push_back(c);
    return out;
}

// ---- FakeBrowser ----

FakeBrowser::~FakeBrowser() {
    // The visiting threads use this object, so it must not go before they have ended.
    wait();
}

// The returned function comes back at once and the visit runs on its own thread, so the caller is
// free to serve the redirect. It holds `this`, so it must not be called after the browser is gone.
std::function<void(const std::string&)> FakeBrowser::opener() {
    return [this](const std::string& url) {
        std::lock_guard lock(m_mutex);
        m_opened.push_back(url);
        m_threads.emplace_back([this, url] {
            try {
                visit(url);
            } catch (const std::exception&) {
                // A browser that fails shows an error page; the sign-in then times out.
            }
        });
    };
}

void FakeBrowser::wait() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        // The threads are taken out under the lock and joined without it: a visit needs m_mutex in
        // record, so joining with it held would deadlock. A second wait finds an empty list.
        threads.swap(m_threads);
    }
    for (auto& t : threads) t.join();
}

void FakeBrowser::record(Page p) {
    std::lock_guard lock(m_mutex);
    m_pages.push_back(std::move(p));
}

void FakeBrowser::visit(const std::string& url) {
    // Fetches one url and records the page whatever its status. Redirects are not followed by the
    // client, since visit has to see the Location and may change it first.
    auto get = [this](const std::string& u, bool follow) {
        support::HttpRequest req;
        req.url = u;
        req.follow_redirects = follow;
        req.raise_for_status = false;
        req.timeout = std::chrono::seconds(10);
        auto resp = support::http_request(req);
        record({u, resp.status, resp.header("content-type").value_or(""), resp.body});
        return resp;
    };
    auto resp = get(url, false);
    auto location = resp.header("location");
    // Without a redirect the visit ends at the recorded page, as with authorize's error pages.
    if (resp.status != 302 || !location) return;
    // edit_redirect, ask_for_icon and redirect_visits are read on the visiting thread without the
    // lock, so set them before the url is opened.
    std::string redirect = edit_redirect ? edit_redirect(*location) : *location;
    if (ask_for_icon) {
        auto u = support::parse_url(redirect);
        if (u)
            get(u->scheme + "://" + u->host + (u->port ? ":" + std::to_string(*u->port) : "") +
                    "/favicon.ico",
                false);
    }
    // More than one visit is like a reload, which sends the same code again; zero is a browser
    // that never comes back to the app.
    for (int i = 0; i < redirect_visits; ++i) get(redirect, false);
}

std::vector<std::string> FakeBrowser::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

std::vector<FakeBrowser::Page> FakeBrowser::pages() const {
    std::lock_guard lock(m_mutex);
    return m_pages;
}

}  // namespace quorvel::testing
