/*
 * Gives the sign-in code its client credentials, its service addresses and one way to post a form.
 * The values come from the settings, and the two credentials fall back to environment variables
 * when the settings leave them empty.
 */
#include "google_auth/oauth.h"

#include <cstdlib>

#include "support/settings.h"
#include "support/text.h"
#include "support/url.h"

namespace quorvel::google_auth {

namespace {
std::string env_once(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}
}  // namespace

std::string client_id() {
    // Read at the first call and kept, so a later change to the environment has no effect; the
    // settings are looked up anew each time.
    static const std::string from_env = env_once("QUORVEL_CLIENT_ID");
    const auto& built = support::settings().client_id;
    return built.empty() ? from_env : built;
}

std::string client_secret() {
    static const std::string from_env = env_once("QUORVEL_CLIENT_SECRET");
    const auto& built = support::settings().client_secret;
    return built.empty() ? from_env : built;
}

std::string allowed_domain() {
    return support::to_lower_ascii(support::settings().allowed_domain);
}

std::string auth_endpoint() {
    return support::settings().auth_endpoint;
}
std::string token_endpoint() {
    return support::settings().token_endpoint;
}
std::string revoke_endpoint() {
    return support::settings().revoke_endpoint;
}
std::string calendar_list_url() {
    return support::settings().calendar_api_base + "/users/me/calendarList";
}

support::HttpResponse post_form(const std::string& url,
                                const std::vector<std::pair<std::string, std::string>>& fields,
                                std::chrono::seconds timeout) {
    support::HttpRequest req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = support::form_encode(fields);
    req.timeout = timeout;
    // OAuth servers explain a refusal in the body of a 4xx answer, so the caller needs the
    // response, not an exception.
    req.raise_for_status = false;
    req.max_body = MAX_ANSWER_BYTES;
    return support::http_request(req);
}

// The secret is not required here; a client id is enough.
bool is_configured() {
    return !client_id().empty();
}

}  // namespace quorvel::google_auth
