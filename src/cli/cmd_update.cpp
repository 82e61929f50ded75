// quorvel update check: what the update feed offers this build, as the updater reads it.
#include <iostream>

#include "cli/verbs.h"
#include "support/files.h"
#include "support/settings.h"
#include "support/text.h"
#include "support/url.h"
#include "updater/updater.h"

namespace quorvel::cli {

namespace {

void setup(CLI::App& app) {
    auto* cmd = app.add_subcommand("update", "Look for a newer version of Quorvel");
    cmd->require_subcommand(1);
    static bool as_json = false;
    auto* check = cmd->add_subcommand(
        "check", "Read the update feed and say whether a newer version is published");
    check->add_flag("--json", as_json, "Print the update found as JSON (null when none)");
    // With --json a failure is a JSON object too, so that a script reading the output gets
    // one document whatever happened; the message for people still goes to standard error.
    auto fail = [](int status, const std::string& kind, const std::string& message,
                   const std::string& text) {
        if (as_json)
            std::cout << support::dump_json({{"error", kind}, {"message", message}}) << "\n";
        throw Exit{status, text};
    };
    check->callback([fail] {
        if (!updater::has_update_feed())
            fail(
                3, "NoUpdateFeed", "this build has no update feed address",
                "quorvel: this build has no update feed address; it is updated through the package "
                "manager that installed it");
        std::optional<updater::UpdateInfo> found;
        try {
            found = updater::fetch_update();
        } catch (const std::exception& e) {
            std::string message = support::hide_passwords(support::utf8_take(e.what(), 150));
            fail(1, support::kind_of(e), message,
                 "quorvel: couldn't reach the update server, so there's no way to tell whether " +
                     support::settings().version_text() + " is current.\n" + support::kind_of(e) +
                     ": " + message);
        }
        if (as_json) {
            support::ordered_json doc = nullptr;
            if (found)
                doc = {{"version", found->version}, {"url", found->url}, {"notes", found->notes}};
            std::cout << support::dump_json(doc) << "\n";
        } else if (found) {
            std::cout << "Version " << support::terminal_line(found->version)
                      << " is available: " << support::terminal_line(found->url) << "\n";
        } else {
            std::cout << "You're on the latest version (v" << support::settings().version_text()
                      << ").\n";
        }
    });
}

const Verb verb(70, setup);

}  // namespace
}  // namespace quorvel::cli
