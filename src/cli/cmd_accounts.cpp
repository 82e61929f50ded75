// quorvel accounts: the signed-in Google accounts and the CalDAV accounts in the keyring;
// signing in (through the browser) and out.
#include <iostream>

#include "calendar_data/caldav.h"
#include "calendars/calendars.h"
#include "cli/verbs.h"
#include "google_auth/google_auth.h"
#include "support/text.h"

namespace quorvel::cli {

namespace {

namespace caldav = calendar_data::caldav;

// An exact comparison, case included, against the accounts stored at this moment.
bool signed_in(const std::string& account) {
    for (const auto& a : google_auth::accounts())
        if (a == account) return true;
    return false;
}

void list_accounts() {
    auto accounts = google_auth::accounts();
    auto dav_accounts = caldav::stored_accounts();
    // The hint appears only when both kinds are absent, and on standard error, so that standard
    // output holds nothing but accounts. CalDAV lines carry a second, tab-separated column; Google
    // lines have none.
    if (accounts.empty() && dav_accounts.empty())
        std::cerr << "No Google account is signed in. Sign in with: quorvel accounts sign-in\n";
    for (const auto& a : accounts) std::cout << support::terminal_line(a) << "\n";
    for (const auto& a : dav_accounts)
        std::cout << support::terminal_line(caldav::account_name(a.server, a.user)) << "\tCalDAV\n";
}

// A CalDAV account leaves the keyring; its calendars stay in the list, as a Google one's do.
void sign_out_caldav(const std::string& account, const caldav::AccountKey& key) {
    // The password is removed before the list is read, so trouble with the list cannot keep the
    // account signed in. When there was none to remove, the command ends here with status 2.
    if (!caldav::remove_password(key.server, key.user))
        throw Exit{2, "quorvel: " + support::terminal_line(account) + " is not signed in"};
    // Kind, server and user must all match: the same user name on another server is another
    // account, and its calendars are not mentioned.
    for (const auto& e : calendars::load())
        if (e.kind_text() == caldav::CALDAV_KIND && e.text("server") == key.server &&
            e.text("user") == key.user)
            std::cerr
                << "Calendar " << support::terminal_line(e.id()) << " ("
                << support::terminal_line(e.name())
                << ") of this account stays in the list; remove it with: quorvel calendars remove "
                << support::terminal_line(e.id()) << "\n";
}

void sign_in(int timeout) {
    // Handed to google_auth::sign_in, which supplies the address. It is printed before the browser
    // is tried, so the user can still go on by hand if nothing opens.
    auto open = [](const std::string& url) {
        std::cerr << "Opening your browser to sign in with Google. If it does not open, visit:\n  "
                  << support::terminal_line(url) << "\n";
        google_auth::open_in_browser(url);
    };
    std::string account = google_auth::sign_in(std::chrono::seconds(timeout), open);
    // Printed before the calendars are fetched, so the user learns of the sign-in even if that
    // fetch fails.
    std::cout << "Signed in as " << support::terminal_line(account) << "\n";
    bool any = false;
    for (const auto& cal : google_auth::calendars_for(account)) {
        // Without an id there is nothing to pass to add-google, so such a calendar is neither
        // listed nor counted.
        if (cal.id.empty()) continue;
        any = true;
        std::cout << support::terminal_line(cal.id) << "\t" << support::terminal_line(cal.summary)
                  << (cal.primary ? "\tprimary" : "") << "\n";
    }
    // Status 1 here does not undo the sign-in; the account stays signed in.
    if (!any) throw Exit{1, "Signed in, but found no calendars."};
    std::cerr << "Add one with: quorvel calendars add-google " << support::terminal_line(account)
              << " CALENDAR_ID\n";
}

void sign_out(const std::string& account) {
    // The form of the text decides: what parses as a CalDAV account name is handled there,
    // anything else is taken for a Google account.
    if (auto key = caldav::parse_account_name(account)) return sign_out_caldav(account, *key);
    // Asked first, because after the sign-out the account would no longer be among those listed.
    // The sign-out itself runs either way, and only then is an unknown account reported.
    bool was_signed_in = signed_in(account);
    google_auth::sign_out(account);
    if (!was_signed_in) throw Exit{2, "quorvel: " + account + " is not signed in"};
    for (const auto& e : calendars::load())
        if (e.kind() == calendars::CalendarKind::Google && e.account() == account)
            std::cerr
                << "Calendar " << support::terminal_line(e.id()) << " ("
                << support::terminal_line(e.name())
                << ") of this account stays in the list; remove it with: quorvel calendars remove "
                << support::terminal_line(e.id()) << "\n";
}

void setup(CLI::App& app) {
    auto* cmd =
        app.add_subcommand("accounts", "List the Google and CalDAV accounts; sign in and out");
    cmd->require_subcommand(0, 1);
    // CLI11 runs this callback for "accounts sign-in" and "accounts sign-out" too; the check keeps
    // the list from being printed along with them.
    cmd->callback([cmd] {
        if (cmd->get_subcommands().empty()) list_accounts();
    });

    // Static because CLI11 stores the parsed value after setup has returned, and the callback
    // reads it later still.
    static int timeout = 180;
    auto* in = cmd->add_subcommand(
        "sign-in", "Sign in with Google in the browser, then list the account's calendars");
    in->add_option("--timeout", timeout, "Seconds to wait for the browser (default 180)")
        ->check(CLI::PositiveNumber);
    in->callback([] { sign_in(timeout); });

    static std::string account;
    auto* out = cmd->add_subcommand(
        "sign-out",
        "Forget a Google account and revoke its access, or a CalDAV account's password");
    out->add_option("ACCOUNT", account, "The account's address")->required();
    out->callback([] { sign_out(account); });
}

// The number sets the place among the verbs: after add-google at 11, before bar at 30.
const Verb verb(20, setup);
}  // namespace

}  // namespace quorvel::cli
