// The pre-scan's notes of a VEVENT's lines: which property a line is, and what of it the
// decision whether the VEVENT can reach the window needs.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "calendar_data/ical_prescan.h"
#include "calendar_data/recurrence.h"

namespace quorvel::calendar_data::ical {

// Reads a VEVENT's property lines into the few numbers, flags and text views a RawEvent keeps.
// event_prop names the property and hands back the name's length; note_property needs both to
// split the line into parameters and value and to store the result. It calls naive_seconds and
// duration_seconds for times and param_of for TZID. Times are wall-clock seconds since 1970 with
// no zone applied; the TZID and a trailing Z are kept beside them. A time or duration that cannot
// be read becomes UNKNOWN rather than an error.
long long naive_seconds(std::string_view v, bool* is_date) {
    v = trim_view(v);
    // Reads n digits at a fixed position and gives -1 when one is missing or is no digit, so a
    // value that is too short fails the range checks below.
    auto digits = [&](size_t from, size_t n) -> long long {
        long long r = 0;
        for (size_t i = from; i < from + n; ++i) {
            if (i >= v.size() || v[i] < '0' || v[i] > '9') return -1;
            r = r * 10 + (v[i] - '0');
        }
        return r;
    };
    long long y = digits(0, 4), mo = digits(4, 2), d = digits(6, 2);
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31) return UNKNOWN;
    long long secs = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * DAY;
    if (v.size() == 8) {
        if (is_date) *is_date = true;
        return secs;
    }
    // Fifteen characters are the date, the T and six digits: 19700102T010000 gives 86400 + 3600 =
    // 90000. What follows them, such as a Z, is not looked at here; utc_value reports it
    // separately.
    if (v.size() < 15 || (v[8] != 'T' && v[8] != 't')) return UNKNOWN;
    long long h = digits(9, 2), mi = digits(11, 2), s = digits(13, 2);
    // A clock past 23:59:59 is left to the full reading, as libical's rules take it.
    if (h < 0 || mi < 0 || s < 0 || h > 23 || mi > 59 || s > 59) return UNKNOWN;
    if (is_date) *is_date = false;
    return secs + h * 3600 + mi * 60 + s;
}

// Adds up pairs of number and unit: -PT1H30M gives 3600 + 1800, negated to -5400. num is -1 while
// no digit is pending, so a unit without a number makes the whole value UNKNOWN.
long long duration_seconds(std::string_view v) {
    v = trim_view(v);
    bool neg = false;
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        neg = v[0] == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || (v[0] != 'P' && v[0] != 'p')) return UNKNOWN;
    long long total = 0, num = -1;
    bool in_time = false;
    for (size_t i = 1; i < v.size(); ++i) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(v[i])));
        if (std::isdigit(static_cast<unsigned char>(c))) {
            num = (num < 0 ? 0 : num) * 10 + (c - '0');
            // Checked after each digit, so that neither the next digit nor the multiplication by a
            // week's seconds can overflow num.
            if (num > 1000000000LL) return UNKNOWN;
            continue;
        }
        if (c == 'T') {
            in_time = true;
            continue;
        }
        if (num < 0) return UNKNOWN;
        // H, M and S count only after the T. P1M would be a month, which has no fixed length, and
        // gives UNKNOWN, while PT1M gives 60.
        long long unit = c == 'W'              ? 7 * DAY
                         : c == 'D'            ? DAY
                         : c == 'H' && in_time ? 3600
                         : c == 'M' && in_time ? 60
                         : c == 'S' && in_time ? 1
                                               : 0;
        if (unit == 0) return UNKNOWN;
        total += num * unit;
        num = -1;
    }
    return neg ? -total : total;
}
namespace {

// A parameter's value as written, quotes included; empty when absent.
std::string_view param_of(std::string_view line, std::string_view value, std::string_view name) {
    // The prefix is found from sizes alone, so value must be the untrimmed tail of line; a
    // shortened view would move the cut.
    std::string_view params = line.substr(0, line.size() - value.size());
    if (params.find('"') == std::string_view::npos) {
        // Nothing quoted (most lines): the parameters lie between semicolons, the last up to
        // the value's colon.
        if (!params.empty() && params.back() == ':') params.remove_suffix(1);
        for (size_t at = params.find(';'); at != std::string_view::npos;) {
            size_t next = params.find(';', at + 1);
            std::string_view p = params.substr(
                at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
            size_t eq = p.find('=');
            if (eq != std::string_view::npos && equals_ci(p.substr(0, eq), name))
                return p.substr(eq + 1);
            at = next;
        }
        return {};
    }
    // With quotes present, a semicolon or colon between them belongs to the parameter's text and
    // must not split it. The property's own name is not compared, because piece is unset until the
    // first separator.
    bool quoted = false;
    size_t piece = std::string_view::npos;  // where the current parameter's name begins
    for (size_t i = 0; i <= params.size(); ++i) {
        char c = i < params.size() ? params[i] : ';';
        if (c == '"') quoted = !quoted;
        if (quoted || (c != ';' && c != ':')) continue;
        if (piece != std::string_view::npos) {
            std::string_view p = params.substr(piece, i - piece);
            size_t eq = p.find('=');
            if (eq != std::string_view::npos && equals_ci(p.substr(0, eq), name))
                return p.substr(eq + 1);
        }
        piece = i + 1;
    }
    return {};
}

bool utc_value(std::string_view v) {
    v = trim_view(v);
    return !v.empty() && (v.back() == 'Z' || v.back() == 'z');
}

}  // namespace

// The name ends on the first physical line, or the line is none of them.
Prop event_prop(std::string_view line, size_t& name_size) {
    // The line must not be empty. Testing the first letter dismisses many lines before their name
    // is measured.
    char c = upper_ascii(line[0]);
    if (c != 'D' && c != 'R' && c != 'U' && c != 'S') return Prop::none;
    // The name, when it is no longer than the longest wanted, by its length.
    size_t n = 0;
    while (n < line.size() && n <= 13 && line[n] != ':' && line[n] != ';') ++n;
    if (n == line.size() || (line[n] != ':' && line[n] != ';')) return Prop::none;
    std::string_view name = line.substr(0, n);
    name_size = n;
    switch (n) {
        case 3:
            return equals_ci(name, "UID") ? Prop::uid : Prop::none;
        case 5:
            return equals_ci(name, "DTEND")   ? Prop::dtend
                   : equals_ci(name, "RRULE") ? Prop::rrule
                   : equals_ci(name, "RDATE") ? Prop::rdate
                                              : Prop::none;
        case 7:
            return equals_ci(name, "DTSTART")   ? Prop::dtstart
                   : equals_ci(name, "DTSTAMP") ? Prop::dtstamp
                                                : Prop::none;
        case 8:
            return equals_ci(name, "DURATION")   ? Prop::duration
                   : equals_ci(name, "SEQUENCE") ? Prop::sequence
                                                 : Prop::none;
        case 13:
            return equals_ci(name, "RECURRENCE-ID") ? Prop::recurrence_id : Prop::none;
        default:
            return Prop::none;
    }
}

// Adds one line to ev. name_size must be the length event_prop found for this same line, since the
// character there decides how the value is split off. When a property is repeated, fields such as
// start and dtend take the last line, while the counters, the first RRULE's text and the latest
// UNTIL carry over.
void note_property(RawEvent& ev, Prop kind, size_t name_size, std::string_view line) {
    // A line without parameters (most) has its value right after the name.
    const bool plain = line[name_size] == ':';
    std::string_view value = plain ? line.substr(name_size + 1) : prop_value(line);
    auto param = [&](std::string_view name) {
        return plain ? std::string_view() : param_of(line, value, name);
    };
    switch (kind) {
        case Prop::dtstart: {
            ++ev.dtstarts;
            bool is_date = false;
            ev.start = naive_seconds(value, &is_date);
            ev.start_is_date = is_date && ev.start != UNKNOWN;
            ev.start_tzid = param("TZID");
            ev.start_utc = utc_value(value);
            break;
        }
        case Prop::dtend:
            ++ev.dtends;
            // Kept apart from dtend, so that an end that is present but unreadable (UNKNOWN) can
            // be told from no DTEND.
            ev.has_dtend = true;
            ev.dtend = naive_seconds(value);
            ev.end_tzid = param("TZID");
            ev.end_utc = utc_value(value);
            break;
        case Prop::duration:
            ev.has_duration = true;
            ev.duration = duration_seconds(value);
            break;
        case Prop::recurrence_id:
            ev.has_recurrence_id = true;
            // Taken from right after the name, so the parameters are part of the text: the same
            // digits under another TZID make a different text.
            ev.recurrence_id_as_written = HashedText(line.substr(name_size));
            ev.recurrence_id = naive_seconds(value);
            ev.this_and_future = !plain && find_ci(line.substr(0, line.size() - value.size()),
                                                   "RANGE=THISANDFUTURE") != std::string_view::npos;
            break;
        case Prop::rrule: {
            if (++ev.rrules == 1) ev.rrule = trim_view(value);
            // Rules are written in capitals: a plain search finds the part where no letter is
            // small.
            bool small = std::any_of(value.begin(), value.end(),
                                     [](char c) { return c >= 'a' && c <= 'z'; });
            size_t u = small ? find_ci(value, "UNTIL=") : value.find("UNTIL=");
            if (u == std::string_view::npos) {
                // Without UNTIL the rule has no end known here, and that includes a rule limited
                // by COUNT.
                ev.rrule_open = true;
            } else {
                // In FREQ=DAILY;UNTIL=20250131;INTERVAL=2, u is 11 and the next semicolon is at
                // 25, so 25 - 11 - 6 = 8 characters are read from position 17.
                size_t e = value.find(';', u);
                long long until = naive_seconds(value.substr(
                    u + 6, e == std::string_view::npos ? std::string_view::npos : e - u - 6));
                // An unreadable UNTIL counts as no end, so that the series is not taken to stop
                // too early. Among several readable ones the latest stays.
                if (until == UNKNOWN)
                    ev.rrule_open = true;
                else
                    ev.until = std::max(ev.until, until);
            }
            break;
        }
        case Prop::rdate:
            ev.has_rdate = true;
            break;
        case Prop::uid:
            ev.uid = HashedText(trim_view(value));
            break;
        case Prop::sequence: {
            std::string_view digits = trim_view(value);
            int n = 0;
            // The whole text has to be a number: 3 gives 3, while 3x, an empty value or a number
            // too large for int gives 0.
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            ev.sequence = error == std::errc() && end == digits.data() + digits.size() ? n : 0;
            break;
        }
        case Prop::dtstamp:
            ev.dtstamp = trim_view(value);  // read only where two versions meet
            break;
        case Prop::none:
            break;
    }
}

}  // namespace quorvel::calendar_data::ical
