#pragma once
#include <string>

namespace quorvel::support {

// Build settings, with the build's defaults. The environment variable QUORVEL_SETTINGS may
// name a JSON file whose keys (these member names) replace them, so that the real binary can
// run against loopback servers and fake tools.
struct Settings {
    std::string version;  // empty: "dev"
    std::string client_id;
    std::string client_secret;
    std::string allowed_domain;  // lower case
    std::string auth_endpoint = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string token_endpoint = "https://oauth2.googleapis.com/token";
    std::string revoke_endpoint = "https://oauth2.googleapis.com/revoke";
    std::string calendar_api_base = "https://www.googleapis.com/calendar/v3";
    std::string update_feed;  // empty: no update polling
    std::string expected_team_id;
    std::string install_path = "/Applications/Quorvel.app";
    std::string hdiutil = "/usr/bin/hdiutil";
    std::string codesign = "/usr/bin/codesign";
    std::string spctl = "/usr/sbin/spctl";
    std::string osascript = "/usr/bin/osascript";
    std::string rm = "/bin/rm";
    std::string cp = "/bin/cp";
    std::string sh = "/bin/sh";
    // How long the command line's reads of the calendars wait for slow ones, in
    // milliseconds; empty: 15 s.
    std::string calendar_deadline_ms;
#ifdef __APPLE__
    std::string open = "/usr/bin/open";
#else
    std::string open = "xdg-open";
#endif

    // "dev" when the build gives no version.
    std::string version_text() const {
        return version.empty() ? "dev" : version;
    }
};

// The settings in force. Set them up (load_settings_overrides) before starting threads.
const Settings& settings();
// For tests, which point endpoints and tools at loopback fakes.
Settings& mutable_settings();
// Restores the build's defaults.
void reset_settings();

// Applies the file named by QUORVEL_SETTINGS, if any. Raises Error (with the file and key)
// when the file cannot be read, is not a JSON object, or holds an unknown key or a non-text.
void load_settings_overrides();
void apply_settings_file(const std::string& path);

}  // namespace quorvel::support
