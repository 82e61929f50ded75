// A VEVENT's properties from libical's component, for the blocks the reader's own parser leaves
// to libical.
#include <string>

#include "calendar_data/ical_rules.h"
#include "calendar_data/ical_vevent.h"
#include "calendar_data/ical_zones.h"

namespace quorvel::calendar_data::ical {

namespace {

// Every property of one kind. libical keeps one property cursor per component, so a walk
// over one kind interleaved with another (or a first-property call) loses the rest.
std::vector<icalproperty*> properties(icalcomponent* c, icalproperty_kind kind) {
    std::vector<icalproperty*> out;
    // The walk ends before the vector is handed out, so callers may look up other properties of
    // `c` while they loop over it. The pointers still belong to the component.
    for (icalproperty* p = icalcomponent_get_first_property(c, kind); p;
         p = icalcomponent_get_next_property(c, kind))
        out.push_back(p);
    return out;
}

// A parameter's text, copied out of libical's storage. A missing parameter gives "", the same as
// an empty one.
std::string param(icalproperty* p, const char* name) {
    const char* v = icalproperty_get_parameter_as_string(p, name);
    return v ? std::string(v) : std::string();
}

// The value comes apart from its property because one RDATE period holds two of them; both then
// take the property's single TZID. nullopt when valid_time refuses the value.
std::optional<DateTime> date_time(icalproperty* prop, icaltimetype v) {
    if (!valid_time(v)) return std::nullopt;
    DateTime t;
    t.utc = icaltime_is_utc(v);
    t.wall = v;
    // `wall` carries no zone: what the pointer told is kept in `utc`, and the zone's name in
    // `tzid`.
    t.wall.zone = nullptr;
    icalparameter* p = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
    if (const char* tzid = p ? icalparameter_get_tzid(p) : nullptr) t.tzid = tzid;
    return t;
}

// libical drops a property whose value is empty and leaves an X-LIC-ERROR in its place.
bool dropped_as_empty(icalcomponent* c, icalproperty_kind kind) {
    // For ICAL_SUMMARY_PROPERTY this is "No value for SUMMARY property", looked for anywhere in
    // the note.
    std::string needle =
        std::string("No value for ") + icalproperty_kind_to_string(kind) + " property";
    for (icalproperty* p : properties(c, ICAL_XLICERROR_PROPERTY)) {
        const char* v = icalproperty_get_xlicerror(p);
        if (v && std::string_view(v).find(needle) != std::string_view::npos) return true;
    }
    return false;
}

// A property's value as text; "" when libical dropped it as empty, nullopt when absent.
std::optional<std::string> text_of(icalcomponent* c, icalproperty_kind kind) {
    icalproperty* p = icalcomponent_get_first_property(c, kind);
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
        // Of the kinds asked for here only STATUS comes this way: libical holds it as an
        // enumeration, so it is turned back into its text.
        default:
            v = icalproperty_get_value_as_string(p);
            break;
    }
    return std::string(v ? v : "");
}

// `name` must be given in upper case, as only the property's own name is folded. The first match
// wins. The X-LIC-ERROR notes are not consulted, so nullopt covers a property dropped as empty
// too.
std::optional<std::string> x_property(icalcomponent* c, std::string_view name) {
    for (icalproperty* p : properties(c, ICAL_X_PROPERTY)) {
        const char* n = icalproperty_get_x_name(p);
        std::string upper(n ? n : "");
        for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (n && upper == name) {
            const char* v = icalproperty_get_x(p);
            return std::string(v ? v : "");
        }
    }
    return std::nullopt;
}

void read_times(VEvent& ev, icalcomponent* c) {
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY))
        ev.dtstart = date_time(p, icalproperty_get_dtstart(p));
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY)) {
        // Set before the value is read, so an unreadable DTEND still differs from a missing one.
        ev.has_dtend = true;
        ev.dtend = date_time(p, icalproperty_get_dtend(p));
    }
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY)) {
        icaldurationtype d = icalproperty_get_duration(p);
        // In seconds: PT1H30M gives 5400. A bad duration leaves the field empty, as if there were
        // none.
        if (!icaldurationtype_is_bad_duration(d)) ev.duration = icaldurationtype_as_int(d);
    }
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
        ev.has_recurrence_id = true;
        ev.recurrence_id = date_time(p, icalproperty_get_recurrenceid(p));
        icalparameter* range = icalproperty_get_first_parameter(p, ICAL_RANGE_PARAMETER);
        ev.this_and_future = range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
    }
}

// `ev.rules` ends up pointing into `rules`, whose deque does not move its elements as it grows.
// The getter returns the rule by value, so it must be kept before its address is taken.
void read_recurrence(VEvent& ev, icalcomponent* c, RuleTexts& rules) {
    for (icalproperty* p : properties(c, ICAL_RRULE_PROPERTY))
        ev.rules.push_back(&rules.keep(icalproperty_get_rrule(p)));
    for (icalproperty* p : properties(c, ICAL_RDATE_PROPERTY)) {
        // Stays set even when the value below is skipped.
        ev.has_rdate = true;
        icaldatetimeperiodtype dp = icalproperty_get_rdate(p);
        RDateValue r;
        if (valid_time(dp.time)) {
            r.time = date_time(p, dp.time);
        } else {
            // A period leaves `dp.time` null. Without a readable start it is passed over; its end
            // is preferred to its duration, and PT5H30M becomes 19800 seconds. With neither, it is
            // kept with its start alone.
            r.period_start = date_time(p, dp.period.start);
            if (!r.period_start) continue;
            r.period_end = date_time(p, dp.period.end);
            if (!r.period_end && !icaldurationtype_is_bad_duration(dp.period.duration))
                r.period_seconds = icaldurationtype_as_int(dp.period.duration);
        }
        ev.rdates.push_back(std::move(r));
    }
    // Unreadable EXDATE values are left out, so they exclude nothing.
    for (icalproperty* p : properties(c, ICAL_EXDATE_PROPERTY))
        if (auto t = date_time(p, icalproperty_get_exdate(p))) ev.exdates.push_back(std::move(*t));
}

void read_people(VEvent& ev, icalcomponent* c) {
    if (icalproperty* o = icalcomponent_get_first_property(c, ICAL_ORGANIZER_PROPERTY)) {
        const char* v = icalproperty_get_organizer(o);
        ev.organizer = v ? v : "";
    }
    // Each ATTENDEE gives one entry, with an empty address when libical has no value for it.
    for (icalproperty* p : properties(c, ICAL_ATTENDEE_PROPERTY)) {
        const char* v = icalproperty_get_attendee(p);
        ev.attendees.push_back(
            {v ? v : "", param(p, "CN"), param(p, "PARTSTAT"), param(p, "CUTYPE")});
    }
    for (icalproperty* p : properties(c, ICAL_CONFERENCE_PROPERTY)) {
        const char* v = icalproperty_get_conference(p);
        ev.conferences.push_back({v ? v : "", param(p, "FEATURE")});
    }
}

}  // namespace

// Texts and times are copied, but the rules may still refer to parts owned by `c`, so the
// component must outlive the use of `ev.rules`.
VEvent vevent_from_component(icalcomponent* c, RuleTexts& rules) {
    VEvent ev;
    read_times(ev, c);
    read_recurrence(ev, c, rules);
    read_people(ev, c);
    // Unlike the fields read by text_of, a UID dropped as empty is not told from an absent one.
    if (const char* uid = icalcomponent_get_uid(c)) ev.uid = uid;
    ev.status = text_of(c, ICAL_STATUS_PROPERTY);
    ev.summary = text_of(c, ICAL_SUMMARY_PROPERTY);
    ev.location = text_of(c, ICAL_LOCATION_PROPERTY);
    ev.description = text_of(c, ICAL_DESCRIPTION_PROPERTY);
    ev.url = text_of(c, ICAL_URL_PROPERTY);
    ev.google_conference = x_property(c, "X-GOOGLE-CONFERENCE");
    ev.alt_description = x_property(c, "X-ALT-DESC");
    return ev;
}

}  // namespace quorvel::calendar_data::ical
