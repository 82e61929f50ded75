// The iCal reader: download, expand, and turn each occurrence into an Event.
#include "calendar_data/ical_reader.h"

#include <libical/ical.h>

#include <algorithm>

#include "calendar_data/meeting_link.h"
#include "calendar_data/my_addresses.h"
#include "calendars/calendars.h"
#include "support/http.h"
#include "support/pattern.h"
#include "support/text.h"

namespace quorvel::calendar_data {

namespace {

icalcomponent* mut(const icalcomponent* c) {
    return const_cast<icalcomponent*>(c);
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Removes every "mailto:" as written (lower case).
std::string strip_mailto(std::string s) {
    for (size_t at; (at = s.find("mailto:")) != std::string::npos;) s.erase(at, 7);
    return s;
}

std::string param(icalproperty* p, const char* name) {
    const char* v = icalproperty_get_parameter_as_string(p, name);
    return v ? std::string(v) : std::string();
}

// A property's value as text; nullopt when the component has no such property.
// libical drops a property whose value is empty and leaves an X-LIC-ERROR in its place.
bool dropped_as_empty(const icalcomponent* c, icalproperty_kind kind) {
    std::string needle =
        std::string("No value for ") + icalproperty_kind_to_string(kind) + " property";
    for (icalproperty* p = icalcomponent_get_first_property(mut(c), ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(mut(c), ICAL_XLICERROR_PROPERTY)) {
        const char* v = icalproperty_get_xlicerror(p);
        if (v && std::string_view(v).find(needle) != std::string_view::npos) return true;
    }
    return false;
}

std::optional<std::string> text_of(const icalcomponent* c, icalproperty_kind kind) {
    icalproperty* p = icalcomponent_get_first_property(mut(c), kind);
    if (!p) return dropped_as_empty(c, kind) ? std::optional<std::string>("") : std::nullopt;
    const char* v = nullptr;
    switch (kind) {
        case ICAL_SUMMARY_PROPERTY:
            v = icalproperty_get_summary(p);
            break;
        case ICAL_LOCATION_PROPERTY:
            v = icalproperty_get_location(p);
            break;
        case ICAL_DESCRIPTION_PROPERTY:
            v = icalproperty_get_description(p);
            break;
        case ICAL_URL_PROPERTY:
            v = icalproperty_get_url(p);
            break;
        default:
            v = icalproperty_get_value_as_string(p);
            break;
    }
    return support::sanitize_utf8(v ? v : "");
}

std::optional<std::string> x_property(const icalcomponent* c, const char* name) {
    for (icalproperty* p = icalcomponent_get_first_property(mut(c), ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(mut(c), ICAL_X_PROPERTY)) {
        const char* n = icalproperty_get_x_name(p);
        if (n && upper(n) == name) {
            const char* v = icalproperty_get_x(p);
            return support::sanitize_utf8(v ? v : "");
        }
    }
    return std::nullopt;
}

std::vector<icalproperty*> attendees_of(const icalcomponent* c) {
    std::vector<icalproperty*> out;
    for (icalproperty* p = icalcomponent_get_first_property(mut(c), ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(mut(c), ICAL_ATTENDEE_PROPERTY))
        out.push_back(p);
    return out;
}

std::string attendee_value(icalproperty* p) {
    const char* v = icalproperty_get_attendee(p);
    return v ? std::string(v) : std::string();
}

}  // namespace

bool is_declined(const icalcomponent* component, const std::string& owner) {
    for (icalproperty* p : attendees_of(component)) {
        std::string address =
            support::to_lower_ascii(support::trim(strip_mailto(attendee_value(p))));
        if (address.empty() || (address != owner && !is_my_address(address))) continue;
        // The first attendee that is the user decides.
        return upper(param(p, "PARTSTAT")) == "DECLINED";
    }
    return false;
}

std::vector<std::string> attendee_addresses(const icalcomponent* component) {
    std::string organizer;
    if (icalproperty* o =
            icalcomponent_get_first_property(mut(component), ICAL_ORGANIZER_PROPERTY)) {
        const char* v = icalproperty_get_organizer(o);
        organizer = support::to_lower_ascii(strip_mailto(v ? v : ""));
    }
    std::vector<std::string> names;
    for (icalproperty* p : attendees_of(component)) {
        std::string cutype = upper(param(p, "CUTYPE"));
        if (cutype == "RESOURCE" || cutype == "ROOM") continue;
        std::string address = support::to_lower_ascii(strip_mailto(attendee_value(p)));
        if (!organizer.empty() && organizer == address) continue;
        std::string cn = param(p, "CN");
        if (cn.empty() || cn == "mailto:") cn = address.substr(0, address.find('@'));
        names.push_back(support::sanitize_utf8(cn));
    }
    return names;
}

namespace {
// RFC 7986's CONFERENCE: the first web address among them, one offering video first (the
// others are often a telephone number or a dial-in page).
std::optional<std::string> conference_property(const icalcomponent* component) {
    static const support::Pattern web(R"(https?://\S+)",
                                      support::Pattern::CASELESS | support::Pattern::WHOLE);
    std::optional<std::string> first;
    for (icalproperty* p =
             icalcomponent_get_first_property(mut(component), ICAL_CONFERENCE_PROPERTY);
         p; p = icalcomponent_get_next_property(mut(component), ICAL_CONFERENCE_PROPERTY)) {
        const char* v = icalproperty_get_conference(p);
        std::string address = support::trim(support::sanitize_utf8(v ? v : ""));
        if (!web.matches(address)) continue;
        address = unwrap_link(address);
        if (upper(param(p, "FEATURE")).find("VIDEO") != std::string::npos) return address;
        if (!first) first = address;
    }
    return first;
}
}  // namespace

std::optional<std::string> conference_url(const icalcomponent* component,
                                          const std::string* location) {
    if (auto conf = conference_property(component)) return conf;
    if (auto conf = x_property(component, "X-GOOGLE-CONFERENCE"); conf && !conf->empty())
        return conf;
    if (auto url = text_of(component, ICAL_URL_PROPERTY);
        url && !url->empty() && has_meeting_link(*url))
        return unwrap_link(*url);
    for (auto kind : {ICAL_DESCRIPTION_PROPERTY, ICAL_LOCATION_PROPERTY}) {
        auto text = kind == ICAL_LOCATION_PROPERTY && location ? std::optional(*location)
                                                               : text_of(component, kind);
        if (text)
            if (auto link = find_meeting_link(*text)) return link;
    }
    // Outlook's HTML copy of the description, where the link may be behind a "Click here".
    if (auto alt = x_property(component, "X-ALT-DESC"))
        if (auto link = find_meeting_link(html_text(*alt))) return link;
    return std::nullopt;
}

namespace {
std::vector<Event> events_of(const ParsedFeed& feed, const calendars::CalendarEntry& calendar,
                             const std::vector<std::string>& owners, TimePoint now) {
    std::vector<Event> events;
    std::optional<std::string> color;
    if (calendar.json().contains("color") && calendar.json()["color"].is_string())
        color = calendar.color();
    for (const Occurrence& o : feed.expand()) {
        if (o.all_day) continue;
        auto status = feed.status_as_written(o.component);
        if (!status) status = text_of(o.component, ICAL_STATUS_PROPERTY);
        if (status && upper(*status) == "CANCELLED") continue;
        if (std::any_of(owners.begin(), owners.end(),
                        [&](const std::string& owner) { return is_declined(o.component, owner); }))
            continue;
        Event e;
        e.start = Instant{o.start, o.start_offset};
        e.end = o.has_end ? Instant{o.end, o.end_offset}
                          : Instant{o.start + std::chrono::hours(1), o.start_offset};
        auto summary = feed.summary_as_written(o.component);
        summary = summary ? support::sanitize_utf8(*summary)
                          : text_of(o.component, ICAL_SUMMARY_PROPERTY);
        e.id = calendar.id() + ":" + support::format_iso(e.start) + ":" + (summary ? *summary : "");
        e.calendar_id = calendar.id();
        e.calendar_name = calendar.name();
        e.color = color;
        e.summary = summary ? *summary : "Untitled";
        e.status = status_at(e.start, e.end, now);
        auto own_location = feed.location_as_written(o.component);
        e.join_url = conference_url(o.component, own_location ? &*own_location : nullptr);
        if (auto loc = own_location ? own_location : text_of(o.component, ICAL_LOCATION_PROPERTY)) {
            std::string trimmed = support::trim(*loc);
            if (!trimmed.empty() && trimmed.rfind("http", 0) != 0) e.location = trimmed;
        }
        e.attendees = attendee_addresses(o.component);
        if (auto uid = feed.uid_as_written(o.component))
            e.uid = support::sanitize_utf8(support::trim(*uid));
        else if (const char* uid = icalcomponent_get_uid(mut(o.component)))
            e.uid = support::sanitize_utf8(support::trim(uid));
        events.push_back(std::move(e));
    }
    return events;
}
}  // namespace

std::vector<Event> events_from_ics(std::string_view body, const calendars::CalendarEntry& calendar,
                                   const std::string& owner, TimePoint now) {
    return events_of(ParsedFeed(body, window_for(now)), calendar, {owner}, now);
}

std::vector<Event> events_from_ics(std::string&& body, const calendars::CalendarEntry& calendar,
                                   const std::string& owner, TimePoint now) {
    return events_of(ParsedFeed(std::move(body), window_for(now)), calendar, {owner}, now);
}

std::vector<Event> events_from_ics(std::string&& body, const calendars::CalendarEntry& calendar,
                                   const std::vector<std::string>& owners, TimePoint now) {
    std::vector<std::string> addresses;
    for (const auto& o : owners) addresses.push_back(support::to_lower_ascii(support::trim(o)));
    return events_of(ParsedFeed(std::move(body), window_for(now)), calendar, addresses, now);
}

std::vector<Event> fetch_one(const calendars::CalendarEntry& calendar) {
    if (!calendar.has("url")) throw FeedError("the calendar has no url");
    // An address written by hand as webcal:// is read as https://, as it is stored when added.
    std::string url = calendars::feed_address(calendar.url());
    support::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(30);
    request.max_body = MAX_FEED_BYTES;
    support::HttpResponse response = support::http_request(request);
    std::string owner = support::to_lower_ascii(support::trim(calendars::describe(url).owner));
    return events_from_ics(std::move(response.body), calendar, owner, support::now());
}

}  // namespace quorvel::calendar_data
