#pragma once
// CalDAV accounts: discovery of an account's calendars, the reading of one calendar over a
// window, and the account's password in the desktop's keyring (the Secret Service).
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calendar_data/event.h"
#include "calendars/calendars.h"
#include "support/error.h"

namespace quorvel::calendar_data::caldav {

using support::Error;
// A server that answers, but not as a CalDAV server should (or refuses the account).
QUORVEL_DEFINE_ERROR(CalDavError, Error);
// No Secret Service on the bus: nothing can be stored or looked up.
QUORVEL_DEFINE_ERROR(NoKeyring, Error);

inline constexpr std::string_view CALDAV_KIND = "caldav";

inline const std::string AUTH_REFUSED = "The server refused the user name or password";
inline const std::string NOT_CALDAV = "not a CalDAV server";
inline const std::string NO_KEYRING =
    "No keyring is running (Secret Service): start GNOME Keyring, KWallet's Secret Service or "
    "KeePassXC's, then add the account again";

struct Account {
    std::string server;  // the address as the user gave it (https:// added when it had none)
    std::string user;
    std::string password;
};

struct CalendarInfo {
    std::string href;   // absolute address of the collection
    std::string name;   // displayname; empty when the server gives none
    std::string color;  // "#RRGGBB" from the Apple calendar-color; empty when none
    std::string ctag, sync_token;
};

struct Discovery {
    std::string principal;               // absolute address
    std::string home;                    // absolute address of the calendar-home-set
    std::vector<std::string> addresses;  // calendar-user-address-set, as the server wrote them
    // The origins ("https://host:port") the password may be sent to: the user's server, where
    // its discovery redirects led, and where its principal put the calendar home.
    std::set<std::string> trusted;
    std::vector<CalendarInfo> calendars;  // those that hold VEVENTs, in the server's order
};

// Leading and trailing blanks go; an address without a scheme gets https://, and one with a
// user name or password in it loses them.
std::string normalized_server(const std::string& address);

// The address as given, else its /.well-known/caldav; then the principal, its home and the
// home's calendars. Raises CalDavError (AUTH_REFUSED, NOT_CALDAV, plain http refused) or the
// HTTP client's errors.
Discovery discover(const Account& account);

// The iCalendar text of one calendar's VEVENTs in the window: a calendar-query REPORT, each
// calendar-data taken into one VCALENDAR (its VTIMEZONEs once each).
std::string calendar_text(const Account& account, const Discovery& found, const std::string& href,
                          const Window& window);

// The collection's getctag and sync-token now (empty texts when the server has none).
CalendarInfo collection_state(const Account& account, const Discovery& found,
                              const std::string& href);

// The declined test's address among the calendar-user-address-set: its first mailto one,
// without "mailto:", lower case; empty when it has none.
std::string owner_address(const std::vector<std::string>& addresses);

// Reads an entry of kind "caldav" (`server`, `user`, `href`), its password from the keyring.
// A collection whose ctag or sync-token has not changed since this process last read it in
// the same window is not fetched again.
std::vector<Event> fetch_caldav(const calendars::CalendarEntry& entry);

// The account's name on the command line and in `quorvel accounts`: "USER@SERVER".
std::string account_name(const std::string& server, const std::string& user);
// The server and user of such a name; nullopt when it is not one.
struct AccountKey {
    std::string server, user;
};
std::optional<AccountKey> parse_account_name(const std::string& name);

// A new entry for one calendar of an account.
calendars::CalendarEntry blank_caldav(const std::string& server, const std::string& user,
                                      const CalendarInfo& calendar,
                                      const calendars::CalendarList& existing);
// Adds one (or finds it already there) and returns the new list.
calendars::CalendarList add_caldav(const std::string& server, const std::string& user,
                                   const CalendarInfo& calendar, const std::string& name = "",
                                   const std::string& color = "");

// The keyring: one item per account, with the attributes server and user.
void store_password(const Account& account);  // raises NoKeyring, or Error
std::optional<std::string> lookup_password(const std::string& server, const std::string& user);
bool remove_password(const std::string& server, const std::string& user);  // true when removed
std::vector<AccountKey> stored_accounts();

}  // namespace quorvel::calendar_data::caldav
