// quorvel calendars: the calendar list, as the popover's settings see it.
#include <algorithm>
#include <cctype>
#include <iostream>

#include "calendar_data/desktop_calendars.h"
#include "calendar_data/feed_check.h"
#include "calendar_data/source.h"
#include "calendars/calendars.h"
#include "cli/verbs.h"
#include "support/error.h"
#include "support/files.h"
#include "support/text.h"
#include "support/url.h"

namespace quorvel::cli {

namespace {
using namespace quorvel::calendars;

// Builds one row of six columns parted by tabs: id, on or off, name, source or status, colour,
// address. The plain listing, add and add-desktop print through it, so a change to the columns
// shows in all three.
std::string line_of(const CalendarEntry& e) {
    // A kind this build does not read is listed by the keys earlier versions showed for it.
    const calendar_data::Source* source = calendar_data::source_of(e);
    // source is null for an unread kind, so it is tested here and again before its status is used.
    std::string where = source ? source->address(e) : e.account() + " " + e.calendar_id();
    // An entry in a state of its own (its calendar gone from this computer) says so instead.
    std::string about = e.source();
    // status itself may be unset for a kind, and calling it then would fail. An empty answer means
    // nothing special to report, and the entry's source text stays in the column.
    if (source && source->status)
        if (std::string status = source->status(e); !status.empty()) about = status;
    // A name or address holding a tab or a line break would shift the columns.
    std::string line;
    for (const std::string& field :
         {e.id(), std::string(e.enabled() ? "on" : "off"), e.name(), about, e.color(), where}) {
        // The first field is recognised by line still being empty, so the id has to be non-empty.
        // Later fields may be empty: they still get their tab, and the columns stay in place.
        if (!line.empty()) line += '\t';
        line += support::terminal_line(field);
    }
    return line;
}

bool is_hex_color(const std::string& s) {
    // Digits of either case pass, but the short form "#abc" does not. An empty string fails too,
    // so callers test for "not given" before they call this.
    return s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](unsigned char c) {
               return std::isxdigit(c) != 0;
           });
}

// Loads the list afresh on each call, so the answer is the state at that moment. Callers that
// change the list have to ask beforehand.
bool known(const std::string& id) {
    for (const auto& e : load())
        if (e.id() == id) return true;
    return false;
}

void unknown_id(const std::string& id) {
    // Always throws, so nothing placed after a call to unknown_id would run.
    throw Exit{2, "quorvel: no calendar with id " + id};
}

void setup(CLI::App& app) {
    auto* cmd = app.add_subcommand("calendars", "List and edit the calendars Quorvel reads");
    // Zero subcommands is allowed so that plain "calendars" prints the list. The limit of one also
    // lets the subcommands share option variables below.
    cmd->require_subcommand(0, 1);
    // Option variables in this function are static because CLI11 writes to them and runs the
    // callbacks after setup has returned.
    static bool as_json = false;
    cmd->add_flag("--json", as_json, "Print the stored entries as JSON");
    cmd->callback([cmd] {
        // CLI11 runs the callback of the parent command as well when a subcommand was given.
        // Without this return, "calendars add" would print the whole list too.
        if (!cmd->get_subcommands().empty()) return;
        CalendarList list = load();
        // JSON output returns before the notice and the desktop lookup below, so an empty list
        // gives an empty array and no message.
        if (as_json) {
            ordered_json arr = ordered_json::array();
            for (const auto& e : list) arr.push_back(e.json());
            std::cout << support::dump_json(arr) << "\n";
            return;
        }
        if (list.empty()) std::cerr << "No calendars. Add one with: quorvel calendars add URL\n";
        // Whether each desktop calendar is still there is the desktop's to say.
        if (std::any_of(list.begin(), list.end(), [](const CalendarEntry& e) {
                // The desktop is asked only when at least one entry is of its kind. The call
                // stands before the loop because line_of reads each entry's status while the rows
                // are printed.
                return e.kind_text() == calendar_data::DESKTOP_KIND;
            }))
            calendar_data::list_desktop_calendars();
        for (const auto& e : list) std::cout << line_of(e) << "\n";
    });

    // name and color serve both add and add-desktop, which is sound because one run takes at most
    // one subcommand.
    static std::string url, name, color;
    auto* add_cmd = cmd->add_subcommand("add", "Add an iCal feed by its address");
    add_cmd
        ->add_option("URL", url,
                     "The feed address (http, https, webcal or webcals; one not ending in .ics is "
                     "read once to see that it is a feed)")
        ->required();
    add_cmd->add_option("--name", name,
                        "Display name (default: the feed's own name, else from the address)");
    add_cmd->add_option("--color", color, "Colour as #RRGGBB (default: a free palette colour)");
    // The checks run from cheap to costly: the form of the address, the colour, duplicates in the
    // stored list, and last the network read. A mistake in the arguments is thus reported without
    // a request.
    add_cmd->callback([] {
        const std::string address = calendars::feed_address(url);
        // Messages use this copy with passwords hidden, while address itself goes to the checks,
        // the read and the list.
        const std::string shown = support::hide_passwords(address);
        if (!is_web_address(address))
            throw Exit{2,
                       "quorvel: not an iCal address (expected http://, https:// or webcal://): " +
                           support::hide_passwords(url)};
        if (!color.empty() && !is_hex_color(color))
            throw Exit{2, "quorvel: colour must be # and six hexadecimal digits: " + color};
        // already_listed yields the existing entry, if there is one, so the message can be built
        // from it.
        if (auto there = already_listed(calendars::load(), address))
            throw Exit{2, "quorvel: " + already_listed_text(*there)};
        std::string chosen = name;
        // Only an address the fast rule does not know is read, once, to see what it is.
        if (!is_valid_ics(address)) {
            calendar_data::FeedCheck check = calendar_data::check_feed(address);
            using Outcome = calendar_data::FeedCheck::Outcome;
            // An address that cannot be read exits with 1, since a later try may work. One that
            // was read and is no feed exits with 2, like the other argument errors.
            if (check.outcome == Outcome::Unreachable)
                throw Exit{1, "quorvel: cannot read " + shown + ": " + check.reason};
            if (check.outcome == Outcome::NotAFeed)
                throw Exit{2, "quorvel: not an iCal address: " + shown + ": " + check.reason};
            std::cout << support::terminal_line(
                             "An iCalendar feed" +
                             (check.name.empty() ? std::string() : " named " + check.name))
                      << "\n";
            // A given --name wins. A blank one, spaces included, counts as not given and takes the
            // feed's name. If the feed has none either, chosen stays empty and the default is left
            // to calendars::add.
            if (support::trim(chosen).empty()) chosen = check.name;
        }
        CalendarList list;
        try {
            list = calendars::add(address, chosen, color);
        } catch (const support::IOError&) {
            // Rethrown with its type intact. The clause must come before the one for
            // support::Error, which would otherwise report a failure of the list's storage as an
            // argument error with status 2.
            throw;
        } catch (const support::Error& e) {
            // Another process added it meanwhile.
            throw Exit{2, std::string("quorvel: ") + e.what()};
        }
        // Relies on calendars::add putting the new entry at the end of the list it returns.
        std::cout << line_of(list.back()) << "\n";
    });

    static std::string id, new_name;
    auto* rm = cmd->add_subcommand("remove", "Remove a calendar");
    rm->add_option("ID", id, "The calendar's id")->required();
    rm->callback([] {
        // Has to be asked before the removal: afterwards the id is gone from the list in either
        // case, and a successful removal would look like an unknown id.
        bool was_known = known(id);
        calendars::remove(id);
        if (!was_known) unknown_id(id);
    });

    auto* ren = cmd->add_subcommand("rename", "Give a calendar a new name");
    ren->add_option("ID", id, "The calendar's id")->required();
    ren->add_option("NAME", new_name, "The new name")->required();
    ren->callback([] {
        bool was_known = known(id);
        calendars::rename(id, new_name);
        // rename has been called by now even for an id that was not found; the exit with status 2
        // tells the user that no calendar matched.
        if (!was_known) unknown_id(id);
    });

    static bool desktop_json = false;
    auto* desktop = cmd->add_subcommand("desktop", "List the calendars this computer has");
    desktop->add_flag("--json", desktop_json, "Print them as JSON");
    desktop->callback([] {
        calendar_data::DesktopListing listing = calendar_data::list_desktop_calendars();
        // The detail in problem is not shown: whatever it says, the user gets the fixed text and
        // status 1. An empty problem with no calendars is a valid answer and goes on below.
        if (!listing.problem.empty())
            throw Exit{1, std::string(calendar_data::NO_DESKTOP_CALENDARS)};
        CalendarList list = load();
        if (desktop_json) {
            ordered_json arr = ordered_json::array();
            for (const auto& c : listing.calendars) {
                ordered_json o = ordered_json::object();
                o["uid"] = c.uid;
                o["name"] = c.name;
                o["account"] = c.account;
                o["color"] = c.color;
                // Compared with the list loaded once above, so all rows are judged against the
                // same state.
                o["added"] = calendar_data::reads_desktop_calendar(list, c.uid);
                arr.push_back(std::move(o));
            }
            std::cout << support::dump_json(arr) << "\n";
            return;
        }
        if (listing.calendars.empty()) std::cerr << "No calendars on this computer\n";
        for (const auto& c : listing.calendars) {
            std::string line;
            for (const std::string& field :
                 {c.uid, c.name, c.account, c.color,
                  std::string(calendar_data::reads_desktop_calendar(list, c.uid) ? "added"
                                                                                 : "not added")}) {
                // Same rule as in line_of: the uid comes first and must not be empty, or the
                // columns would shift.
                if (!line.empty()) line += '\t';
                line += support::terminal_line(field);
            }
            std::cout << line << "\n";
        }
    });

    static std::string uid;
    auto* add_desktop = cmd->add_subcommand("add-desktop", "Add a calendar this computer has");
    add_desktop
        ->add_option("UID", uid, "The calendar's UID, as `quorvel calendars desktop` lists it")
        ->required();
    add_desktop->add_option("--name", name, "Display name (default: the calendar's own)");
    add_desktop->add_option("--color", color, "Colour as #RRGGBB (default: the calendar's own)");
    // The uid must match a listed one exactly. The colour is checked first, so a bad value is
    // reported without asking the desktop for its calendars.
    add_desktop->callback([] {
        if (!color.empty() && !is_hex_color(color))
            throw Exit{2, "quorvel: colour must be # and six hexadecimal digits: " + color};
        calendar_data::DesktopListing listing = calendar_data::list_desktop_calendars();
        if (!listing.problem.empty())
            throw Exit{1, std::string(calendar_data::NO_DESKTOP_CALENDARS)};
        for (const auto& c : listing.calendars) {
            if (c.uid != uid) continue;
            CalendarList list = calendar_data::add_desktop(c, name, color);
            // add_desktop returns the whole list, so the entry is picked out again by its kind and
            // uid rather than by its position.
            for (const auto& e : list)
                if (e.kind_text() == calendar_data::DESKTOP_KIND && e.text("source_uid") == uid)
                    std::cout << line_of(e) << "\n";
            // Ends at the first calendar with this uid. The exit below is reached only when the
            // loop found none.
            return;
        }
        throw Exit{2,
                   "quorvel: no calendar on this computer with UID " + support::terminal_line(uid)};
    });

    // Registers enable and disable from one body. on is captured by value because the loop
    // variable is gone when the callback runs; id is the static shared with remove and rename.
    for (bool on : {true, false}) {
        auto* sw = cmd->add_subcommand(on ? "enable" : "disable",
                                       on ? "Read a calendar again" : "Stop reading a calendar");
        sw->add_option("ID", id, "The calendar's id")->required();
        sw->callback([on] {
            bool was_known = known(id);
            calendars::set_enabled(id, on);
            if (!was_known) unknown_id(id);
        });
    }
}

// The order 10 comes before 21, where the CalDAV commands look up "calendars" to attach their own
// subcommand to it.
const Verb verb(10, setup);
}  // namespace

}  // namespace quorvel::cli
