#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace quorvel::google_auth {

// How the authorization address reaches the user's browser. Whether it opened is not
// looked at: the sign-in then simply times out.
using OpenUrl = std::function<void(const std::string& url)>;
// The desktop's default browser (xdg-open).
void open_in_browser(const std::string& url);

// Signs an account in through the user's browser (PKCE, a loopback redirect on 127.0.0.1),
// stores its tokens and returns its address. Blocks until the redirect arrives or `timeout`
// runs out, so it is only called off the main thread. Raises SignInError with a message for
// the user; network failures and malformed answers pass through unchanged.
std::string sign_in(std::chrono::seconds timeout = std::chrono::seconds(180),
                    const OpenUrl& open_url = open_in_browser);

// The address of the account that owns the access token: its primary calendar's id.
std::string primary_address(const std::string& access_token);

struct PkcePair {
    std::string verifier;   // 86 characters of base64url
    std::string challenge;  // its SHA-256, 43 characters of base64url; method S256
};
PkcePair pkce_pair();

// A TCP port that was free on 127.0.0.1 a moment ago.
int free_port();

}  // namespace quorvel::google_auth
