/*
 * Holds the registry of sub-commands and the program's entry point. Verb objects add themselves to
 * the registry during static initialization; main then loads the settings overrides and, when
 * needed, the app module, lets each verb add its options, and parses. A verb's work runs inside
 * the parse, so its failures surface in the catch blocks here and become exit statuses. With no
 * sub-command, control passes to the desktop app.
 */
#include <algorithm>
#include <iostream>

#include "cli/app_module.h"
#include "cli/verbs.h"
#include "support/error.h"
#include "support/settings.h"
#include "support/text.h"

namespace quorvel::cli {

std::vector<VerbEntry>& verbs() {
    // A function-local static exists by the first call, whichever source file's Verb is
    // constructed first.
    static std::vector<VerbEntry> all;
    return all;
}

Verb::Verb(int order, std::function<void(CLI::App&)> setup) {
    verbs().push_back({order, std::move(setup)});
}

// Messages may quote a server or a feed: each of their lines is made safe for the terminal.
std::string for_terminal(const std::string& message) {
    return support::terminal_lines(message);
}

}  // namespace quorvel::cli

int main(int argc, char** argv) {
    using namespace quorvel;
    try {
        support::load_settings_overrides();
    } catch (const std::exception& e) {
        std::cerr << "quorvel: " << cli::for_terminal(e.what()) << "\n";
        return 2;
    }
    if (cli::needs_app_module(argc, argv)) {
        if (const auto& problem = cli::load_app_module(); !problem.empty()) {
            std::cerr << "quorvel: cannot load the app (" << cli::for_terminal(problem) << ")\n";
            // With no arguments the desktop app was wanted, and 2 is its status for having no
            // desktop backend.
            return argc < 2 ? 2 : 1;
        }
    }
    CLI::App app{"Quorvel keeps your coming meeting in sight.", "quorvel"};
    app.set_version_flag("--version", support::settings().version_text());
    app.require_subcommand(0, 1);
    auto& all = cli::verbs();
    // Registration order across source files is not fixed, so the order numbers decide how the
    // verbs are listed.
    std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.order < b.order; });
    for (auto& v : all) v.setup(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A mistake in the command: one line that says what and where to read more, and the
        // status of every other error of use.
        std::string where = "quorvel";
        // Follows the sub-commands parsed so far: a bad flag after `update check` gives "quorvel
        // update check".
        for (const CLI::App* sub = &app; !sub->get_subcommands().empty();) {
            sub = sub->get_subcommands().front();
            where += " " + sub->get_name();
        }
        std::string what = cli::for_terminal(e.what());
        std::replace(what.begin(), what.end(), '\n', ' ');
        std::cerr << "quorvel: " << what << " (see " << where << " --help)\n";
        return 2;
    } catch (const cli::Exit& e) {
        if (!e.message.empty())
            (e.status ? std::cerr : std::cout) << cli::for_terminal(e.message) << "\n";
        return e.status;
    } catch (const std::exception& e) {
        std::cerr << "quorvel: " << cli::for_terminal(e.what()) << "\n";
        return 1;
    }
    if (app.get_subcommands().empty()) return cli::desktop_app()();
    return 0;
}
