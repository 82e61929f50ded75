// quorvel update check: what the update feed offers this build, as the updater reads it.
#include <iostream>

#include "cli/verbs.h"
#include "support/files.h"
#include "support/settings.h"
#include "support/text.h"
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
    check->callback([] {
        if (!updater::has_update_feed())
            throw Exit{
                3,
                "quorvel: this build has no update feed address; it is updated through the package "
                "manager that installed it"};
        std::optional<updater::UpdateInfo> found;
        try {
            found = updater::fetch_update();
        } catch (const std::exception& e) {
            throw Exit{
                1, "quorvel: couldn't reach the update server, so there's no way to tell whether " +
                       support::settings().version_text() + " is current.\n" + support::kind_of(e) +
                       ": " + support::utf8_take(e.what(), 150)};
        }
        if (as_json) {
            support::ordered_json doc = nullptr;
            if (found)
                doc = {{"version", found->version}, {"url", found->url}, {"notes", found->notes}};
            std::cout << support::dump_json(doc) << "\n";
        } else if (found) {
            std::cout << "Version " << found->version << " is available: " << found->url << "\n";
        } else {
            std::cout << "You're on the latest version (v" << support::settings().version_text()
                      << ").\n";
        }
    });
}

const Verb verb(70, setup);

}  // namespace
}  // namespace quorvel::cli
