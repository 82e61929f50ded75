// google_tokens.json through the token store: whatever the file holds, loading reads it or
// refuses it as unreadable (and nothing writes over it), a store written back reads as the
// same store, the file stays owner-only, and asking
// for a token (refreshing it through a loopback token endpoint) fails only in known ways.
#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "fuzz_env.h"
#include "google_auth/google_auth.h"
#include "support/clock.h"
#include "support/settings.h"
#include "support/shared_file.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup_process();
    auto& server = fuzz::BodyServer::instance();
    static bool configured = [&] {
        auto& s = support::mutable_settings();
        s.client_id = "fuzz-client";
        s.token_endpoint = server.base() + "/token";
        server.answer(200,
                      R"({"access_token": "fresh", "expires_in": 3599, "token_type": "Bearer"})");
        return true;
    }();
    (void)configured;

    fuzz::write_app_file("google_tokens.json",
                         std::string_view(reinterpret_cast<const char*>(data), size));
    google_auth::TokenStore first;
    try {
        first = google_auth::load_tokens();
    } catch (const support::UnreadableFile&) {
        try {
            google_auth::save_tokens({});
            fuzz::finding("a store refused as unreadable was saved over");
        } catch (const support::UnreadableFile&) {
        }
        return 0;
    }
    if (google_auth::accounts().size() != first.size())
        fuzz::finding("accounts() disagrees with the store");
    google_auth::save_tokens(first);
    struct stat st {};
    if (::stat(google_auth::token_file().c_str(), &st) != 0 || (st.st_mode & 0777) != 0600)
        fuzz::finding("the token store is not owner-only");
    if (!(google_auth::load_tokens() == first))
        fuzz::finding("a saved store reads back differently");

    int asked = 0;
    for (const auto& [account, entry] : first) {
        if (++asked > 3) break;
        try {
            std::string token = google_auth::access_token(account);
            if (token.empty() && entry.expires_at() <= support::now_seconds())
                fuzz::finding("a refresh gave an empty token");
        } catch (const support::Error&) {
            // Not signed in, must sign in again, or a malformed stored entry: expected.
        }
    }
    return 0;
}
