// The Calendar API reader: one calendar of a signed-in account, the two-day window only.
#include "calendar_data/google_reader.h"

#include <string_view>

#include "calendar_data/meeting_link.h"
#include "calendar_data/my_addresses.h"
#include "google_auth/token_store.h"
#include "support/clock.h"
#include "support/http.h"
#include "support/instant.h"
#include "support/settings.h"
#include "support/text.h"
#include "support/url.h"

namespace quorvel::calendar_data {

using support::ordered_json;

namespace {

// A member's text; "" when the member is missing, null or not a text (the API leaves keys
// out rather than sending them empty, so both read the same).
std::string text_of(const ordered_json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Gives a shared null when the member or the object around it is missing, so lookups can be nested
// without a test at each level. Otherwise the result refers into object, which has to outlive it.
const ordered_json& member(const ordered_json& object, const char* key) {
    static const ordered_json none;
    if (!object.is_object()) return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// An address or status as the comparisons read it.
std::string folded(std::string_view s) {
    return support::to_lower_ascii(support::trim(s));
}

// owner must come in already folded, as only the attendee's side is folded here. An entry counts
// as the user's when it has the account's address or one is_my_address knows, and one declined
// entry is enough, whatever the others say.
bool declined_by(const ordered_json& item, const std::string& owner) {
    const ordered_json& attendees = member(item, "attendees");
    if (!attendees.is_array()) return false;
    for (const auto& a : attendees) {
        std::string email = folded(text_of(a, "email"));
        if (email.empty() || (email != owner && !is_my_address(email))) continue;
        if (folded(text_of(a, "responseStatus")) == "declined") return true;
    }
    return false;
}

// Leaves out the account itself and entries marked as a resource, such as a room. Someone without
// a display name is shown by the part of the address before the '@'.
std::vector<std::string> participants(const ordered_json& item, const std::string& owner) {
    std::vector<std::string> names;
    const ordered_json& attendees = member(item, "attendees");
    if (!attendees.is_array()) return names;
    for (const auto& a : attendees) {
        std::string email = text_of(a, "email");
        if (folded(email) == owner) continue;
        if (const auto& resource = member(a, "resource");
            resource.is_boolean() && resource.get<bool>())
            continue;
        std::string name = text_of(a, "displayName");
        names.push_back(name.empty() ? email.substr(0, email.find('@')) : name);
    }
    return names;
}

std::string events_url(const std::string& calendar_id, TimePoint now) {
    std::string base = support::settings().calendar_api_base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Both ends carry the offset in force now, the one the window was made with.
    const Window window = window_for(now);
    const int offset = support::to_local(now).offset_seconds;
    // singleEvents has the API expand a series, so each item is one occurrence with its own start;
    // ordering by startTime is accepted only together with it.
    std::string query =
        support::form_encode({{"timeMin", support::format_iso({window.start, offset})},
                              {"timeMax", support::format_iso({window.end, offset})},
                              {"singleEvents", "true"},
                              {"orderBy", "startTime"},
                              {"maxResults", "250"}});
    // The id is encoded because it stands inside the path, where a '#' or '/' of its own would cut
    // or split the address.
    return base + "/calendars/" + support::percent_encode(calendar_id) + "/events?" + query;
}

ordered_json parse_answer(const std::string& body) {
    // With exceptions switched off, bad JSON comes back as a discarded value, so both kinds of
    // wrong answer leave here as an ApiAnswerError.
    ordered_json doc = ordered_json::parse(body, nullptr, false);
    if (doc.is_discarded()) throw ApiAnswerError("the Calendar API answer is not JSON");
    if (!doc.is_object()) throw ApiAnswerError("the Calendar API answer is not an object");
    return doc;
}

}  // namespace

// An all-day meeting carries "date" and no "dateTime", so it gives nullopt, while a dateTime that
// cannot be read throws. Only the UTC moment is handed on: for 10:00+01:00 that is 09:00 UTC, and
// the offset the API wrote is dropped.
std::optional<support::Instant> parse_api_time(const ordered_json& node) {
    std::string text = text_of(node, "dateTime");
    if (text.empty()) return std::nullopt;
    auto parsed = support::parse_iso(text);
    if (!parsed)
        throw ApiAnswerError("the Calendar API gave a bad dateTime: " +
                             support::utf8_take(text, 40));
    return support::local_instant(parsed->utc);
}

// The first hit wins: the item's own hangoutLink, then a video entry point (phone entries are
// passed over), and only then a link found in the free text, the description before the location.
std::optional<std::string> api_conference_url(const ordered_json& item) {
    if (std::string hangout = text_of(item, "hangoutLink"); !hangout.empty()) return hangout;
    const ordered_json& entry_points = member(member(item, "conferenceData"), "entryPoints");
    if (entry_points.is_array()) {
        for (const auto& point : entry_points) {
            std::string uri = text_of(point, "uri");
            if (text_of(point, "entryPointType") == "video" && !uri.empty()) return uri;
        }
    }
    for (const char* key : {"description", "location"}) {
        if (auto link = find_meeting_link(text_of(item, key))) return link;
    }
    return std::nullopt;
}

// Errors of the token, the request and the answer's form go to the caller as exceptions, so an
// empty result means that no meeting was left to show.
std::vector<Event> fetch_google(const calendars::CalendarEntry& calendar) {
    // An account or calendar id that is not a text counts as missing; so does an empty one,
    // which no token and no calendar can belong to.
    const std::string account = calendar.account();
    const std::string calendar_id = calendar.calendar_id();
    if (account.empty()) throw support::Error("the calendar has no account");
    if (calendar_id.empty()) throw support::Error("the calendar has no calendar_id");

    const std::string token = google_auth::access_token(account);
    support::HttpRequest request;
    request.url = events_url(calendar_id, support::now());
    request.headers = {{"Authorization", "Bearer " + token}};
    request.timeout = std::chrono::seconds(30);
    request.max_body = MAX_API_BYTES;
    const ordered_json answer = parse_answer(support::http_request(request).body);

    // Read again after the request, which may take up to 30 seconds: a meeting that began
    // meanwhile is then marked as running.
    const TimePoint now = support::now();
    const std::string owner = folded(account);
    std::optional<std::string> color;
    // Looked up in the entry's JSON first, so a missing colour, or one that is not a text, stays
    // nullopt.
    if (calendar.json().contains("color") && calendar.json()["color"].is_string())
        color = calendar.color();

    std::vector<Event> events;
    const ordered_json& items = member(answer, "items");
    // An answer without items is an empty calendar; items of another type are an error.
    if (items.is_null()) return events;
    if (!items.is_array()) throw ApiAnswerError("the Calendar API answer's items are not a list");
    for (const auto& item : items) {
        // One malformed item fails the whole read instead of dropping a meeting unnoticed.
        if (!item.is_object())
            throw ApiAnswerError("the Calendar API answer holds an item that is not an object");
        if (folded(text_of(item, "status")) == "cancelled") continue;
        auto start = parse_api_time(member(item, "start"));
        auto end = parse_api_time(member(item, "end"));
        // Drops all-day meetings, which have no time of day at either end.
        if (!start || !end) continue;
        if (declined_by(item, owner)) continue;

        Event e;
        std::string item_id = text_of(item, "id");
        // The item's own id tells apart two meetings that start together; the start only stands in
        // when there is none.
        e.id = calendar.id() + ":" + (item_id.empty() ? support::format_iso(*start) : item_id);
        e.calendar_id = calendar.id();
        e.calendar_name = calendar.name();
        e.color = color;
        std::string summary = text_of(item, "summary");
        e.summary = summary.empty() ? "Untitled" : summary;
        e.start = *start;
        e.end = *end;
        e.status = status_at(e.start, e.end, now);
        e.join_url = api_conference_url(item);
        std::string location = support::trim(text_of(item, "location"));
        // A location starting with "http" is not shown as a place. api_conference_url has already
        // searched the same text for a meeting link.
        if (!location.empty() && location.rfind("http", 0) != 0) e.location = location;
        e.attendees = participants(item, owner);
        e.uid = support::trim(text_of(item, "iCalUID"));
        events.push_back(std::move(e));
    }
    return events;
}

}  // namespace quorvel::calendar_data
