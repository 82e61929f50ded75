/*
 * Converts between points in time and local calendar fields, and writes and reads ISO 8601 text.
 * Whatever needs the system's time zone goes through to_local and from_local, which leave the zone
 * rules to the C library. format_iso works from the offset stored in the Instant alone, while
 * parse_iso turns to the local zone only when the text names no offset.
 */
#include "support/instant.h"

#include <cstdio>
#include <ctime>

#include "support/pattern.h"

namespace quorvel::support {

using namespace std::chrono;

LocalTime to_local(TimePoint t) {
    // Rounds down, not towards zero: half a second before 1970 belongs to second -1, not 0.
    std::time_t secs = duration_cast<seconds>(floor<seconds>(t).time_since_epoch()).count();
    std::tm tm{};
    localtime_r(&secs, &tm);
    return {tm.tm_year + 1900,
            tm.tm_mon + 1,
            tm.tm_mday,
            tm.tm_hour,
            tm.tm_min,
            tm.tm_sec,
            static_cast<int>(tm.tm_gmtoff)};
}

// The offset is the one in force at t itself, so summer and winter instants can differ.
Instant local_instant(TimePoint t) {
    return {t, to_local(t).offset_seconds};
}

// Can differ from the UTC date: 23:30 UTC at +01:00 is already the next day.
year_month_day local_date(TimePoint t) {
    LocalTime l = to_local(t);
    return year_month_day{year{l.year}, month{static_cast<unsigned>(l.month)},
                          day{static_cast<unsigned>(l.day)}};
}

TimePoint from_local(year_month_day d, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(d.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(d.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(d.day()));
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime find out whether summer time applies. A local time that a clock change skips or
    // repeats is settled by the C library.
    tm.tm_isdst = -1;
    std::time_t secs = std::mktime(&tm);
    return TimePoint(duration_cast<Micros>(seconds(secs)));
}

namespace {
// Two or four decimal digits at `out`, zero-padded.
char* put2(char* out, unsigned v) {
    // Writes just the last two digits of v and returns the place after them, so calls can be
    // chained.
    out[0] = static_cast<char>('0' + v / 10 % 10);
    out[1] = static_cast<char>('0' + v % 10);
    return out + 2;
}
}  // namespace

// Written by hand: every event's id and JSON carries it, and snprintf took most of a read's
// time after the parse.
std::string format_iso(const Instant& i) {
    // Shifted by the offset, the plain UTC calendar gives the local fields: 23:30 UTC with offset
    // 3600 becomes 00:30 of the next day.
    TimePoint wall = i.utc + seconds(i.offset_seconds);
    auto day_point = floor<days>(wall);
    year_month_day ymd{day_point};
    hh_mm_ss<Micros> hms{wall - day_point};
    int y = static_cast<int>(ymd.year());
    char buf[64];
    char* p = buf;
    if (y >= 0 && y <= 9999) {
        p = put2(put2(p, static_cast<unsigned>(y) / 100), static_cast<unsigned>(y) % 100);
    } else {
        // put2 has no room for a sign or a fifth digit.
        p += std::snprintf(buf, sizeof buf, "%04d", y);
    }
    *p++ = '-';
    p = put2(p, static_cast<unsigned>(ymd.month()));
    *p++ = '-';
    p = put2(p, static_cast<unsigned>(ymd.day()));
    *p++ = 'T';
    p = put2(p, static_cast<unsigned>(hms.hours().count()));
    *p++ = ':';
    p = put2(p, static_cast<unsigned>(hms.minutes().count()));
    *p++ = ':';
    p = put2(p, static_cast<unsigned>(hms.seconds().count()));
    if (auto frac = static_cast<long long>(hms.subseconds().count()); frac != 0) {
        *p++ = '.';
        // Filled from the last digit back, always six: 1500 microseconds become ".001500". Whole
        // seconds get no fraction.
        for (int k = 5; k >= 0; --k, frac /= 10) p[k] = static_cast<char>('0' + frac % 10);
        p += 6;
    }
    int off = i.offset_seconds;
    *p++ = off < 0 ? '-' : '+';
    // The sign is already written, so the parts below are taken from the absolute value: -5400
    // gives "-01:30".
    off = off < 0 ? -off : off;
    if (off / 3600 < 100) {
        p = put2(p, static_cast<unsigned>(off / 3600));
    } else {
        p += std::snprintf(p, static_cast<size_t>(buf + sizeof buf - p), "%02d", off / 3600);
    }
    *p++ = ':';
    p = put2(p, static_cast<unsigned>(off % 3600 / 60));
    // Some historical zones have offsets with seconds: 1172 gives "+00:19:32".
    if (off % 60 != 0) {
        *p++ = ':';
        p = put2(p, static_cast<unsigned>(off % 60));
    }
    return std::string(buf, static_cast<size_t>(p - buf));
}

// Local time without fraction or offset, so the text alone does not fix the instant.
std::string format_local_iso(TimePoint t) {
    LocalTime l = to_local(t);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", l.year, l.month, l.day, l.hour,
                  l.minute, l.second);
    return buf;
}

std::string format_local_hm(TimePoint t) {
    LocalTime l = to_local(t);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", l.hour, l.minute);
    return buf;
}

// A date alone means midnight, and a time needs at least hours and minutes. Anything before or
// after the pattern gives nullopt.
std::optional<Instant> parse_iso(std::string_view text) {
    // ASCII digits only: with Unicode properties \d would take any script's digits.
    static const Pattern re(
        R"(([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]{1,9}))?)?)?)"
        R"((Z|z|[+-][0-9]{2}(?::?[0-9]{2})?)?)",
        Pattern::WHOLE);
    auto found = re.search(text);
    if (!found) return std::nullopt;
    const auto& m = *found;
    // A part that was left out counts as 0; the groups read this way have at most four digits, so
    // stoi cannot overflow.
    auto num = [&](size_t k) { return m[k].empty() ? 0 : std::stoi(std::string(m[k])); };
    year_month_day d{year{num(1)}, month{static_cast<unsigned>(num(2))},
                     day{static_cast<unsigned>(num(3))}};
    // The pattern checks digits only; this refuses dates such as 30 February.
    if (!d.ok()) return std::nullopt;
    int h = num(4), mi = num(5), s = num(6);
    // Second 60 is let through for leap seconds and carries over: 23:59:60 becomes 00:00:00 of the
    // next day.
    if (h > 23 || mi > 59 || s > 60) return std::nullopt;
    long long micros = 0;
    if (!m[7].empty()) {
        std::string f(m[7]);
        // Pads or cuts to microseconds: "5" becomes 500000 and "1234567" becomes 123456.
        f.resize(6, '0');
        micros = std::stoll(f.substr(0, 6));
    }
    // Without an offset the text is local time, and the offset in force at that moment is stored
    // with it.
    if (m[8].empty()) {
        TimePoint t = from_local(d, h, mi, s) + Micros(micros);
        return local_instant(t);
    }
    int offset = 0;
    std::string z(m[8]);
    if (z != "Z" && z != "z") {
        int oh = std::stoi(z.substr(1, 2));
        int om = 0;
        // What follows the hours may be ":30", "30" or nothing, so "+05:30" and "+0530" mean the
        // same.
        std::string rest = z.substr(3);
        if (!rest.empty() && rest[0] == ':') rest.erase(0, 1);
        if (!rest.empty()) om = std::stoi(rest);
        if (oh > 23 || om > 59) return std::nullopt;
        // The sign covers hours and minutes together: "-03:30" gives -12600.
        offset = (oh * 3600 + om * 60) * (z[0] == '-' ? -1 : 1);
    }
    // The fields are first read as if they were UTC and the offset is then taken off: 12:00+02:00
    // is 10:00 UTC.
    TimePoint wall = TimePoint(sys_days(d).time_since_epoch()) + hours(h) + minutes(mi) +
                     seconds(s) + Micros(micros);
    return Instant{wall - seconds(offset), offset};
}

}  // namespace quorvel::support
