#pragma once
#include <string>

#include "support/files.h"

namespace quorvel::google_auth {

using support::ordered_json;

// One signed-in account's tokens: access_token, refresh_token, expires_at (seconds since the
// epoch, with a fraction, 60 s before Google's end of life). It keeps every key of its stored
// object in order, so keys nothing here knows survive a refresh.
class TokenEntry {
  public:
    TokenEntry() : m_json(ordered_json::object()) {}
    explicit TokenEntry(ordered_json object) : m_json(std::move(object)) {}
    static TokenEntry make(const std::string& access_token, const std::string& refresh_token,
                           double expires_at);

    bool empty() const { return m_json.empty(); }
    // "" when absent or not a text.
    std::string access_token() const { return text("access_token"); }
    std::string refresh_token() const { return text("refresh_token"); }
    // 0 when absent or not a number.
    double expires_at() const;

    void set_access_token(const std::string& v) { m_json["access_token"] = v; }
    void set_refresh_token(const std::string& v) { m_json["refresh_token"] = v; }
    void set_expires_at(double v) { m_json["expires_at"] = v; }

    // Takes the token endpoint's answer (its body): the access token, and the expiry `now`
    // plus `expires_in` as a whole number (3600 when absent) minus 60; with
    // take_refresh_token, also the refresh token ("" when absent). A body that is not such a
    // JSON object raises support::JSONError, whose text never quotes the body.
    void take_answer(const std::string& body, double now, bool take_refresh_token);

    const ordered_json& json() const { return m_json; }

    friend bool operator==(const TokenEntry& a, const TokenEntry& b) {
        return a.m_json == b.m_json;
    }

  private:
    std::string text(const char* key) const;
    ordered_json m_json;
};

}  // namespace quorvel::google_auth
