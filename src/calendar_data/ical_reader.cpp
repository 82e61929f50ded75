// The iCal reader: download, expand, and turn each occurrence into an Event.
#include "calendar_data/ical_reader.h"

#include <algorithm>

#include "calendar_data/ical_vevent.h"
#include "calendar_data/meeting_link.h"
#include "calendar_data/my_addresses.h"
#include "calendars/calendars.h"
#include "support/http.h"
#include "support/pattern.h"
#include "support/text.h"

namespace quorvel::calendar_data {

namespace {

// Fetches one calendar's feed and turns its timed occurrences into Event values. fetch_one
// downloads the body and passes it to an events_from_ics overload; these build a ParsedFeed and
// hand it to events_of, which walks the expanded occurrences. What a series shares is worked out
// by learn and held in a SeriesFacts until an occurrence comes from another VEVENT. The VEVENT
// pointers lead into the ParsedFeed, which therefore has to outlive the walk. Owner addresses must
// be trimmed and in lower case by the time is_declined compares them.
std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Removes every "mailto:" as written (lower case).
std::string strip_mailto(std::string s) {
    for (size_t at; (at = s.find("mailto:")) != std::string::npos;) s.erase(at, 7);
    return s;
}

std::optional<std::string> sanitized(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return support::sanitize_utf8(*text);
}

}  // namespace

// The attendee's address is trimmed and lower-cased before the comparison, so owner has to come in
// that form already. An empty owner matches nobody, because empty addresses are skipped, but
// is_my_address can still find the user.
bool is_declined(const ical::VEvent& event, const std::string& owner) {
    for (const ical::Attendee& a : event.attendees) {
        std::string address = support::to_lower_ascii(support::trim(strip_mailto(a.address)));
        if (address.empty() || (address != owner && !is_my_address(address))) continue;
        // The first attendee that is the user decides.
        return upper(a.partstat) == "DECLINED";
    }
    return false;
}

// Gives display names: the CN, or without one the part of the address before the @. Rooms,
// resources and the organizer are left out; without an organizer nobody is dropped on that
// account.
std::vector<std::string> attendee_addresses(const ical::VEvent& event) {
    std::string organizer;
    if (event.organizer) organizer = support::to_lower_ascii(strip_mailto(*event.organizer));
    std::vector<std::string> names;
    for (const ical::Attendee& a : event.attendees) {
        std::string cutype = upper(a.cutype);
        if (cutype == "RESOURCE" || cutype == "ROOM") continue;
        std::string address = support::to_lower_ascii(strip_mailto(a.address));
        if (!organizer.empty() && organizer == address) continue;
        std::string cn = a.cn;
        if (cn.empty() || cn == "mailto:") cn = address.substr(0, address.find('@'));
        names.push_back(support::sanitize_utf8(cn));
    }
    return names;
}

namespace {
// RFC 7986's CONFERENCE: the first web address among them, one offering video first (the
// others are often a telephone number or a dial-in page).
std::optional<std::string> conference_property(const ical::VEvent& event) {
    static const support::Pattern web(R"(https?://\S+)",
                                      support::Pattern::CASELESS | support::Pattern::WHOLE);
    std::optional<std::string> first;
    for (const ical::Conference& c : event.conferences) {
        std::string address = support::trim(support::sanitize_utf8(c.uri));
        if (!web.matches(address)) continue;
        address = unwrap_link(address);
        // A search rather than a comparison, so a list such as AUDIO,VIDEO counts. A video entry
        // is returned at once, even when an earlier entry without video is already held in first.
        if (upper(c.feature).find("VIDEO") != std::string::npos) return address;
        if (!first) first = address;
    }
    return first;
}
}  // namespace

// Tries the sources in a fixed order and stops at the first that yields something. URL counts only
// when has_meeting_link accepts it, while the description and location are searched for a link
// within their text.
std::optional<std::string> conference_url(const ical::VEvent& event) {
    if (auto conf = conference_property(event)) return conf;
    if (auto conf = sanitized(event.google_conference); conf && !conf->empty()) return conf;
    if (auto url = sanitized(event.url); url && !url->empty() && has_meeting_link(*url))
        return unwrap_link(*url);
    for (const auto* field : {&event.description, &event.location})
        if (auto text = sanitized(*field))
            if (auto link = find_meeting_link(*text)) return link;
    // Outlook's HTML copy of the description, where the link may be behind a "Click here".
    if (auto alt = sanitized(event.alt_description))
        if (auto link = find_meeting_link(html_text(*alt))) return link;
    return std::nullopt;
}

namespace {
// What an event's occurrences share, worked out once for the series rather than for each of
// them: a series' occurrences come one after another.
struct SeriesFacts {
    // The VEVENT these facts belong to, borrowed from the feed. It is null at first, so the first
    // timed occurrence calls learn.
    const ical::VEvent* event = nullptr;
    bool left_out = false;  // cancelled, or declined by the user
    std::optional<std::string> summary;
    std::optional<std::string> join_url, location;
    std::string uid;
    std::vector<std::string> attendees;
};

void learn(SeriesFacts& f, const ical::VEvent& ev, const std::vector<std::string>& owners) {
    // Starts from blank facts, so that the early return below leaves nothing of the previous
    // series behind.
    f = SeriesFacts{};
    f.event = &ev;
    // Cleaning a status's bytes never makes it read "CANCELLED": it is compared as written.
    f.left_out = (ev.status && upper(*ev.status) == "CANCELLED") ||
                 std::any_of(owners.begin(), owners.end(),
                             [&](const std::string& owner) { return is_declined(ev, owner); });
    if (f.left_out) return;
    f.summary = sanitized(ev.summary);
    f.join_url = conference_url(ev);
    if (auto loc = sanitized(ev.location)) {
        std::string trimmed = support::trim(*loc);
        // A location that begins with http is a link rather than a place and is not shown as one;
        // conference_url looks at the field on its own.
        if (!trimmed.empty() && trimmed.rfind("http", 0) != 0) f.location = std::move(trimmed);
    }
    f.attendees = attendee_addresses(ev);
    if (ev.uid) f.uid = support::sanitize_utf8(support::trim(*ev.uid));
}

std::vector<Event> events_of(const ParsedFeed& feed, const calendars::CalendarEntry& calendar,
                             const std::vector<std::string>& owners, TimePoint now) {
    std::vector<Event> events;
    std::optional<std::string> color;
    if (calendar.json().contains("color") && calendar.json()["color"].is_string())
        color = calendar.color();
    const std::string calendar_id = calendar.id(), calendar_name = calendar.name();
    SeriesFacts facts;
    for (const Occurrence& o : feed.expand()) {
        if (o.all_day) continue;
        // Compared by pointer: an override is a VEVENT of its own and gets its own facts. If
        // occurrences of two events alternated, the result would be the same, with learn called
        // more often.
        if (o.event != facts.event) learn(facts, *o.event, owners);
        if (facts.left_out) continue;
        Event e;
        e.start = Instant{o.start, o.start_offset};
        // An occurrence without an end is given one hour: 09:00 becomes 09:00 to 10:00, in the
        // start's offset.
        e.end = o.has_end ? Instant{o.end, o.end_offset}
                          : Instant{o.start + std::chrono::hours(1), o.start_offset};
        const std::string start = support::format_iso(e.start);
        // A missing summary is empty in the id, though the event itself shows "Untitled".
        const std::string& summary = facts.summary ? *facts.summary : std::string();
        // The 2 is for the two colons. The start tells a series' occurrences apart, and a changed
        // start or summary gives another id.
        e.id.reserve(calendar_id.size() + start.size() + summary.size() + 2);
        e.id.append(calendar_id).append(":").append(start).append(":").append(summary);
        e.calendar_id = calendar_id;
        e.calendar_name = calendar_name;
        e.color = color;
        e.summary = facts.summary ? *facts.summary : "Untitled";
        e.status = status_at(e.start, e.end, now);
        e.join_url = facts.join_url;
        e.location = facts.location;
        e.attendees = facts.attendees;
        e.uid = facts.uid;
        events.push_back(std::move(e));
    }
    return events;
}
}  // namespace

std::vector<Event> events_from_ics(std::string_view body, const calendars::CalendarEntry& calendar,
                                   const std::string& owner, TimePoint now) {
    // The temporary feed lives until events_of has returned, which keeps the VEVENT pointers valid
    // during the walk. The owner is passed on as given.
    return events_of(ParsedFeed(body, window_for(now)), calendar, {owner}, now);
}

std::vector<Event> events_from_ics(std::string&& body, const calendars::CalendarEntry& calendar,
                                   const std::string& owner, TimePoint now) {
    return events_of(ParsedFeed(std::move(body), window_for(now)), calendar, {owner}, now);
}

std::vector<Event> events_from_ics(std::string&& body, const calendars::CalendarEntry& calendar,
                                   const std::vector<std::string>& owners, TimePoint now) {
    std::vector<std::string> addresses;
    // Brings the addresses to the form is_declined compares against, so callers of this overload
    // need not do so.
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
    // The owner comes from the feed's address, not from its content, and is normalised here
    // because the overload called below does not do it.
    std::string owner = support::to_lower_ascii(support::trim(calendars::describe(url).owner));
    // The clock is read after the download, so a slow fetch does not set the window and the
    // statuses back.
    return events_from_ics(std::move(response.body), calendar, owner, support::now());
}

}  // namespace quorvel::calendar_data
