// quorvel accounts add-caldav and quorvel calendars add-caldav: a CalDAV account, its password
// in the keyring, and its calendars in the list.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "calendar_data/caldav.h"
#include "calendars/calendars.h"
#include "cli/verbs.h"
#include "support/text.h"
#include "support/url.h"

namespace quorvel::cli {

namespace {

namespace caldav = calendar_data::caldav;

// Yields a non-empty password or ends the run with status 2, so callers need no check of their
// own. With from_stdin a single line is read and whatever follows it on standard input is left
// unread; without it, standard input must be a terminal, because the prompt depends on turning its
// echo off.
std::string read_password(bool from_stdin) {
    std::string password;
    if (from_stdin) {
        // A getline that fails, for example at end of input, leaves no password, and the empty
        // check at the end turns that into the exit.
        if (!std::getline(std::cin, password)) password.clear();
    } else if (!::isatty(STDIN_FILENO)) {
        throw Exit{2,
                   "quorvel: no terminal to read the password from; give it on standard input "
                   "with --password-stdin"};
    } else {
        std::cerr << "Password: " << std::flush;
        termios old{};
        ::tcgetattr(STDIN_FILENO, &old);
        // Two copies are kept: quiet is changed and applied, while old holds the settings to put
        // back once the line has been read.
        termios quiet = old;
        // ECHO alone is cleared. Line mode stays as it was, so backspace still works and getline
        // gets the whole line on Enter.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        // Failed input must not throw at this point: the terminal settings are put back on the
        // next line, and an exit before that would leave the user's shell without echo.
        if (!std::getline(std::cin, password)) password.clear();
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // The Enter key was not echoed either, so the line break is written here. Like the prompt
        // it goes to standard error, which keeps standard output for results.
        std::cerr << "\n";
    }
    // getline drops the \n of a \r\n line end but keeps the \r: "abc\r" becomes "abc". A line
    // holding just "\r" becomes empty and is refused below.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) throw Exit{2, "quorvel: no password given"};
    return password;
}

// Failures of the account become one line without the password (which no message holds).
[[noreturn]] void fail(const std::exception& e) {
    throw Exit{1, "quorvel: " + std::string(e.what())};
}

// Rows go to standard output as href, name and colour parted by tabs, and the hint goes to
// standard error. It runs after the password is stored, so the exit for an empty result reports
// status 1 while the account stays added.
void print_calendars(const std::string& account, const caldav::Discovery& found) {
    for (const auto& c : found.calendars)
        std::cout << support::terminal_line(c.href) << "\t" << support::terminal_line(c.name)
                  << "\t" << c.color << "\n";
    if (found.calendars.empty()) throw Exit{1, "Added, but found no calendars with events."};
    std::cerr << "Add one with: quorvel calendars add-caldav " << account << " HREF\n";
}

// The address and the user name are dealt with before the password is asked for, so a blank --user
// ends the run without a prompt. What normalized_server throws is raised outside the try block and
// does not pass through fail.
void add_account(const std::string& url, const std::string& user, bool from_stdin) {
    caldav::Account account{caldav::normalized_server(url), support::trim(user), ""};
    if (account.user.empty()) throw Exit{2, "quorvel: --user must not be empty"};
    account.password = read_password(from_stdin);
    caldav::Discovery found;
    try {
        // Discovery runs before the store on purpose: if the server refuses the login, the
        // exception skips store_password and the keyring is left alone.
        found = caldav::discover(account);
        caldav::store_password(account);
    } catch (const std::exception& e) {
        fail(e);
    }
    std::string name = caldav::account_name(account.server, account.user);
    std::cout << "Added " << support::terminal_line(name) << "\n";
    print_calendars(name, found);
}

bool is_hex_color(const std::string& s) {
    // The length is tested first, so s[0] is not read from an empty string. "#7FE0A8" has seven
    // characters and passes; "#FFF" has four and fails. The lambda takes unsigned char because
    // isxdigit is undefined for negative values.
    return s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](unsigned char c) {
               return std::isxdigit(c) != 0;
           });
}

// Checks the arguments, logs in with the stored password, finds href among the calendars the
// server lists and adds that one. An empty name or colour is passed on to add_caldav as it is.
void add_calendar(const std::string& account_text, const std::string& href, const std::string& name,
                  const std::string& color) {
    auto key = caldav::parse_account_name(account_text);
    if (!key)
        throw Exit{2, "quorvel: not a CalDAV account (USER@https://server/): " + account_text};
    if (!color.empty() && !is_hex_color(color))
        throw Exit{2, "quorvel: colour must be # and six hexadecimal digits: " + color};
    // A list that cannot be read is the one message, before any request.
    auto before = calendars::load().size();
    caldav::Discovery found;
    try {
        // The password comes from the store that add_account filled, so this command does not
        // prompt. Finding none is a usage error with status 2, while a lookup that throws becomes
        // status 1 through fail.
        auto password = caldav::lookup_password(key->server, key->user);
        if (!password)
            throw Exit{2, "quorvel: " + account_text +
                              " is not added; add it with: quorvel accounts add-caldav " +
                              key->server + " --user " + key->user};
        found = caldav::discover({key->server, key->user, *password});
    } catch (const Exit&) {
        // Passes the "is not added" exit on with its own text and status 2. It stands ahead of the
        // general handler so that fail cannot rewrite it as status 1.
        throw;
    } catch (const std::exception& e) {
        fail(e);
    }
    const caldav::CalendarInfo* chosen = nullptr;
    // chosen points into found.calendars, so found must stay alive and unchanged until add_caldav
    // has used it. A path such as "/dav/team/" matches a listed full address whose path is exactly
    // that, trailing slash included. The loop has no break, so the last match counts.
    for (const auto& c : found.calendars) {
        // The href as listed, or its path alone.
        auto parts = support::parse_url(c.href);
        if (c.href == href || (parts && href.starts_with("/") && parts->path == href)) chosen = &c;
    }
    if (!chosen)
        throw Exit{2, "quorvel: " + account_text + " has no calendar " + href +
                          " (quorvel accounts add-caldav lists them)"};
    auto list = caldav::add_caldav(key->server, key->user, *chosen, name, color);
    for (const auto& e : list) {
        // The new entry is found by kind, server, user and href together, since the list also
        // holds calendars of other kinds and accounts.
        if (e.kind_text() != caldav::CALDAV_KIND || e.text("server") != key->server ||
            e.text("user") != key->user || e.text("href") != chosen->href)
            continue;
        // An unchanged length means that nothing was added: three entries before and three after.
        // The row is still printed, so the caller gets the id in both cases.
        if (list.size() == before) std::cerr << "Already in the list:\n";
        std::cout << support::terminal_line(e.id()) << "\t" << support::terminal_line(e.name())
                  << "\n";
    }
}

void setup(CLI::App& app) {
    // Lives under the accounts verb (order 20) and the calendars verb (order 10).
    auto* accounts_cmd = app.get_subcommand("accounts");
    // The options are bound to these variables by reference and the callbacks run after setup has
    // returned, so they must be static.
    static std::string url, user;
    static bool from_stdin = false;
    auto* add = accounts_cmd->add_subcommand(
        "add-caldav",
        "Add a CalDAV account (its password goes to the keyring) and list its "
        "calendars");
    add->add_option("URL", url, "The server's address (https://, or a loopback http://)")
        ->required();
    add->add_option("--user", user, "The user name")->required();
    add->add_flag("--password-stdin", from_stdin,
                  "Read the password from standard input instead of the terminal");
    add->callback([] { add_account(url, user, from_stdin); });

    auto* calendars_cmd = app.get_subcommand("calendars");
    static std::string account, href, name, color;
    auto* cal = calendars_cmd->add_subcommand("add-caldav", "Add a calendar of a CalDAV account");
    cal->add_option("ACCOUNT", account, "The account as quorvel accounts lists it (USER@SERVER)")
        ->required();
    cal->add_option("HREF", href, "The calendar's address (quorvel accounts add-caldav lists them)")
        ->required();
    cal->add_option("--name", name, "Display name (default: the server's name for it)");
    cal->add_option("--color", color, "Colour as #RRGGBB (default: the server's, or a free one)");
    cal->callback([] { add_calendar(account, support::trim(href), name, color); });
}

// The order 21 puts this setup after those of orders 10 and 20, whose subcommands it looks up. Run
// earlier, get_subcommand would not find them and would throw.
const Verb verb(21, setup);
}  // namespace

}  // namespace quorvel::cli
