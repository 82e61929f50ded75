#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/ordered_map.hpp>

#include "google_auth/token_entry.h"

namespace quorvel::google_auth {

// The signed-in accounts, by address as the sign-in returned it, in the order they were first
// added.
using TokenStore = nlohmann::ordered_map<std::string, TokenEntry>;

// One calendar that an account can read.
struct AccountCalendar {
    std::string id;       // "" when the API gave none
    std::string summary;  // summaryOverride when not empty, else summary, else ""
    bool primary = false;
};

// google_tokens.json beside the calendar list; owner-only from the moment it exists.
std::filesystem::path token_file();

// The whole store; empty when the file is missing. A store that is there but cannot be read
// (not a regular file, over the size ceiling, not JSON, not an object of objects) raises
// support::UnreadableFile and is left as it is: nothing is saved over it.
TokenStore load_tokens();
// Writes the whole store atomically (a new owner-only file renamed over the old one) under
// the store's file lock, which every read-change-write of every process holds.
void save_tokens(const TokenStore& store);

// The signed-in accounts' addresses, in the store's order.
std::vector<std::string> accounts();

// An access token for the account that is valid now, refreshed through the token endpoint
// when it has aged out. Raises SignInError when the account must sign in again (no refresh
// token, or Google calls the grant invalid), TokenServerError for any other refusal of the
// refresh (the entry is kept and the next call tries again); network failures and malformed
// answers pass.
std::string access_token(const std::string& account);

// Forgets the account and asks Google to revoke its grant (any failure of that is ignored).
// An account that is not in the store changes nothing and writes nothing.
void sign_out(const std::string& account);

// The account's readable calendars, the API's first page, in its order. Raises SignInError.
std::vector<AccountCalendar> calendars_for(const std::string& account);

// One GET of the calendar list (first page, readable calendars) with an access token: the
// status and, for 200, the body's items (an empty array when it has none). A 200 body that is
// not a JSON object raises support::JSONError.
struct CalendarListAnswer {
    int status = 0;
    ordered_json items = ordered_json::array();
};
CalendarListAnswer read_calendar_list(const std::string& access_token);

// Puts a freshly signed-in account's entry into the store (replacing an earlier one in its
// place).
void store_account(const std::string& account, const TokenEntry& entry);

}  // namespace quorvel::google_auth
