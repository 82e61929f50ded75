// A VEVENT as the reader uses it: the properties it reads, with their values as libical would
// give them. Read by the reader's own parser from the block's text, or, for the blocks that
// parser leaves to libical, from libical's component.
#pragma once
#include <libical/ical.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::calendar_data {

class RuleTexts;

namespace ical {

// A DATE or DATE-TIME value: its wall clock (a date at midnight) and "Z" or its TZID.
struct DateTime {
    icaltimetype wall{};  // without zone
    bool utc = false;
    std::string tzid;  // empty: floating (or UTC)
};

// One RDATE value: a date or date-time, or a period with its end or its duration.
struct RDateValue {
    std::optional<DateTime> time;
    std::optional<DateTime> period_start, period_end;
    std::optional<long long> period_seconds;
};

struct Attendee {
    std::string address;  // the CAL-ADDRESS as written, "mailto:" included
    std::string cn, partstat, cutype;
};

struct Conference {
    std::string uri;
    std::string feature;
};

struct VEvent {
    // DTSTART, DTEND and RECURRENCE-ID when present and readable; a DTEND that is present but
    // unreadable gives the occurrence no end (a DURATION does not stand in for it).
    std::optional<DateTime> dtstart, dtend, recurrence_id;
    bool has_dtend = false;
    bool has_recurrence_id = false;
    bool this_and_future = false;  // RECURRENCE-ID;RANGE=THISANDFUTURE
    std::optional<long long> duration;
    // Each RRULE, read once for the whole feed (owned by the feed's RuleTexts): an export's
    // series share a few hundred rules of 2.7 kB each.
    std::vector<const icalrecurrencetype*> rules;
    bool has_rdate = false;
    std::vector<RDateValue> rdates;
    std::vector<DateTime> exdates;

    std::optional<std::string> uid, status, summary, location, description, url;
    std::optional<std::string> organizer;
    std::optional<std::string> google_conference, alt_description;  // the X- properties
    std::vector<Attendee> attendees;
    std::vector<Conference> conferences;
};

// The reader's own reading of a VEVENT block (BEGIN:VEVENT to END:VEVENT, with the pre-scan's
// repairs, NULs as blanks), with `summary` (the first SUMMARY as written, read by the pre-scan)
// in place of libical's, into `out` (empty). False when any line is of a form whose reading is
// left to libical; `out` is then to be read again.
bool read_vevent(std::string_view block, std::optional<std::string> summary, bool summary_seen,
                 RuleTexts& rule_texts, VEvent& out);

// The same properties from libical's component; its rules are kept in `rules`.
VEvent vevent_from_component(icalcomponent* component, RuleTexts& rules);

}  // namespace ical
}  // namespace quorvel::calendar_data
