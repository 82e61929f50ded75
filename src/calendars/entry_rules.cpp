// The rules by which new entries come into being.
#include "calendars/calendars.h"
#include "calendars/entry_kinds.h"
#include "support/crypto.h"
#include "support/pattern.h"
#include "support/text.h"
#include "support/url.h"

namespace quorvel::calendars {

// The order matters: next_free_color offers the first one not in use, comparing the texts exactly.
const std::vector<std::string> PALETTE = {"#8FB4FF", "#8FE0C0", "#FFB37A", "#C79BFF", "#FF9BB0"};

namespace {
const std::string SOURCE_PRIVATE = "Google Calendar \u00b7 private address";
const std::string SOURCE_PUBLIC = "Google Calendar \u00b7 public";
const std::string SOURCE_ICAL = "iCal subscription";

// Shared by blank_google and the loader's rule, so a new entry and a repaired one carry the same
// label.
std::string google_source(const std::string& account) {
    return "Google Calendar \u00b7 " + account;
}

// The loader's rules for the two kinds this unit makes.
const EntryKindRegistration ical_rules({
    .kind = std::string(ICS_KIND),
    .address_key = "url",
    .default_name = [](const CalendarEntry& e) { return describe(e.url()).suggested_name; },
    .default_source = [](const CalendarEntry& e) { return describe(e.url()).source; },
});
// A repaired entry is named by its whole account, where blank_google prefers the summary and then
// a name made from the account.
const EntryKindRegistration google_rules({
    .kind = std::string(GOOGLE_KIND),
    .address_key = "calendar_id",
    .default_name =
        [](const CalendarEntry& e) { return e.has("account") ? e.account() : "Calendar"; },
    .default_source = [](const CalendarEntry& e) { return google_source(e.account()); },
});
}  // namespace

std::string feed_address(const std::string& typed) {
    std::string url = support::trim(typed);
    std::string lower = support::to_lower_ascii(url.substr(0, 10));
    for (std::string_view scheme : {"webcals://", "webcal://"})
        if (lower.rfind(scheme, 0) == 0) return "https://" + url.substr(scheme.size());
    return url;
}

bool is_valid_ics(const std::optional<std::string>& url) {
    // \v is every line break (LF, VT, FF, CR, NEL, U+2028, U+2029): none may sit inside.
    static const support::Pattern re(R"(https?://[^\v]+\.ics(?:\?[^\v]*)?)",
                                     support::Pattern::CASELESS | support::Pattern::WHOLE);
    // A missing address counts as empty and does not match. A webcal address can pass, since its
    // scheme is replaced first.
    return re.matches(feed_address(url.value_or("")));
}

bool is_web_address(const std::optional<std::string>& url) {
    static const support::Pattern re(R"(https?://[^\s/?#]+(?:[/?#]\S*)?)",
                                     support::Pattern::CASELESS | support::Pattern::WHOLE);
    std::string address = feed_address(url.value_or(""));
    auto parts = support::parse_url(address);
    return re.matches(address) && parts && !parts->host.empty();
}

// Both sides go through feed_address, so a webcal address matches its https form; beyond that the
// texts must be equal, case included. Entries without a url are passed over, and an unnamed match
// still gives a name to show.
std::optional<std::string> already_listed(const CalendarList& list, const std::string& url) {
    const std::string wanted = feed_address(url);
    for (const auto& e : list)
        if (e.has("url") && feed_address(e.url()) == wanted)
            return e.name().empty() ? std::string("Calendar") : e.name();
    return std::nullopt;
}

std::string already_listed_text(const std::string& name) {
    return "Already in your calendars as " + name;
}

Description describe(const std::optional<std::string>& url) {
    static const support::Pattern google(
        R"(calendar\.google\.com/calendar/ical/([^/]+)/(private[^/]*|public)/)",
        support::Pattern::CASELESS);
    std::string t = support::trim(url.value_or(""));
    // Searched anywhere in the address. A path with "/ical/team_a%40host/public/" gives the owner
    // "team_a@host", the public label and the name "team a".
    if (auto m = google.search(t)) {
        std::string owner = support::percent_decode((*m)[1]);
        bool is_private = support::to_lower_ascii((*m)[2]).starts_with("private");
        return {owner, is_private ? SOURCE_PRIVATE : SOURCE_PUBLIC, name_from_owner(owner), true};
    }
    // Stays when the address does not parse or has no host. A port is kept, as in "host:8080", so
    // that feeds on one host can be told apart.
    std::string owner = "calendar";
    if (auto parts = support::parse_url(t); parts && !parts->host.empty()) {
        owner = parts->host;
        if (parts->port) owner += ":" + std::to_string(*parts->port);
    }
    return {owner, SOURCE_ICAL, owner, false};
}

std::string name_from_owner(const std::string& owner) {
    // Without an '@', find gives npos and substr takes the whole text. An owner such as "._@host"
    // leaves only blanks, so it is returned unchanged.
    std::string local = owner.substr(0, owner.find('@'));
    for (char& c : local)
        if (c == '.' || c == '_') c = ' ';
    std::string name = support::trim(local);
    return name.empty() ? owner : name;
}

std::string next_free_color(const CalendarList& existing) {
    for (const auto& color : PALETTE) {
        bool used = false;
        for (const auto& e : existing)
            if (e.color() == color) used = true;
        if (!used) return color;
    }
    // With all five colors taken, the number of entries picks one: 7 entries give 7 % 5 = 2, the
    // third color.
    return PALETTE[existing.size() % PALETTE.size()];
}

CalendarEntry blank_entry(const std::string& typed, const CalendarList& existing) {
    const std::string url = feed_address(typed);
    Description d = describe(url);
    // An ordered object keeps its keys as inserted, so the order of the lines below is the order
    // they are written out in.
    ordered_json e = ordered_json::object();
    e["id"] = support::uuid4_hex().substr(0, 12);
    e["kind"] = ICS_KIND;
    e["name"] = d.suggested_name;
    e["source"] = d.source;
    e["color"] = next_free_color(existing);
    e["enabled"] = true;
    e["url"] = url;
    return CalendarEntry(std::move(e));
}

CalendarEntry blank_google(const std::string& account, const std::string& calendar_id,
                           const std::string& summary, const CalendarList& existing) {
    ordered_json e = ordered_json::object();
    e["id"] = support::uuid4_hex().substr(0, 12);
    e["kind"] = GOOGLE_KIND;
    // The add-google command passes an empty summary, so its entries are named from the account
    // unless a name is given.
    e["name"] = summary.empty() ? name_from_owner(account) : summary;
    e["source"] = google_source(account);
    e["color"] = next_free_color(existing);
    e["enabled"] = true;
    e["account"] = account;
    e["calendar_id"] = calendar_id;
    return CalendarEntry(std::move(e));
}

}  // namespace quorvel::calendars
