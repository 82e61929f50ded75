#include "google_auth/token_store.h"

#include <mutex>

#include "google_auth/oauth.h"
#include "support/clock.h"
#include "support/file_lock.h"
#include "support/http.h"
#include "support/paths.h"
#include "support/shared_file.h"
#include "support/url.h"

namespace quorvel::google_auth {

namespace {

constexpr auto TIMEOUT = std::chrono::seconds(30);
constexpr auto REVOKE_TIMEOUT = std::chrono::seconds(10);

// Every read-change-write of the store holds this lock, so the sign-in, refresh and sign-out
// workers never write each other's changes away. It is never held over a network request.
std::recursive_mutex& store_lock() {
    static std::recursive_mutex lock;
    return lock;
}

// The same, against the other processes (the app, `quorvel bar`, other verbs) as well.
class StoreLock {
  public:
    StoreLock() : m_threads(store_lock()), m_processes(lock_path()) {}

  private:
    static std::filesystem::path lock_path() {
        support::ensure_app_support_dir();
        return support::FileLock::beside(token_file());
    }
    std::lock_guard<std::recursive_mutex> m_threads;
    support::FileLock m_processes;
};

[[noreturn]] void unreadable(const std::string& reason) {
    throw support::UnreadableFile("the token store", token_file(), reason);
}

std::string text_of(const ordered_json& item, const char* key) {
    auto it = item.find(key);
    return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::filesystem::path token_file() {
    return support::app_support_dir() / "google_tokens.json";
}

TokenStore load_tokens() {
    // Saves replace the file in one rename, so a read without the lock sees one whole store.
    TokenStore store;
    support::FileRead file = support::read_regular_file(token_file());
    if (!file.exists) return store;
    if (!file.problem.empty()) unreadable(file.problem);
    std::string problem;
    auto doc = support::parse_json(file.content, problem);
    if (doc.is_discarded()) unreadable(problem);
    if (!doc.is_object()) unreadable("not a JSON object");
    for (auto& [account, value] : doc.items()) {
        if (!value.is_object()) unreadable("the entry of an account is not a JSON object");
        store[account] = TokenEntry(value);
    }
    return store;
}

void save_tokens(const TokenStore& store) {
    StoreLock lock;
    // Nothing is saved over a store that cannot be read: this raises for one.
    load_tokens();
    ordered_json doc = ordered_json::object();
    for (const auto& [account, entry] : store) doc[account] = entry.json();
    support::remove_stale_temporaries(token_file());
    support::atomic_replace(token_file(), support::dump_json(doc));
}

std::vector<std::string> accounts() {
    std::vector<std::string> out;
    for (const auto& [account, entry] : load_tokens()) out.push_back(account);
    return out;
}

void store_account(const std::string& account, const TokenEntry& entry) {
    StoreLock lock;
    TokenStore store = load_tokens();
    auto it = store.find(account);
    if (it != store.end() && it->second == entry) return;
    store[account] = entry;
    save_tokens(store);
}

namespace {
bool is_invalid_grant(const std::string& body) {
    auto doc = support::parse_json(body);
    if (!doc.is_object()) return false;
    auto error = doc.find("error");
    return error != doc.end() && error->is_string() && *error == "invalid_grant";
}
}  // namespace

std::string access_token(const std::string& account) {
    TokenEntry entry;
    {
        TokenStore store = load_tokens();
        auto it = store.find(account);
        if (it == store.end() || it->second.empty())
            throw SignInError(account + " is not signed in.");
        entry = it->second;
    }
    if (entry.expires_at() > support::now_seconds()) return entry.access_token();
    const std::string refresh_token = entry.refresh_token();
    if (refresh_token.empty()) throw SignInError(account + " needs to sign in again.");

    auto resp = post_form(token_endpoint(),
                          {{"client_id", client_id()},
                           {"client_secret", client_secret()},
                           {"refresh_token", refresh_token},
                           {"grant_type", "refresh_token"}},
                          TIMEOUT);
    if (resp.status != 200) {
        // Only Google's word that the grant is gone (expired, revoked) asks for a new sign-in.
        if (is_invalid_grant(resp.body))
            throw SignInError(account + " needs to sign in again (Google returned " +
                              std::to_string(resp.status) + ").");
        throw TokenServerError("The sign-in server could not be reached (HTTP " +
                               std::to_string(resp.status) + ").");
    }
    entry.take_answer(resp.body, support::now_seconds(), false);

    // The store may have changed during the request: write the new token into the entry as it
    // is now, and only when it is still the grant just refreshed. An account signed out or
    // signed in again meanwhile keeps what that did.
    StoreLock lock;
    TokenStore store = load_tokens();
    auto it = store.find(account);
    if (it != store.end() && it->second.refresh_token() == refresh_token) {
        it->second.set_access_token(entry.access_token());
        it->second.set_expires_at(entry.expires_at());
        save_tokens(store);
    }
    return entry.access_token();
}

void sign_out(const std::string& account) {
    std::string refresh_token;
    {
        // Forgotten before the revocation is asked for, so a slow or failing revocation
        // never keeps the account, and a refresh finishing meanwhile cannot bring it back.
        StoreLock lock;
        TokenStore store = load_tokens();
        auto it = store.find(account);
        if (it == store.end()) return;
        refresh_token = it->second.refresh_token();
        store.erase(it);
        save_tokens(store);
    }
    if (refresh_token.empty()) return;
    try {
        post_form(revoke_endpoint(), {{"token", refresh_token}}, REVOKE_TIMEOUT);
    } catch (const std::exception&) {
        // No network, a time-out: the account is gone all the same.
    }
}

CalendarListAnswer read_calendar_list(const std::string& access_token) {
    support::HttpRequest req;
    req.url = calendar_list_url() + "?" +
              support::form_encode({{"minAccessRole", "reader"}, {"maxResults", "250"}});
    req.headers = {{"Authorization", "Bearer " + access_token}};
    req.timeout = TIMEOUT;
    req.raise_for_status = false;
    req.max_body = MAX_ANSWER_BYTES;
    auto resp = support::http_request(req);
    CalendarListAnswer answer;
    answer.status = resp.status;
    if (resp.status != 200) return answer;
    auto doc = ordered_json::parse(resp.body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw support::JSONError("the calendar list is not a JSON object");
    auto items = doc.find("items");
    if (items != doc.end() && items->is_array()) answer.items = std::move(*items);
    return answer;
}

std::vector<AccountCalendar> calendars_for(const std::string& account) {
    auto answer = read_calendar_list(access_token(account));
    if (answer.status != 200)
        throw SignInError("Could not read the calendar list (" + std::to_string(answer.status) +
                          ").");
    std::vector<AccountCalendar> out;
    for (const auto& item : answer.items) {
        if (!item.is_object()) continue;
        AccountCalendar cal;
        cal.id = text_of(item, "id");
        cal.summary = text_of(item, "summaryOverride");
        if (cal.summary.empty()) cal.summary = text_of(item, "summary");
        auto primary = item.find("primary");
        cal.primary = primary != item.end() && primary->is_boolean() && primary->get<bool>();
        out.push_back(std::move(cal));
    }
    return out;
}

}  // namespace quorvel::google_auth
