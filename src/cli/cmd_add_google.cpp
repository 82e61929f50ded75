// quorvel calendars add-google: adds a calendar of a signed-in Google account by its id.
#include <iostream>

#include "calendars/calendars.h"
#include "cli/verbs.h"
#include "google_auth/token_store.h"
#include "support/text.h"

namespace quorvel::cli {

namespace {

void add_google(const std::string& account, const std::string& calendar_id,
                const std::string& name) {
    // A list that cannot be read is the one message, before any hint.
    auto before = calendars::load().size();
    bool signed_in = false;
    for (const auto& a : google_auth::accounts()) signed_in = signed_in || a == account;
    if (!signed_in)
        std::cerr << support::terminal_line(account)
                  << " is not signed in; its calendars read nothing until you sign in with: "
                  << "quorvel accounts sign-in\n";
    auto list = calendars::add_google(account, calendar_id, "", name);
    for (const auto& e : list) {
        if (e.kind() != calendars::CalendarKind::Google || e.account() != account ||
            e.calendar_id() != calendar_id)
            continue;
        if (list.size() == before) std::cerr << "Already in the list:\n";
        std::cout << support::terminal_line(e.id()) << "\t" << support::terminal_line(e.name())
                  << "\n";
    }
}

void setup(CLI::App& app) {
    // Lives under the calendars verb, which registers first (order 10).
    auto* calendars_cmd = app.get_subcommand("calendars");
    static std::string account, calendar_id, name;
    auto* cmd =
        calendars_cmd->add_subcommand("add-google", "Add a calendar of a signed-in Google account");
    cmd->add_option("ACCOUNT", account, "The account's address")->required();
    cmd->add_option("CALENDAR_ID", calendar_id,
                    "The calendar's id (quorvel accounts sign-in lists them)")
        ->required();
    cmd->add_option("--name", name, "Display name (default: from the account)");
    cmd->callback([] { add_google(support::trim(account), support::trim(calendar_id), name); });
}

const Verb verb(11, setup);
}  // namespace

}  // namespace quorvel::cli
