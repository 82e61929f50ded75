/*
 * Keeps one process-wide Settings object, filled from build macros on first use and changed in
 * place afterwards. A JSON file can replace its fields by name through a table of member pointers;
 * the whole file is checked on a copy before the shared object changes. Nothing here locks, so
 * changes must come before other threads read.
 */
#include "support/settings.h"

#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "support/error.h"
#include "support/files.h"

#ifndef QUORVEL_BUILD_VERSION
// Each macro falls back to an empty text, so a build that defines none of them still compiles.
#define QUORVEL_BUILD_VERSION ""
#endif
#ifndef QUORVEL_BUILD_CLIENT_ID
#define QUORVEL_BUILD_CLIENT_ID ""
#endif
#ifndef QUORVEL_BUILD_CLIENT_SECRET
#define QUORVEL_BUILD_CLIENT_SECRET ""
#endif
#ifndef QUORVEL_BUILD_ALLOWED_DOMAIN
#define QUORVEL_BUILD_ALLOWED_DOMAIN ""
#endif
#ifndef QUORVEL_BUILD_UPDATE_FEED
#define QUORVEL_BUILD_UPDATE_FEED ""
#endif
#ifndef QUORVEL_BUILD_TEAM_ID
#define QUORVEL_BUILD_TEAM_ID ""
#endif

namespace quorvel::support {

namespace {
// Fields not set here keep the initialisers written in the struct.
Settings build_defaults() {
    Settings s;
    s.version = QUORVEL_BUILD_VERSION;
    s.client_id = QUORVEL_BUILD_CLIENT_ID;
    s.client_secret = QUORVEL_BUILD_CLIENT_SECRET;
    s.allowed_domain = QUORVEL_BUILD_ALLOWED_DOMAIN;
    s.update_feed = QUORVEL_BUILD_UPDATE_FEED;
    s.expected_team_id = QUORVEL_BUILD_TEAM_ID;
    return s;
}

Settings& instance() {
    static Settings s = build_defaults();
    return s;
}

// The accepted keys and where each one is stored. A new field of Settings can be set from a file
// only once it is listed here.
std::map<std::string, std::string Settings::*> keys() {
    return {{"version", &Settings::version},
            {"client_id", &Settings::client_id},
            {"client_secret", &Settings::client_secret},
            {"allowed_domain", &Settings::allowed_domain},
            {"auth_endpoint", &Settings::auth_endpoint},
            {"token_endpoint", &Settings::token_endpoint},
            {"revoke_endpoint", &Settings::revoke_endpoint},
            {"calendar_api_base", &Settings::calendar_api_base},
            {"update_feed", &Settings::update_feed},
            {"expected_team_id", &Settings::expected_team_id},
            {"install_path", &Settings::install_path},
            {"hdiutil", &Settings::hdiutil},
            {"codesign", &Settings::codesign},
            {"spctl", &Settings::spctl},
            {"osascript", &Settings::osascript},
            {"rm", &Settings::rm},
            {"cp", &Settings::cp},
            {"sh", &Settings::sh},
            {"calendar_deadline_ms", &Settings::calendar_deadline_ms},
            {"open", &Settings::open}};
}
}  // namespace

// Refers to the live object: a later reset or file shows through references already held.
const Settings& settings() {
    return instance();
}
Settings& mutable_settings() {
    return instance();
}
void reset_settings() {
    instance() = build_defaults();
}

// Starts from the settings in force, not the defaults, so keys missing from the file keep their
// values and a second file adds to the first.
void apply_settings_file(const std::string& path) {
    auto text = read_file(path);
    if (!text) throw Error("QUORVEL_SETTINGS: cannot read " + path);
    // The false turns parse exceptions off; bad JSON comes back as a discarded value and gets the
    // error that names the file.
    nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw Error("QUORVEL_SETTINGS: " + path + " is not a JSON object");
    auto table = keys();
    // With {"sh": "/x", "foo": "y"}, sh changes only in this copy before foo raises, so the shared
    // settings stay as they were.
    Settings updated = instance();
    for (auto& [key, value] : doc.items()) {
        auto it = table.find(key);
        if (it == table.end())
            throw Error("QUORVEL_SETTINGS: unknown key \"" + key + "\" in " + path);
        // Numbers are refused as well: calendar_deadline_ms has to be written "5000", not 5000.
        if (!value.is_string())
            throw Error("QUORVEL_SETTINGS: \"" + key + "\" must be a text in " + path);
        updated.*(it->second) = value.get<std::string>();
    }
    instance() = updated;
}

void load_settings_overrides() {
    const char* path = std::getenv("QUORVEL_SETTINGS");
    // A variable that is set but empty counts as not set.
    if (path && *path) apply_settings_file(path);
}

}  // namespace quorvel::support
