#pragma once
#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/error.h"
#include "support/http.h"

namespace quorvel::google_auth {

// The failure kind of sign-in and token use. Its message is written for the user and is shown
// unchanged; it never carries a token or the client secret.
using support::Error;
QUORVEL_DEFINE_ERROR(SignInError, Error);
// The token endpoint failed in a way that says nothing about the grant (a server error, an
// overloaded server): the account stays as it is and the next use asks again.
QUORVEL_DEFINE_ERROR(TokenServerError, support::NetworkError);

// The two read-only Calendar scopes, in the order they are asked for.
inline const std::array<std::string, 2> SCOPES = {
    "https://www.googleapis.com/auth/calendar.calendarlist.readonly",
    "https://www.googleapis.com/auth/calendar.events.readonly",
};

// The OAuth client: the build's values (or a QUORVEL_SETTINGS override), else the
// environment variables QUORVEL_CLIENT_ID and QUORVEL_CLIENT_SECRET, read once.
std::string client_id();
std::string client_secret();
// The one Workspace domain whose accounts may sign in, lower case.
std::string allowed_domain();

std::string auth_endpoint();
std::string token_endpoint();
std::string revoke_endpoint();
// The Calendar API's list of the signed-in account's calendars.
std::string calendar_list_url();

// Largest answer read from Google's OAuth endpoints and the calendar list. A token answer is
// a few hundred bytes and a list of 250 calendars some hundred kilobytes.
inline constexpr size_t MAX_ANSWER_BYTES = 4u * 1024 * 1024;

// POSTs a form body to one of Google's OAuth endpoints; an error status is returned, not
// raised (the callers put it in their own messages).
support::HttpResponse post_form(const std::string& url,
                                const std::vector<std::pair<std::string, std::string>>& fields,
                                std::chrono::seconds timeout);

// True when the build (or its environment) has a client identifier.
bool is_configured();

}  // namespace quorvel::google_auth
