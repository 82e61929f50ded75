/*
 * Turns a token endpoint answer into the JSON object that holds one account's tokens, and reads
 * that object back. Reading is lenient: an absent or mistyped value becomes "" or 0. Taking an
 * answer is strict, and its checks come before the first setter, so a rejected answer leaves the
 * entry as it was.
 */
#include "google_auth/token_entry.h"

#include <cmath>
#include <limits>

#include "support/error.h"

namespace quorvel::google_auth {

namespace {
// Google's expires_in as a whole number of seconds.
long long whole_seconds(const ordered_json& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        // The bound keeps the cast within the range of long long; the fraction is dropped, so
        // 3599.9 gives 3599.
        if (std::isfinite(d) && std::fabs(d) < 1e15) return static_cast<long long>(std::trunc(d));
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        size_t used = 0;
        try {
            long long n = std::stoll(s, &used);
            // stoll stops at the first character that is not a digit: "3600" is used up whole,
            // while "3600s" uses 4 of 5 and falls through to the error below, as does text that
            // makes stoll throw.
            if (used == s.size()) return n;
        } catch (const std::exception&) {
        }
    }
    throw support::JSONError("the token endpoint sent an expires_in that is not a number");
}
}  // namespace

TokenEntry TokenEntry::make(const std::string& access_token, const std::string& refresh_token,
                            double expires_at) {
    TokenEntry e;
    e.set_access_token(access_token);
    e.set_refresh_token(refresh_token);
    e.set_expires_at(expires_at);
    return e;
}

std::string TokenEntry::text(const char* key) const {
    auto it = m_json.find(key);
    return it != m_json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double TokenEntry::expires_at() const {
    auto it = m_json.find("expires_at");
    // The 0 counts as long expired, so access_token in the token store refreshes instead of using
    // a token of unknown age.
    return it != m_json.end() && it->is_number() ? it->get<double>() : 0.0;
}

void TokenEntry::take_answer(const std::string& body, double now, bool take_refresh_token) {
    auto doc = ordered_json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw support::JSONError("the token endpoint sent an answer that is not a JSON object");
    auto access = doc.find("access_token");
    if (access == doc.end() || !access->is_string())
        throw support::JSONError("the token endpoint sent no access token");
    auto lifetime = doc.find("expires_in");
    long long expires_in =
        lifetime == doc.end() || lifetime->is_null() ? 3600 : whole_seconds(*lifetime);

    set_access_token(access->get<std::string>());
    if (take_refresh_token) {
        auto refresh = doc.find("refresh_token");
        set_refresh_token(refresh != doc.end() && refresh->is_string() ? refresh->get<std::string>()
                                                                       : "");
    }
    // With now at 1000 and a lifetime of 3600 the entry expires at 4540, a minute before Google's
    // own limit.
    set_expires_at(now + static_cast<double>(expires_in) - 60.0);
}

}  // namespace quorvel::google_auth
