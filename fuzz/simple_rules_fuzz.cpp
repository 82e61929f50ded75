// The reader's own expansion of common rules against libical's. An input that begins with
// "BEGIN:" is a feed, read with and without the reader's own rules and property lines: the
// events must be the same. Any other input is a recurrence rule (up to the first newline) with a
// start and a stretch drawn from the bytes after it: the starts must be libical iterator's.
#include <fuzzer/FuzzedDataProvider.h>
#include <libical/ical.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "calendar_data/ical_reader.h"
#include "calendar_data/ical_rules.h"
#include "fuzz_checks.h"
#include "support/clock.h"

using namespace quorvel;

namespace {

// Gives one reading of a feed as a single text, so that two readings can be compared with one
// string comparison. An event becomes a line of id, end, link, place and attendees, with "-" for a
// missing link or place.
std::string events_of(std::string_view body, bool simple) {
    static const calendars::CalendarEntry entry =
        fuzz::entry_of({{"kind", "ics"}, {"url", "https://example.com/f.ics"}});
    calendar_data::use_simple_rules(simple);
    std::string out;
    try {
        for (const auto& e :
             calendar_data::events_from_ics(body, entry, "jane.doe@example.com", support::now())) {
            out += e.id + " " + support::format_iso(e.end) + " " + e.join_url.value_or("-") + " " +
                   e.location.value_or("-");
            for (const auto& a : e.attendees) out += " " + a;
            out += "\n";
        }
    } catch (const support::Error& e) {
        // A failure becomes part of the text, so both readings must fail with the same message or
        // neither may fail.
        out = std::string("failed: ") + e.what();
    }
    // The switch outlives this call, so the reader's own rules are turned on again for whatever
    // reads next.
    calendar_data::use_simple_rules(true);
    return out;
}

// Reads the date and time fields as if they were UTC, so that a day is 86400 seconds and no clock
// change shifts a start: 1970-01-02 00:00 gives 86400.
long long naive_seconds(const icaltimetype& t) {
    return icaltime_as_timet_with_zone(t, icaltimezone_get_utc_timezone());
}

void compare_rule(FuzzedDataProvider& in) {
    std::string text = in.ConsumeRandomLengthString(200);
    calendar_data::ParsedRule parsed(text.c_str());
    icalrecurrencetype& rule = parsed.rule();
    if (rule.freq == ICAL_NO_RECURRENCE) return;
    // UNTIL loses its zone because the start has none; both sides then compare plain fields.
    rule.until.zone = nullptr;
    icaltimetype start = icaltime_null_time();
    start.year = in.ConsumeIntegralInRange(1900, 2100);
    start.month = in.ConsumeIntegralInRange(1, 12);
    // The month and year must be drawn first, since they set the last day: 29 for February 2024,
    // 28 for February 2023.
    start.day = in.ConsumeIntegralInRange(1, icaltime_days_in_month(start.month, start.year));
    start.is_date = in.ConsumeBool();
    if (!start.is_date) {
        start.hour = in.ConsumeIntegralInRange(0, 23);
        start.minute = in.ConsumeIntegralInRange(0, 59);
    }
    // The stretch may begin up to 100 days before the start or 4000 after it, and lasts at least
    // one day. Its end does not belong to it.
    long long from = naive_seconds(start) + 86400LL * in.ConsumeIntegralInRange(-100, 4000);
    long long to = from + 86400LL * in.ConsumeIntegralInRange(1, 1000);
    auto simple = calendar_data::simple_rule(rule);
    // A rule the reader does not expand itself leaves nothing to compare.
    if (!simple) return;
    auto ours = calendar_data::simple_occurrences(*simple, naive_seconds(start), start.is_date,
                                                  from, to, 1000000);
    if (!ours) return;
    std::unique_ptr<icalrecur_iterator, void (*)(icalrecur_iterator*)> it(
        icalrecur_iterator_new(rule, start), icalrecur_iterator_free);
    if (!it) return;
    std::vector<long long> theirs;
    int steps = 0;
    for (icaltimetype t = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(t);
         t = icalrecur_iterator_next(it.get())) {
        // The iterator begins at the rule's start, not at the stretch, so starts before the
        // stretch count as steps too.
        if (++steps > 20000) return;  // too long to follow: no verdict
        long long s = naive_seconds(t);
        if (s >= to) break;
        if (s >= from) theirs.push_back(s);
    }
    if (*ours != theirs)
        fuzz::finding("RRULE:" + text + " from " + icaltime_as_ical_string(start) + ": " +
                      std::to_string(ours->size()) + " starts against libical's " +
                      std::to_string(theirs.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup_process();
    // libical would otherwise abort on malformed input, which here is ordinary.
    icalerror_set_errors_are_fatal(0);
    std::string_view body(reinterpret_cast<const char*>(data), size);
    if (body.substr(0, 6) == "BEGIN:") {
        std::string ours = events_of(body, true), theirs = events_of(body, false);
        if (ours != theirs)
            fuzz::finding("the reader's own rules give other events:\n" + ours + "libical's:\n" +
                          theirs);
        return 0;
    }
    FuzzedDataProvider in(data, size);
    compare_rule(in);
    return 0;
}
