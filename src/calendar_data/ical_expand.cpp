// The expansion facility over libical: a one-pass pre-scan of the body, a
// libical parse of what can reach the window, and recurrence expansion started at the window.
#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "calendar_data/ical_reader.h"
#include "calendar_data/recurrence.h"
#include "calendar_data/windows_zones.h"
#include "support/instant.h"

namespace quorvel::calendar_data {

using namespace std::chrono;

namespace {

constexpr long long DAY = 86400;
// Zones differ from UTC by at most 14 hours each way; two days cover any pair of them.
constexpr long long MARGIN = 2 * DAY;
// Most recurrence steps spent on one rule before it is cut short.
constexpr int MAX_RECUR_STEPS = 200000;
constexpr long long UNKNOWN = std::numeric_limits<long long>::min();

// ---------------------------------------------------------------- pre-scan helpers

// ASCII only: every name compared is ASCII, and the locale's toupper costs a call a byte.
char upper_ascii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `prefix` is upper case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (upper_ascii(s[i]) != prefix[i]) return false;
    return true;
}

// `name` is upper case.
bool equals_ci(std::string_view s, std::string_view name) {
    return s.size() == name.size() && starts_with_ci(s, name);
}

// Where upper-case `needle` first occurs in `s`, letter case aside.
size_t find_ci(std::string_view s, std::string_view needle) {
    for (size_t i = 0; i + needle.size() <= s.size(); ++i)
        if (starts_with_ci(s.substr(i), needle)) return i;
    return std::string_view::npos;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = upper_ascii(c);
    return out;
}

std::string_view trim_view(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The property name of a content line (up to ";" or ":") as written.
std::string_view prop_name(std::string_view line) {
    size_t end = line.find_first_of(";:");
    return line.substr(0, end == std::string_view::npos ? line.size() : end);
}

// The value after the first ":" outside double quotes.
std::string_view prop_value(std::string_view line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return line.substr(i + 1);
    }
    return {};
}

// "YYYYMMDD" or "YYYYMMDDTHHMMSS[Z]" as seconds of its wall clock read as UTC.
long long naive_seconds(std::string_view v, bool* is_date = nullptr) {
    v = trim_view(v);
    auto digits = [&](size_t from, size_t n) -> long long {
        long long r = 0;
        for (size_t i = from; i < from + n; ++i) {
            if (i >= v.size() || !std::isdigit(static_cast<unsigned char>(v[i]))) return -1;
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
    if (v.size() < 15 || (v[8] != 'T' && v[8] != 't')) return UNKNOWN;
    long long h = digits(9, 2), mi = digits(11, 2), s = digits(13, 2);
    // A clock past 23:59:59 is left to the full reading, as libical's rules take it.
    if (h < 0 || mi < 0 || s < 0 || h > 23 || mi > 59 || s > 59) return UNKNOWN;
    if (is_date) *is_date = false;
    return secs + h * 3600 + mi * 60 + s;
}

// RFC 5545 DURATION in seconds; UNKNOWN when it is not one.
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
            if (num > 1000000000LL) return UNKNOWN;
            continue;
        }
        if (c == 'T') {
            in_time = true;
            continue;
        }
        if (num < 0) return UNKNOWN;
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

// What the pre-scan learns of one VEVENT, without a full parse.
struct RawEvent {
    size_t begin = 0, end = 0;  // byte range in the body, END:VEVENT line included
    std::string closing;        // END lines the body left out, written after the range
    size_t summary_at = std::string_view::npos;  // where the first SUMMARY line begins
    // Views into the body, or into the scan's copies of folded lines.
    std::string_view uid;
    long long start = UNKNOWN, dtend = UNKNOWN, duration = UNKNOWN, rid = UNKNOWN;
    bool start_is_date = false;
    bool has_dtend = false, has_duration = false, has_rid = false, has_rdate = false;
    bool rid_this_and_future = false;  // RECURRENCE-ID;RANGE=THISANDFUTURE
    int rrules = 0;
    bool rrule_open = false;  // an RRULE without UNTIL (COUNT or endless)
    long long until = UNKNOWN;
    std::string_view rrule;                 // the first RRULE's value
    std::string_view start_tzid, end_tzid;  // TZID parameters as written
    bool start_utc = false, end_utc = false;
    int dtstarts = 0, dtends = 0;

    // The naive length, or "unknown" as a very long one.
    long long length() const {
        if (start == UNKNOWN) return 400 * DAY;
        if (has_dtend) return dtend == UNKNOWN ? 400 * DAY : std::max(0LL, dtend - start);
        if (has_duration) return duration == UNKNOWN ? 400 * DAY : std::max(0LL, duration);
        return start_is_date ? DAY : 0;
    }
};

// A TEXT value with its escapes (\\ \; \, \n \N) read; blanks stay as written.
std::string unescape_text(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        char n = v[++i];
        out += n == 'n' || n == 'N' ? '\n' : n;
    }
    return out;
}

// The value of the content line that begins at `at`, unfolded, its TEXT escapes read and
// its blanks as written.
std::string text_value_at(std::string_view body, size_t at) {
    std::string line;
    for (size_t pos = at; pos < body.size();) {
        size_t nl = body.find('\n', pos);
        std::string_view piece =
            body.substr(pos, (nl == std::string_view::npos ? body.size() : nl) - pos);
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        line.append(pos == at ? piece : piece.substr(1));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
        if (pos >= body.size() || (body[pos] != ' ' && body[pos] != '\t')) break;
    }
    return unescape_text(prop_value(line));
}

// A parameter's value as written, quotes included; empty when absent.
std::string_view param_of(std::string_view line, std::string_view value, std::string_view name) {
    std::string_view params = line.substr(0, line.size() - value.size());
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

void note_property(RawEvent& ev, std::string_view line) {
    std::string_view name = prop_name(line);
    std::string_view value = prop_value(line);
    if (equals_ci(name, "DTSTART")) {
        ++ev.dtstarts;
        bool is_date = false;
        ev.start = naive_seconds(value, &is_date);
        ev.start_is_date = is_date && ev.start != UNKNOWN;
        ev.start_tzid = param_of(line, value, "TZID");
        ev.start_utc = utc_value(value);
    } else if (equals_ci(name, "DTEND")) {
        ++ev.dtends;
        ev.has_dtend = true;
        ev.dtend = naive_seconds(value);
        ev.end_tzid = param_of(line, value, "TZID");
        ev.end_utc = utc_value(value);
    } else if (equals_ci(name, "DURATION")) {
        ev.has_duration = true;
        ev.duration = duration_seconds(value);
    } else if (equals_ci(name, "RECURRENCE-ID")) {
        ev.has_rid = true;
        ev.rid = naive_seconds(value);
        ev.rid_this_and_future = find_ci(line.substr(0, line.size() - value.size()),
                                         "RANGE=THISANDFUTURE") != std::string_view::npos;
    } else if (equals_ci(name, "RRULE")) {
        if (++ev.rrules == 1) ev.rrule = trim_view(value);
        size_t u = find_ci(value, "UNTIL=");
        if (u == std::string_view::npos) {
            ev.rrule_open = true;
        } else {
            size_t e = value.find(';', u);
            long long until = naive_seconds(value.substr(
                u + 6, e == std::string_view::npos ? std::string_view::npos : e - u - 6));
            if (until == UNKNOWN)
                ev.rrule_open = true;
            else
                ev.until = std::max(ev.until, until);
        }
    } else if (equals_ci(name, "RDATE")) {
        ev.has_rdate = true;
    } else if (equals_ci(name, "UID")) {
        ev.uid = trim_view(value);
    }
}

// Only these properties of a VEVENT matter to the pre-scan; the rest are passed over.
bool wanted(std::string_view line) {
    char c = upper_ascii(line[0]);
    if (c != 'D' && c != 'R' && c != 'U') return false;
    for (std::string_view name :
         {"DTSTART", "DTEND", "DURATION", "RECURRENCE-ID", "RRULE", "RDATE", "UID"}) {
        if (line.size() > name.size() && starts_with_ci(line, name) &&
            (line[name.size()] == ':' || line[name.size()] == ';'))
            return true;
    }
    return false;
}

// What becomes of a VEVENT's content line in libical's parse. libical spends about 11,000
// instructions on a property, and a recurrence value holds 2.7 kB: a line of a plain form
// the reader never reads is left out, and a plain RRULE the reader reads itself.
enum class Lean { keep, drop, own_rule };

bool all_digits(std::string_view v) {
    return !v.empty() &&
           std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool plain_stamp(std::string_view v) {
    if (v.size() == 16 && v.back() == 'Z') v.remove_suffix(1);
    return v.size() == 15 && v[8] == 'T' && all_digits(v.substr(0, 8)) && all_digits(v.substr(9));
}

Lean lean_kind(std::string_view line) {
    size_t colon = line.find(':');
    // An empty value is noted by libical (an empty SUMMARY is read as such): kept.
    if (colon == std::string_view::npos || colon + 1 == line.size()) return Lean::keep;
    std::string_view head = line.substr(0, colon), value = line.substr(colon + 1);
    if (head == "RRULE") {
        for (char c : value)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '=' || c == ';' ||
                  c == ',' || c == '+' || c == '-'))
                return Lean::keep;
        return Lean::own_rule;
    }
    if (head == "DTSTAMP" || head == "CREATED" || head == "LAST-MODIFIED")
        return plain_stamp(value) ? Lean::drop : Lean::keep;
    if (head == "SEQUENCE" || head == "PRIORITY")
        return all_digits(value) && value.size() < 10 ? Lean::drop : Lean::keep;
    if (head == "TRANSP")
        return value == "OPAQUE" || value == "TRANSPARENT" ? Lean::drop : Lean::keep;
    if (head == "CLASS")
        return value == "PUBLIC" || value == "PRIVATE" || value == "CONFIDENTIAL" ? Lean::drop
                                                                                  : Lean::keep;
    if (head.size() > 2 && head.substr(0, 2) == "X-" && head.find('"') == std::string_view::npos) {
        std::string_view name = head.substr(0, head.find(';'));
        for (char c : name)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-'))
                return Lean::keep;
        // The reader's own X property, and libical's notes.
        if (equals_ci(name, "X-GOOGLE-CONFERENCE") || starts_with_ci(name, "X-LIC-"))
            return Lean::keep;
        return Lean::drop;
    }
    return Lean::keep;
}

// Appends a VEVENT's block to `out` for libical, less its lean lines; the values of the RRULEs
// left out that libical would have read go to `rules` (one it cannot read, it drops as well).
void append_lean(std::string_view block, std::string& out, std::vector<std::string>& rules) {
    int depth = 0;
    for (size_t pos = 0; pos < block.size();) {
        size_t nl = block.find('\n', pos);
        size_t end = nl == std::string_view::npos ? block.size() : nl + 1;
        std::string_view line = block.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        bool folded = false;
        while (end < block.size() && (block[end] == ' ' || block[end] == '\t')) {
            folded = true;
            nl = block.find('\n', end);
            end = nl == std::string_view::npos ? block.size() : nl + 1;
        }
        Lean kind = Lean::keep;
        if (starts_with_ci(line, "BEGIN:"))
            ++depth;
        else if (starts_with_ci(line, "END:"))
            --depth;
        else if (depth == 1 && !(line.size() > 0 && (line[0] == ' ' || line[0] == '\t')))
            kind = lean_kind(line);
        if (kind == Lean::own_rule && folded) kind = Lean::keep;
        if (kind == Lean::own_rule) {
            std::string value(line.substr(line.find(':') + 1));
            ParsedRule rule(value.c_str());
            if (rule.rule().freq != ICAL_NO_RECURRENCE) rules.push_back(std::move(value));
        }
        if (kind == Lean::keep) out.append(block.substr(pos, end - pos));
        pos = end;
    }
}

// A VTIMEZONE block: its byte range and the END lines the body left out.
struct RawZone {
    size_t begin, end;
    std::string closing;
};

struct Scan {
    std::vector<RawZone> timezones;
    std::vector<RawEvent> events;
    std::deque<std::string> unfolded;  // the folded lines read, unfolded, for the views above
    std::string x_wr_timezone;
    // Mends for libical, in body order: an END line that closes nothing is left out (libical
    // warns on stderr and ends the component there), and the components an END closes
    // implicitly get their own END lines (libical gives up on the whole feed otherwise).
    struct Mend {
        size_t begin, end;  // body[begin, end) is replaced by `text`
        std::string text;
    };
    std::vector<Mend> mends;
};

// Appends body[b, e) to text, mended.
void append_range(std::string& text, std::string_view body, size_t b, size_t e, const Scan& scan) {
    auto it = std::lower_bound(scan.mends.begin(), scan.mends.end(), b,
                               [](const Scan::Mend& m, size_t at) { return m.begin < at; });
    for (; it != scan.mends.end() && it->begin < e; ++it) {
        text.append(body.substr(b, it->begin - b));
        text.append(it->text);
        b = it->end;
    }
    text.append(body.substr(b, e - b));
}

// Components that only a VCALENDAR holds: a BEGIN of one inside another component means the
// feed left that one unclosed (a misspelt END), so it is closed there and costs only itself.
bool top_level_component(std::string_view name) {
    for (std::string_view known :
         {"VEVENT", "VTODO", "VJOURNAL", "VFREEBUSY", "VTIMEZONE", "VAVAILABILITY"})
        if (name == known) return true;
    return false;
}

// Whether a line, once the lines that continue it are added, may read BEGIN or END: it begins
// with either word, or is the start of one.
bool may_unfold_to_boundary(std::string_view line) {
    for (std::string_view word : {"BEGIN", "END"}) {
        size_t n = std::min(line.size(), word.size());
        if (equals_ci(line.substr(0, n), word.substr(0, n))) return true;
    }
    return false;
}

// One pass over the body: component boundaries and the few properties the decision needs.
Scan prescan(std::string_view body) {
    Scan scan;
    scan.events.reserve(body.size() / 256 + 16);
    std::vector<std::string> stack;
    bool seen_calendar = false, seen_content = false;
    size_t tz_begin = 0;
    RawEvent current;
    std::string folded;         // the logical line being gathered, when it is one we read
    std::string_view gathered;  // that line while it is one line of the body
    bool gathering = false;
    bool after_blank = false;  // the last line that is no continuation was empty
    enum class Where { other, calendar, event } gather_for = Where::other;

    // Closes the open components down to `depth` (1-based) at body offset `at`, as if their
    // END lines stood there; `at` ends the range of a closed VEVENT or VTIMEZONE.
    auto close_to = [&](size_t depth, size_t at, bool explicit_end, size_t end_at) {
        std::string closing;
        for (size_t i = stack.size(); i > depth + (explicit_end ? 1 : 0); --i)
            closing += "END:" + stack[i - 1] + "\r\n";
        if (!explicit_end) {
            // The END lines go after the range: nothing of the body is left to copy.
            if (stack.size() >= 2 && stack[1] == "VEVENT") {
                current.end = at;
                current.closing = std::move(closing);
                scan.events.push_back(std::move(current));
                current = RawEvent{};
            } else if (stack.size() >= 2 && stack[1] == "VTIMEZONE") {
                scan.timezones.push_back({tz_begin, at, std::move(closing)});
            }
            stack.resize(depth);
            return;
        }
        if (!closing.empty()) scan.mends.push_back({at, at, std::move(closing)});
        if (depth == 1 && stack[1] == "VEVENT") {
            current.end = end_at;
            scan.events.push_back(std::move(current));
            current = RawEvent{};
        } else if (depth == 1 && stack[1] == "VTIMEZONE") {
            scan.timezones.push_back({tz_begin, end_at, {}});
        }
        stack.resize(depth);
    };

    auto finish_line = [&] {
        if (!gathering) return;
        gathering = false;
        std::string_view line = gathered;
        if (line.data() == nullptr) line = scan.unfolded.emplace_back(std::move(folded));
        if (gather_for == Where::event)
            note_property(current, line);
        else if (gather_for == Where::calendar && equals_ci(prop_name(line), "X-WR-TIMEZONE"))
            scan.x_wr_timezone = std::string(trim_view(prop_value(line)));
    };

    size_t pos = 0;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
    while (pos < body.size()) {
        size_t nl = body.find('\n', pos);
        size_t next = nl == std::string_view::npos ? body.size() : nl + 1;
        std::string_view line =
            body.substr(pos, (nl == std::string_view::npos ? body.size() : nl) - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t line_begin = pos;
        pos = next;
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            // After a blank line a continuation continues nothing. libical reads it as a line
            // of its own (" END:VEVENT" there ended the component and lost the next), so it is
            // left out.
            if (after_blank) {
                scan.mends.push_back({line_begin, next, {}});
                continue;
            }
            if (gathering) {
                if (gathered.data() != nullptr) folded.assign(gathered);
                gathered = {};
                folded.append(line.substr(1));
            }
            continue;
        }
        finish_line();
        after_blank = line.empty();
        if (trim_view(line).empty()) continue;
        if (!seen_content) {
            seen_content = true;
            if (!starts_with_ci(line, "BEGIN:VCALENDAR")) throw FeedError("not an iCalendar feed");
        }
        // A folded BEGIN or END line ("EN" and " D:VEVENT"; no writer folds lines so short) is
        // one for libical, which unfolds first, and none for this scan, which sees the pieces:
        // it is left out whole. A line that begins with a NUL continues one for libical too.
        if (next < body.size() && (body[next] == ' ' || body[next] == '\t' || body[next] == '\0') &&
            may_unfold_to_boundary(line)) {
            std::string head(line.substr(0, 24));
            size_t end = next;
            while (end < body.size() &&
                   (body[end] == ' ' || body[end] == '\t' || body[end] == '\0')) {
                size_t nl2 = body.find('\n', end);
                std::string_view piece = body.substr(
                    end + 1, (nl2 == std::string_view::npos ? body.size() : nl2) - end - 1);
                if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
                if (head.size() < 24) head.append(piece.substr(0, 24 - head.size()));
                end = nl2 == std::string_view::npos ? body.size() : nl2 + 1;
            }
            std::string_view unfolded =
                trim_view(std::string_view(head).substr(0, head.find_first_of(":;")));
            while (!unfolded.empty() && unfolded.back() == '\0') unfolded.remove_suffix(1);
            if (equals_ci(unfolded, "BEGIN") || equals_ci(unfolded, "END")) {
                scan.mends.push_back({line_begin, end, {}});
                pos = end;
                continue;
            }
        }
        // BEGIN or END with parameters, with no value or with blanks (or NULs, which libical
        // reads as blanks) before its colon is no boundary here; libical takes it for one in
        // some places (it ended a VEVENT at "END   :VEVENT" and then warned of the real END) and
        // gives up on the whole feed in others, so it is left out.
        std::string_view name = line.substr(0, line.find_first_of(":;")), bare = name;
        while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t' || bare.back() == '\0'))
            bare.remove_suffix(1);
        if ((equals_ci(bare, "BEGIN") || equals_ci(bare, "END")) &&
            (name.size() == line.size() || line[name.size()] != ':' ||
             bare.size() != name.size())) {
            scan.mends.push_back({line_begin, next, {}});
            continue;
        }
        if (starts_with_ci(line, "BEGIN:")) {
            std::string name = upper(trim_view(line.substr(6)));
            if (stack.empty() && name != "VCALENDAR") throw FeedError("not an iCalendar feed");
            if (name == "VCALENDAR") seen_calendar = true;
            if (stack.size() > 1 && top_level_component(name)) close_to(1, line_begin, false, 0);
            if (stack.size() == 1 && name == "VEVENT") {
                current = RawEvent{};
                current.begin = line_begin;
            } else if (stack.size() == 1 && name == "VTIMEZONE") {
                tz_begin = line_begin;
            }
            stack.push_back(std::move(name));
            if (stack.size() > 32) throw FeedError("components nested too deep");
            continue;
        }
        if (starts_with_ci(line, "END:")) {
            std::string name = upper(trim_view(line.substr(4)));
            auto it = std::find(stack.rbegin(), stack.rend(), name);
            if (it == stack.rend()) {
                scan.mends.push_back({line_begin, next, {}});
                continue;
            }
            size_t depth = static_cast<size_t>(stack.rend() - it);  // 1-based depth of the match
            close_to(depth - 1, line_begin, true, next);
            continue;
        }
        if (stack.size() == 2 && current.summary_at == std::string_view::npos && line.size() > 7 &&
            (line[7] == ':' || line[7] == ';') && starts_with_ci(line, "SUMMARY") &&
            stack[1] == "VEVENT") {
            current.summary_at = line_begin;  // read only for the events that are kept
            continue;
        }
        if (stack.size() == 2 && stack[1] == "VEVENT" && wanted(line)) {
            gathering = true;
            gather_for = Where::event;
            gathered = line;
        } else if (stack.size() == 1 && starts_with_ci(line, "X-WR-TIMEZONE")) {
            gathering = true;
            gather_for = Where::calendar;
            gathered = line;
        }
    }
    finish_line();
    if (!seen_calendar) throw FeedError("not an iCalendar feed");
    if (!stack.empty()) throw FeedError("the feed is cut short");
    return scan;
}

// Could this VEVENT yield or suppress an occurrence in [ws, we)? Never wrong the other way.
bool may_reach(const RawEvent& ev, long long ws, long long we,
               const std::unordered_map<std::string_view, long long>& series_length) {
    if (ev.start == UNKNOWN) return true;  // let the full parse decide
    long long len = ev.length();
    bool own_near = ev.start <= we + MARGIN && ev.start + len >= ws - MARGIN;
    if (ev.has_rid) {
        if (own_near) return true;
        // The override also moves every later occurrence, to its own start or after.
        if (ev.rid_this_and_future && ev.start <= we + MARGIN) return true;
        if (ev.rid == UNKNOWN) return true;
        auto it = series_length.find(ev.uid);
        long long master_len = it == series_length.end() ? len : std::max(len, it->second);
        return ev.rid <= we + MARGIN && ev.rid + master_len >= ws - MARGIN;
    }
    if (ev.rrules > 0 || ev.has_rdate) {
        if (ev.start > we + MARGIN) return false;  // the series begins after the window
        if (ev.has_rdate || ev.rrule_open || ev.until == UNKNOWN) return true;
        return ev.until + len >= ws - MARGIN;
    }
    if (ev.start_is_date) return false;  // a single all-day event is never listed
    return own_near;
}

// ---------------------------------------------------------------- libical helpers

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

struct RecurFree {
    void operator()(icalrecur_iterator* r) const { icalrecur_iterator_free(r); }
};

struct ZoneFree {
    void operator()(icaltimezone* z) const { icaltimezone_free(z, 1); }
};

std::once_flag g_ical_setup;

// Every read starts here, so the first one fills libical's table of zones while the others
// wait: libical fills it on first use without holding back readers on other threads, and a
// zone looked up meanwhile was added to the half-filled table at the same time (a crash).
void setup_libical() {
    std::call_once(g_ical_setup, [] {
        icalerror_set_errors_are_fatal(0);
        icaltimezone_get_builtin_timezones();
    });
}

// Zones built from the system's zone data for IANA names libical's own list lacks; kept for
// the process's life, as libical keeps its builtin zones.
std::mutex g_system_zones_lock;
std::map<std::string, std::unique_ptr<icaltimezone, ZoneFree>>& system_zones() {
    static std::map<std::string, std::unique_ptr<icaltimezone, ZoneFree>> zones;
    return zones;
}

icaltimezone* iana_zone(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) return nullptr;
    static std::mutex builtin_lock;  // libical's builtin zone loading is not thread-safe
    {
        std::lock_guard<std::mutex> g(builtin_lock);
        if (icaltimezone* z = icaltimezone_get_builtin_timezone(name.c_str())) return z;
        if (icaltimezone* z = icaltimezone_get_builtin_timezone_from_tzid(name.c_str())) return z;
    }
    std::lock_guard<std::mutex> g(g_system_zones_lock);
    auto& zones = system_zones();
    if (auto it = zones.find(name); it != zones.end()) return it->second.get();
    icaltimezone* made = nullptr;
    if (icalcomponent* comp = icaltzutil_fetch_timezone(name.c_str())) {
        made = icaltimezone_new();
        if (!icaltimezone_set_component(made, comp)) {
            icaltimezone_free(made, 1);
            icalcomponent_free(comp);
            made = nullptr;
        }
    }
    zones[name].reset(made);
    return made;
}

// How a time value is to be read.
struct Zone {
    enum Kind { utc, zoned, local } kind = local;
    icaltimezone* tz = nullptr;
};

long long wall_seconds(const icaltimetype& t) {
    return days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
               DAY +
           (t.is_date ? 0 : t.hour * 3600 + t.minute * 60 + t.second);
}

TimePoint tp(long long secs) {
    return TimePoint(duration_cast<support::Micros>(seconds(secs)));
}
long long secs_of(TimePoint t) {
    return duration_cast<seconds>(t.time_since_epoch()).count();
}

// libical works out a zone's changes from its first rule up to the year asked, again each
// time a later year is asked: a series running for centuries took seconds. The Gregorian
// calendar repeats every 400 years, weekdays included, so a zone's rules give the same
// answer 400 years earlier; times from FAR_YEAR on are asked as their twin in 2000-2399.
constexpr int FAR_YEAR = 2400;
constexpr long long CYCLE_YEARS = 400;
constexpr long long CYCLE = 146097 * DAY;
const long long FAR_SECS = days_from_civil(FAR_YEAR, 1, 1) * DAY;

long long cycles_back(long long utc) {
    return utc < FAR_SECS ? 0 : (utc - FAR_SECS) / CYCLE + 1;
}
long long cycles_back(const icaltimetype& t) {
    return t.year < FAR_YEAR ? 0 : (t.year - FAR_YEAR) / CYCLE_YEARS + 1;
}

// The UTC second at which a wall-clock time in the zone happens.
long long to_utc(icaltimetype t, const Zone& z) {
    if (t.is_date) {
        t.is_date = 0;
        t.hour = t.minute = t.second = 0;
    }
    switch (z.kind) {
        case Zone::utc:
            return wall_seconds(t);
        case Zone::zoned: {
            t.zone = nullptr;
            long long k = cycles_back(t);
            t.year -= static_cast<int>(k * CYCLE_YEARS);
            return static_cast<long long>(icaltime_as_timet_with_zone(t, z.tz)) + k * CYCLE;
        }
        case Zone::local:
        default:
            return secs_of(support::from_local(
                year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)},
                               day{static_cast<unsigned>(t.day)}},
                t.hour, t.minute, t.second));
    }
}

// The UTC offset (seconds east) in force in the zone at a UTC second.
int offset_at(long long utc, const Zone& z) {
    switch (z.kind) {
        case Zone::utc:
            return 0;
        case Zone::zoned: {
            utc -= cycles_back(utc) * CYCLE;
            icaltimetype u = icaltime_from_timet_with_zone(static_cast<time_t>(utc), 0,
                                                           icaltimezone_get_utc_timezone());
            int dst = 0;
            return icaltimezone_get_utc_offset_of_utc_time(z.tz, &u, &dst);
        }
        case Zone::local:
        default:
            return support::to_local(tp(utc)).offset_seconds;
    }
}

// The wall-clock time in the zone of a UTC second.
icaltimetype to_wall(long long utc, const Zone& z, bool is_date) {
    icaltimetype t;
    switch (z.kind) {
        case Zone::utc:
            t = icaltime_from_timet_with_zone(static_cast<time_t>(utc), 0,
                                              icaltimezone_get_utc_timezone());
            break;
        case Zone::zoned: {
            long long k = cycles_back(utc);
            t = icaltime_from_timet_with_zone(static_cast<time_t>(utc - k * CYCLE), 0, z.tz);
            t.year += static_cast<int>(k * CYCLE_YEARS);
            break;
        }
        case Zone::local:
        default: {
            support::LocalTime l = support::to_local(tp(utc));
            t = icaltime_null_time();
            t.year = l.year;
            t.month = l.month;
            t.day = l.day;
            t.hour = l.hour;
            t.minute = l.minute;
            t.second = l.second;
        }
    }
    t.zone = nullptr;
    if (is_date) {
        t.is_date = 1;
        t.hour = t.minute = t.second = 0;
    }
    return t;
}

// The UTC second of the wall-clock time `by` seconds after that of `utc`, in the zone.
long long shift_wall(long long utc, long long by, const Zone& z) {
    icaltimetype w = to_wall(utc, z, false);
    return to_utc(to_wall(wall_seconds(w) + by, Zone{Zone::utc, nullptr}, false), z);
}

// A rule whose every BYMONTHDAY is past the end of every BYMONTH month never matches;
// libical would search for it up to its year limit.
bool never_matches(const icalrecurrencetype& rule) {
    static const int longest[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (rule.by_month[0] == ICAL_RECURRENCE_ARRAY_MAX ||
        rule.by_month_day[0] == ICAL_RECURRENCE_ARRAY_MAX)
        return false;
    for (int d = 0; d < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[d] != ICAL_RECURRENCE_ARRAY_MAX;
         ++d) {
        int day = rule.by_month_day[d];
        if (day < 0) day = -day;
        for (int m = 0; m < ICAL_BY_MONTH_SIZE && rule.by_month[m] != ICAL_RECURRENCE_ARRAY_MAX;
             ++m) {
            int month = icalrecurrencetype_month_month(rule.by_month[m]);
            if (month >= 1 && month <= 12 && day <= longest[month]) return false;
        }
    }
    return true;
}

bool valid_time(const icaltimetype& t) {
    return !icaltime_is_null_time(t) && t.year > 0 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= 31;
}

// libical's own string reader looks for the end of the line again for every 80 bytes it
// hands over: one long line (a 40 MB description) took minutes. This one reads in one pass.
struct LineSource {
    const char* at;
    const char* end;
};

char* next_line(char* out, size_t size, void* data) {
    auto* src = static_cast<LineSource*>(data);
    if (src->at >= src->end || size < 2) return nullptr;
    size_t n = std::min(size - 1, static_cast<size_t>(src->end - src->at));
    if (const void* nl = std::memchr(src->at, '\n', n))
        n = static_cast<size_t>(static_cast<const char*>(nl) - src->at) + 1;
    std::memcpy(out, src->at, n);
    out[n] = '\0';
    src->at += n;
    return out;
}

// The text must hold no NUL.
icalcomponent* parse_text(const std::string& text) {
    std::unique_ptr<icalparser, void (*)(icalparser*)> parser(icalparser_new(), icalparser_free);
    if (!parser) return nullptr;
    LineSource src{text.data(), text.data() + text.size()};
    icalparser_set_gen_data(parser.get(), &src);
    icalerrorstate was = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    icalcomponent* parsed = icalparser_parse(parser.get(), next_line);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, was);
    return parsed;
}

// At the first time read in a zone, libical works out every change of its rules from their
// DTSTART to some years past the year asked, with no limit: a feed's zone changing every
// minute since 1970 took minutes and gigabytes. Real zones change a few times a year (from
// 1601 in Outlook's), so a zone with more changes than this up to the latest year it can be
// asked (FAR_YEAR, and libical's few years beyond) is not used.
constexpr int MAX_ZONE_CHANGES = 5000;

// At most how many times a common rule can recur from `dtstart` to the end of `until_year`,
// from its frequency and lists alone; nullopt for the rules only libical expands. Stepping
// through Outlook's zones from 1601 with libical's iterator took 20 ms.
std::optional<long long> changes_bound(const icalrecurrencetype& rule, const icaltimetype& dtstart,
                                       int until_year) {
    auto simple = simple_rule(rule);
    if (!simple) return std::nullopt;
    // A weekday comes at most five times a month, an ordinal weekday or a month day once.
    long long weekdays = 0;
    for (auto [position, weekday] : simple->by_day) weekdays += position == 0 ? 5 : 1;
    long long in_month =
        std::max<long long>({1, weekdays, static_cast<long long>(simple->by_month_day.size())});
    long long months =
        simple->has_by_month ? std::count(simple->months.begin(), simple->months.end(), true) : 12;
    long long per_year = 0;
    switch (simple->freq) {
        case SimpleRule::Freq::daily:
            per_year = 366;
            break;
        case SimpleRule::Freq::weekly:
            per_year = 54 * std::max<long long>(1, static_cast<long long>(simple->by_day.size()));
            break;
        case SimpleRule::Freq::monthly:
            per_year = months * in_month;
            break;
        case SimpleRule::Freq::yearly:
            per_year = (simple->has_by_month ? months : 1) * in_month;
            break;
    }
    long long years = std::max(0, until_year - dtstart.year + 1);
    // DTSTART itself comes first even where the rule would not give it.
    return years * per_year + 1;
}

// Outlook writes its zones' rules as running from 1601, and libical works out every change from
// the first onset when a zone is first read: 860 steps of its ICU-based iterator for Eastern
// Standard Time, some 10 ms. A rule that runs on unchanged (no UNTIL, no COUNT) is started at its
// first onset from 1970 instead; the offsets from then on are the same.
void start_endless_rules_in_1970(icaltimezone* tz) {
    icalcomponent* vtz = icaltimezone_get_component(tz);
    if (!vtz) return;
    const icaltimetype epoch = wall_time(0, false);
    for (icalcomponent* sub = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); sub;
         sub = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT)) {
        icalproperty* start = icalcomponent_get_first_property(sub, ICAL_DTSTART_PROPERTY);
        icalproperty* rrule = icalcomponent_get_first_property(sub, ICAL_RRULE_PROPERTY);
        if (!start || !rrule || icalcomponent_get_next_property(sub, ICAL_RRULE_PROPERTY) ||
            icalcomponent_get_first_property(sub, ICAL_RDATE_PROPERTY))
            continue;
        icaltimetype dtstart = icalproperty_get_dtstart(start);
        icalrecurrencetype rule = icalproperty_get_rrule(rrule);
        if (!valid_time(dtstart) || dtstart.year >= 1970 || rule.count != 0 ||
            !icaltime_is_null_time(rule.until))
            continue;
        std::unique_ptr<icalrecur_iterator, RecurFree> it(icalrecur_iterator_new(rule, dtstart));
        if (!it || !icalrecur_iterator_set_start(it.get(), epoch)) continue;
        icaltimetype first = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(first) || first.year != 1970) continue;
        icalproperty_set_dtstart(start, first);
    }
}

bool modest_zone(icaltimezone* tz) {
    constexpr int until_year = FAR_YEAR + 10;
    icalcomponent* vtz = icaltimezone_get_component(tz);
    if (!vtz) return false;
    int changes = 0;
    for (icalcomponent* sub = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); sub;
         sub = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT)) {
        icalproperty* start = icalcomponent_get_first_property(sub, ICAL_DTSTART_PROPERTY);
        if (!start) continue;
        icaltimetype dtstart = icalproperty_get_dtstart(start);
        for (icalproperty* r = icalcomponent_get_first_property(sub, ICAL_RRULE_PROPERTY); r;
             r = icalcomponent_get_next_property(sub, ICAL_RRULE_PROPERTY)) {
            icalrecurrencetype rule = icalproperty_get_rrule(r);
            if (auto bound = changes_bound(rule, dtstart, until_year)) {
                changes += *bound;
                if (changes > MAX_ZONE_CHANGES)
                    changes -= *bound;  // counted step by step below
                else
                    continue;
            }
            std::unique_ptr<icalrecur_iterator, RecurFree> it(
                icalrecur_iterator_new(rule, dtstart));
            if (!it) continue;
            for (icaltimetype t = icalrecur_iterator_next(it.get());
                 !icaltime_is_null_time(t) && t.year <= until_year;
                 t = icalrecur_iterator_next(it.get()))
                if (++changes > MAX_ZONE_CHANGES) return false;
        }
    }
    return true;
}

std::optional<Zone> exact_database_zone(const std::string& name) {
    if (name == "UTC" || name == "GMT" || name == "Z" || name == "Etc/UTC" || name == "Etc/GMT")
        return Zone{Zone::utc, nullptr};
    if (icaltimezone* z = iana_zone(name)) return Zone{Zone::zoned, z};
    return std::nullopt;
}

// The database zone a TZID names: exactly, or as a globally unique TZID ("/Europe/Stockholm",
// "/mozilla.org/20070129_1/Europe/Berlin") by its trailing Area/City (or Area/Sub/City) part.
std::optional<Zone> database_zone(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.front() != '/') return exact_database_zone(name);
    std::vector<size_t> slashes;
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == '/') slashes.push_back(i);
    // Longest tail first, of at most three parts.
    size_t from = slashes.size() > 3 ? slashes.size() - 3 : 0;
    for (size_t k = from; k < slashes.size(); ++k)
        if (auto z = exact_database_zone(name.substr(slashes[k] + 1))) return z;
    return std::nullopt;
}

// X-LIC-LOCATION of a feed's VTIMEZONE: the database name its writer meant.
std::optional<std::string> x_lic_location(icaltimezone* tz) {
    icalcomponent* vtz = icaltimezone_get_component(tz);
    if (!vtz) return std::nullopt;
    for (icalproperty* p = icalcomponent_get_first_property(vtz, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(vtz, ICAL_X_PROPERTY)) {
        const char* n = icalproperty_get_x_name(p);
        const char* v = icalproperty_get_x(p);
        if (n && v && upper(n) == "X-LIC-LOCATION") return std::string(trim_view(v));
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- ParsedFeed

struct ParsedFeed::Impl {
    ComponentPtr root;
    ComponentPtr zone_root;  // the feed's VTIMEZONEs alone, read before the events
    Window window;
    size_t parsed = 0;
    Zone floating;  // how floating times are read: X-WR-TIMEZONE's zone when known, else local
    mutable std::map<std::string, Zone> zones;
    std::unordered_map<const icalcomponent*, std::string> summaries;
    // RRULEs the reader read itself, left out of libical's parse.
    std::unordered_map<const icalcomponent*, std::vector<std::string>> own_rules;

    // The zone of a property's TZID (feed VTIMEZONE, IANA, Windows name); floating when
    // unknown or absent; UTC for a value written with "Z".
    Zone zone_of(icalproperty* prop, const icaltimetype& value) const {
        if (icaltime_is_utc(value)) return Zone{Zone::utc, nullptr};
        icalparameter* p = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
        const char* tzid = p ? icalparameter_get_tzid(p) : nullptr;
        if (!tzid || !*tzid) return floating;
        return lookup(tzid);
    }

    // A name the system's zone database knows uses the database, whose rules are complete
    // and current (a feed's VTIMEZONE often starts years after some of its meetings); the
    // feed's own VTIMEZONE serves the names the database does not know.
    Zone lookup(const std::string& tzid) const {
        if (auto it = zones.find(tzid); it != zones.end()) return it->second;
        std::string name = tzid;
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        std::optional<Zone> z = database_zone(name);
        icalcomponent* holder = zone_root ? zone_root.get() : root.get();
        icaltimezone* own =
            z || !holder ? nullptr : icalcomponent_get_timezone(holder, tzid.c_str());
        if (own) {
            if (auto location = x_lic_location(own)) z = database_zone(*location);
            if (!z && modest_zone(own)) {
                if (simple_rules_used()) start_endless_rules_in_1970(own);
                z = Zone{Zone::zoned, own};
            }
        }
        if (!z)
            if (const char* iana = iana_from_windows(name)) z = database_zone(iana);
        zones[tzid] = z.value_or(floating);
        return zones[tzid];
    }
};

namespace {

// The least and most UTC offset a zone has around the window (a day's margin each side).
std::pair<long long, long long> offsets_near(const Zone& z, long long ws, long long we) {
    long long lo = std::numeric_limits<long long>::max(),
              hi = std::numeric_limits<long long>::min();
    for (long long t = ws - 2 * DAY; t <= we + 2 * DAY; t += 3600) {
        long long off = offset_at(t, z);
        lo = std::min(lo, off);
        hi = std::max(hi, off);
    }
    return {lo, hi};
}

// Whether a series of one common rule has an occurrence that can overlap [ws, we), worked out
// from its rule and its zone's offsets; nullopt where only the full expansion can tell.
struct ZoneProbe {
    ParsedFeed::Impl& zones;
    bool x_wr_timezone;
    std::map<std::pair<std::string, bool>, std::pair<long long, long long>>
        offsets;  // by TZID, UTC
    // An export's thousands of series share a few hundred rules ("FREQ=WEEKLY;BYDAY=TH"):
    // each text is read once.
    std::unordered_map<std::string_view, std::optional<SimpleRule>> rules;
};

// A series' rule as the probe reads it: its UNTIL on the wall clock; nullopt for rules the
// probe leaves to the full reading.
std::optional<SimpleRule> probe_rule(std::string_view text) {
    ParsedRule parsed(std::string(text).c_str());
    icalrecurrencetype& rule = parsed.rule();
    if (rule.freq == ICAL_NO_RECURRENCE) return std::nullopt;
    if (!icaltime_is_null_time(rule.until) && !rule.until.is_date && icaltime_is_utc(rule.until)) {
        // A UTC UNTIL on the wall clock: no zone is a day or more from UTC.
        rule.until = wall_time(wall_seconds(rule.until) + DAY, false);
    }
    rule.until.zone = nullptr;
    return simple_rule(rule);
}

std::optional<bool> series_reaches(const RawEvent& ev, ZoneProbe& probe, long long ws,
                                   long long we) {
    ParsedFeed::Impl& zones = probe.zones;
    bool x_wr_timezone = probe.x_wr_timezone;
    if (ev.rrules != 1 || ev.has_rdate || ev.has_rid || ev.start == UNKNOWN || ev.rrule.empty() ||
        ev.dtstarts != 1 || ev.dtends > 1)
        return std::nullopt;
    // libical may keep a quoted TZID's quotes, and so read another zone than this would.
    if (ev.start_tzid.starts_with('"') || ev.end_tzid.starts_with('"')) return std::nullopt;
    // A UTC series of a feed with X-WR-TIMEZONE recurs on that zone's wall clock, not its own.
    if (ev.start_utc && x_wr_timezone) return std::nullopt;
    if (find_ci(ev.rrule, "RSCALE") != std::string_view::npos) return std::nullopt;
    Zone zone{Zone::utc, nullptr};
    if (!ev.start_utc) {
        zone = ev.start_tzid.empty() ? zones.floating : zones.lookup(std::string(ev.start_tzid));
        // A TZID that names no zone reads as floating: leave that to the full reading.
        if (!ev.start_tzid.empty() && zone.kind == Zone::local) return std::nullopt;
    }
    auto key = std::pair{std::string(ev.start_tzid), ev.start_utc};
    auto known = probe.offsets.find(key);
    if (known == probe.offsets.end())
        known = probe.offsets.emplace(key, offsets_near(zone, ws, we)).first;
    auto [off_lo, off_hi] = known->second;
    // The longest an occurrence can last in UTC; an end in another zone may be a day off.
    long long length;
    if (ev.has_dtend) {
        if (ev.dtend == UNKNOWN || ev.dtend < ev.start) return std::nullopt;
        bool same_zone = ev.end_tzid == ev.start_tzid && ev.end_utc == ev.start_utc;
        length = ev.dtend - ev.start + (same_zone ? off_hi - off_lo : 2 * DAY);
    } else if (ev.has_duration) {
        if (ev.duration == UNKNOWN || ev.duration < 0) return std::nullopt;
        length = ev.duration;
    } else {
        length = ev.start_is_date ? DAY : 0;
    }
    auto rule = probe.rules.find(ev.rrule);
    if (rule == probe.rules.end()) rule = probe.rules.emplace(ev.rrule, probe_rule(ev.rrule)).first;
    const std::optional<SimpleRule>& simple = rule->second;
    if (!simple) return std::nullopt;
    // An occurrence at wall time w starts at w - offset in UTC; an hour's slack each side. A
    // long one may start far from the window, where the offsets above do not hold.
    long long from = ws + off_lo - length - 3600, to = we + off_hi + 3600;
    if (length > DAY) from = ws - length - 2 * DAY;
    auto found = simple_occurrences(*simple, ev.start, ev.start_is_date, from, to, MAX_RECUR_STEPS);
    if (!found) return std::nullopt;
    return !found->empty();
}

}  // namespace

ParsedFeed::ParsedFeed(std::string_view body, Window window) : m_impl(new Impl) {
    std::unique_ptr<Impl> guard(m_impl);
    read(body, window, nullptr);
    guard.release();
}

ParsedFeed::ParsedFeed(std::string&& body, Window window) : m_impl(new Impl) {
    std::unique_ptr<Impl> guard(m_impl);
    std::string owned = std::move(body);
    read(owned, window, &owned);
    guard.release();
}

void ParsedFeed::read(std::string_view body, Window window, std::string* owned) {
    setup_libical();
    if (body.size() > MAX_FEED_BYTES) throw FeedError("the feed is too large");
    m_impl->window = window;
    Scan scan = prescan(body);

    long long ws = secs_of(window.start), we = secs_of(window.end);
    std::unordered_map<std::string_view, long long> series_length;
    for (const auto& ev : scan.events)
        if (!ev.has_rid && (ev.rrules > 0 || ev.has_rdate))
            series_length[ev.uid] = std::max(series_length[ev.uid], ev.length());

    // The VEVENTs kept for the parse.
    struct Kept {
        size_t begin, end;
        std::string closing;
        size_t summary_at;
    };
    std::vector<Kept> kept;
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    auto append_block = [&](size_t b, size_t e, const std::string& closing) {
        append_range(text, body, b, e, scan);
        if (text.back() != '\n') text += "\r\n";
        text += closing;
    };
    for (const auto& tz : scan.timezones) append_block(tz.begin, tz.end, tz.closing);

    // The feed's zones alone, to tell which series of common rules reach the window before
    // libical parses them (most series of an export ended or fall on other weekdays).
    std::unordered_set<std::string_view> moved_from_here_on;
    for (const auto& ev : scan.events)
        if (ev.rid_this_and_future) moved_from_here_on.insert(ev.uid);
    Impl& zones = *m_impl;
    zones.zone_root.reset(parse_text(text + "END:VCALENDAR\r\n"));
    zones.floating = Zone{Zone::local, nullptr};
    bool usable_zones = zones.zone_root != nullptr;
    if (usable_zones && !scan.x_wr_timezone.empty()) {
        Zone z = zones.lookup(scan.x_wr_timezone);
        zones.zones.clear();  // lookups made before `floating` was known must not linger
        if (z.kind != Zone::local) zones.floating = z;
    }

    ZoneProbe probe{zones, !scan.x_wr_timezone.empty(), {}, {}};
    for (const auto& ev : scan.events) {
        if (!may_reach(ev, ws, we, series_length)) continue;
        if (usable_zones && simple_rules_used() && !moved_from_here_on.count(ev.uid))
            if (auto reaches = series_reaches(ev, probe, ws, we); reaches && !*reaches) continue;
        kept.push_back({ev.begin, ev.end, ev.closing, ev.summary_at});
        ++m_impl->parsed;
    }
    // The scan is done with; it would otherwise stay beside libical's tree at the peak.
    series_length.clear();
    moved_from_here_on.clear();
    std::vector<RawEvent>().swap(scan.events);
    scan.unfolded.clear();

    // The kept blocks as written and their summaries are all the reader needs of the body
    // from here on: a body of its own is let go of before libical builds its tree, which
    // otherwise sits beside the whole feed at the peak (5.9 of a 6 MB export's 18 MB).
    std::vector<std::optional<std::string>> summaries(kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i].summary_at != std::string_view::npos)
            summaries[i] = text_value_at(body, kept[i].summary_at);
    std::string kept_text;
    if (owned) {
        for (auto& k : kept) {
            size_t at = kept_text.size();
            append_range(kept_text, body, k.begin, k.end, scan);
            k.begin = at;
            k.end = kept_text.size();
        }
        scan.mends.clear();
        std::string().swap(*owned);
        body = kept_text;
    }

    // Lean blocks, when the reader reads their RRULEs itself; as written when libical does it
    // all, or when the parse does not give one VEVENT a block (the pairing below is lost).
    const size_t head = text.size();
    std::vector<std::vector<std::string>> rules(kept.size());
    auto parse_events = [&](bool lean) {
        text.resize(head);
        std::string block;
        for (size_t i = 0; i < kept.size(); ++i) {
            block.clear();
            append_range(block, body, kept[i].begin, kept[i].end, scan);
            if (block.back() != '\n') block += "\r\n";
            block += kept[i].closing;
            // libical gets NULs as blanks (below); a line they begin continues the line before,
            // so the lean lines are told apart as libical will read them.
            std::replace(block.begin(), block.end(), '\0', ' ');
            if (lean)
                append_lean(block, text, rules[i]);
            else
                text += block;
        }
        text += "END:VCALENDAR\r\n";
        std::replace(text.begin(), text.end(), '\0', ' ');
        icalcomponent* parsed = parse_text(text);
        if (!parsed) throw FeedError("the feed does not parse");
        m_impl->root.reset(parsed);
        icalcomponent* cal = parsed;
        if (icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT)
            cal = icalcomponent_get_first_component(cal, ICAL_VCALENDAR_COMPONENT);
        if (!cal) throw FeedError("the feed does not parse");
        // The VEVENTs come out of the parse in the order they went in, one for each block.
        std::vector<icalcomponent*> vevents;
        for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
            vevents.push_back(c);
        return vevents;
    };
    bool lean = simple_rules_used();
    std::vector<icalcomponent*> vevents = parse_events(lean);
    if (lean && vevents.size() != kept.size()) {
        rules.assign(kept.size(), {});
        vevents = parse_events(false);
    }
    std::string().swap(text);
    if (vevents.size() == kept.size())
        for (size_t i = 0; i < kept.size(); ++i) {
            if (summaries[i]) m_impl->summaries.emplace(vevents[i], std::move(*summaries[i]));
            if (!rules[i].empty()) m_impl->own_rules.emplace(vevents[i], std::move(rules[i]));
        }

    if (!usable_zones && !scan.x_wr_timezone.empty()) {
        Zone z = m_impl->lookup(scan.x_wr_timezone);
        m_impl->zones.clear();  // lookups made before `floating` was known must not linger
        if (z.kind != Zone::local) m_impl->floating = z;
    }
}

ParsedFeed::~ParsedFeed() {
    delete m_impl;
}

size_t ParsedFeed::parsed_events() const {
    return m_impl->parsed;
}

std::optional<std::string> ParsedFeed::summary_as_written(const icalcomponent* component) const {
    auto it = m_impl->summaries.find(component);
    if (it == m_impl->summaries.end()) return std::nullopt;
    return it->second;
}

namespace {

struct TimeValue {
    icaltimetype wall;  // as written, without zone
    Zone zone;
    long long utc = 0;
};

std::optional<TimeValue> time_of(const ParsedFeed::Impl& impl, icalproperty* prop, icaltimetype v) {
    if (!valid_time(v)) return std::nullopt;
    TimeValue tv;
    tv.zone = impl.zone_of(prop, v);
    tv.wall = v;
    tv.wall.zone = nullptr;
    tv.utc = to_utc(tv.wall, tv.zone);
    return tv;
}

// The key that pairs an override with the occurrence it replaces.
struct RidKey {
    bool is_date;
    long long value;  // UTC second, or the date's naive seconds
    auto operator<=>(const RidKey&) const = default;
};

// Every property of one kind. libical keeps one property cursor per component, so a walk
// over one kind interleaved with another (or a first-property call) loses the rest.
std::vector<icalproperty*> properties(icalcomponent* c, icalproperty_kind kind) {
    std::vector<icalproperty*> out;
    for (icalproperty* p = icalcomponent_get_first_property(c, kind); p;
         p = icalcomponent_get_next_property(c, kind))
        out.push_back(p);
    return out;
}

// How an occurrence is laid out from its recurrence start.
struct Shape {
    long long length = 0;                  // to the end; negative when the feed wrote the end first
    std::optional<long long> wall_length;  // floating times keep their wall-clock length
    bool has_end = false;                  // DTEND or DURATION was given
    bool all_day = false;
    Zone start_zone, end_zone;
};

Shape shape_of(const ParsedFeed::Impl& impl, icalcomponent* c, const TimeValue& dtstart) {
    Shape sh;
    sh.all_day = dtstart.wall.is_date;
    sh.length = sh.all_day ? DAY : 0;
    sh.start_zone = sh.end_zone = dtstart.zone;
    if (icalproperty* ep = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY)) {
        icaltimetype ev = icalproperty_get_dtend(ep);
        if (!valid_time(ev)) return sh;
        TimeValue e;
        e.wall = ev;
        e.wall.zone = nullptr;
        // A date-only end on a timed start is that date's midnight, floating like any DATE.
        e.zone = !ev.is_date ? impl.zone_of(ep, ev) : sh.all_day ? dtstart.zone : impl.floating;
        e.utc = to_utc(e.wall, e.zone);
        sh.length = e.utc - dtstart.utc;
        sh.has_end = true;
        sh.end_zone = e.zone;
        if (e.zone.kind == Zone::local && dtstart.zone.kind == Zone::local && !sh.all_day)
            sh.wall_length = wall_seconds(e.wall) - wall_seconds(dtstart.wall);
    } else if (icalproperty* dp = icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY)) {
        icaldurationtype d = icalproperty_get_duration(dp);
        if (!icaldurationtype_is_bad_duration(d)) {
            sh.length = icaldurationtype_as_int(d);
            sh.has_end = true;
        }
    }
    return sh;
}

// The end of an occurrence of the shape that starts at `start` (UTC seconds).
long long end_of(long long start, const Shape& sh) {
    if (!sh.wall_length) return start + sh.length;
    return shift_wall(start, *sh.wall_length, sh.start_zone);
}

// An override with RANGE=THISANDFUTURE: it replaces its occurrence and every later one.
struct RangeOverride {
    icalcomponent* component;
    TimeValue rid;
    TimeValue start;
    Shape shape;
};

}  // namespace

std::vector<Occurrence> ParsedFeed::expand() const {
    const Impl& impl = *m_impl;
    std::vector<Occurrence> out;
    long long ws = secs_of(impl.window.start), we = secs_of(impl.window.end);
    // Whatever a feed's rules are, reading it must end: past this, the calendar fails.
    auto deadline = steady_clock::now() + seconds(10);

    icalcomponent* cal = impl.root.get();
    if (icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT)
        cal = icalcomponent_get_first_component(cal, ICAL_VCALENDAR_COMPONENT);

    std::vector<icalcomponent*> events;
    for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
        events.push_back(c);

    // Overrides by UID: the occurrences they replace, and those that replace all later ones.
    std::map<std::string, std::set<RidKey>> overridden;
    std::map<std::string, std::vector<RangeOverride>> from_here_on;
    for (icalcomponent* c : events) {
        icalproperty* rp = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
        if (!rp) continue;
        auto rid = time_of(impl, rp, icalproperty_get_recurrenceid(rp));
        if (!rid) continue;
        const char* uid_text = icalcomponent_get_uid(c);
        std::string uid = uid_text ? uid_text : "";
        overridden[uid].insert(rid->wall.is_date ? RidKey{true, wall_seconds(rid->wall)}
                                                 : RidKey{false, rid->utc});
        icalparameter* range = icalproperty_get_first_parameter(rp, ICAL_RANGE_PARAMETER);
        if (!range || icalparameter_get_range(range) != ICAL_RANGE_THISANDFUTURE) continue;
        icalproperty* sp = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
        auto start = sp ? time_of(impl, sp, icalproperty_get_dtstart(sp)) : std::nullopt;
        if (start) from_here_on[uid].push_back({c, *rid, *start, shape_of(impl, c, *start)});
    }

    auto emit = [&](icalcomponent* c, long long start, long long end, const Shape& sh,
                    const Zone& end_zone) {
        const Zone* start_zone = &sh.start_zone;
        const Zone* last_zone = &end_zone;
        // An end written before the start: the meeting still happened, from the earlier time.
        if (end < start) {
            std::swap(start, end);
            std::swap(start_zone, last_zone);
        }
        long long length = end - start;
        bool overlaps = length > 0 ? (start < we && end > ws) : (start >= ws && start < we);
        if (!overlaps) return;
        Occurrence o;
        o.component = c;
        o.all_day = sh.all_day;
        o.floating = start_zone->kind == Zone::local;
        o.start = tp(start);
        o.start_offset = offset_at(start, *start_zone);
        o.has_end = sh.has_end;
        o.end = tp(end);
        o.end_offset = offset_at(end, *last_zone);
        out.push_back(o);
    };

    for (icalcomponent* c : events) {
        if (steady_clock::now() > deadline)
            throw FeedError("the feed's recurrences are too complex");
        icalproperty* sp = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
        if (!sp) continue;
        auto dtstart = time_of(impl, sp, icalproperty_get_dtstart(sp));
        if (!dtstart) continue;

        bool is_override =
            icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        std::vector<icalproperty*> rrules = properties(c, ICAL_RRULE_PROPERTY);
        auto own = impl.own_rules.find(c);  // RRULEs read without libical
        bool has_rules = !rrules.empty() || own != impl.own_rules.end();
        std::vector<icalproperty*> rdates = properties(c, ICAL_RDATE_PROPERTY);
        Shape shape = shape_of(impl, c, *dtstart);
        if (is_override || (!has_rules && rdates.empty())) {
            emit(c, dtstart->utc, end_of(dtstart->utc, shape), shape, shape.end_zone);
            continue;
        }

        // A series: DTSTART, RRULE and RDATE occurrences, less EXDATEs and overridden ones.
        bool all_day = dtstart->wall.is_date;
        // A series written in UTC in a feed that names its zone by X-WR-TIMEZONE recurs on
        // that zone's wall clock (its days and its daylight-saving changes), as the calendar
        // that wrote it shows it.
        if (dtstart->zone.kind == Zone::utc && impl.floating.kind == Zone::zoned && !all_day) {
            dtstart->zone = impl.floating;
            dtstart->wall = to_wall(dtstart->utc, dtstart->zone, false);
            shape.start_zone = impl.floating;
            if (shape.end_zone.kind == Zone::utc) shape.end_zone = impl.floating;
        }
        const char* uid = icalcomponent_get_uid(c);
        auto ov = overridden.find(uid ? uid : "");

        // Range overrides in force from their occurrence on, each moving the later ones by
        // its own move on the series' wall clock.
        struct InForce {
            long long from;
            long long shift;
            const RangeOverride* by;
        };
        std::vector<InForce> ranges;
        long long longest = std::abs(shape.length), later = 0,
                  earlier = std::max(0LL, -shape.length);
        if (auto fh = from_here_on.find(uid ? uid : ""); fh != from_here_on.end()) {
            for (const RangeOverride& r : fh->second) {
                long long from = r.rid.wall.is_date ? to_utc(r.rid.wall, dtstart->zone) : r.rid.utc;
                long long shift = wall_seconds(to_wall(r.start.utc, dtstart->zone, false)) -
                                  wall_seconds(to_wall(from, dtstart->zone, false));
                ranges.push_back({from, shift, &r});
                longest = std::max(longest, std::abs(r.shape.length));
                later = std::max(later, shift + DAY);
                earlier = std::max({earlier, -shift + DAY, -r.shape.length});
            }
            std::sort(ranges.begin(), ranges.end(),
                      [](const InForce& a, const InForce& b) { return a.from < b.from; });
        }
        // Recurrence starts that can reach the window, moved and laid out as they may be.
        long long lo = ws - longest - later, hi = we + earlier;

        // Start -> the end an RDATE period gives it (UTC seconds and its zone).
        std::map<long long, std::optional<std::pair<long long, Zone>>> starts;
        starts[dtstart->utc];
        auto add_starts = [&](icalrecurrencetype rule) {
            if (rule.freq == ICAL_NO_RECURRENCE || never_matches(rule)) return;
            icaltimetype base = dtstart->wall;
            // Iteration runs on the series' wall clock without a zone, so a UNTIL in UTC is
            // turned into that wall clock first (libical would read the wall clock as UTC).
            // A floating series with a UTC UNTIL (which RFC 5545 does not allow) reads the
            // UNTIL's digits as its own wall clock.
            if (!icaltime_is_null_time(rule.until) && !rule.until.is_date &&
                icaltime_is_utc(rule.until) && dtstart->zone.kind != Zone::local) {
                icaltimetype u = rule.until;
                u.zone = nullptr;
                rule.until = to_wall(wall_seconds(u), dtstart->zone, false);
            } else {
                rule.until.zone = nullptr;
            }
            // Nothing after the window matters: an UNTIL there also stops libical's search
            // for rules that can never match (BYMONTH=2;BYMONTHDAY=30) long before its year limit.
            icaltimetype stop = to_wall(hi + DAY, dtstart->zone, all_day);
            if (icaltime_is_null_time(rule.until) || icaltime_compare(rule.until, stop) > 0) {
                rule.until = stop;
            }
            // libical's iterator yields nothing from a DTSTART whose clock is out of range
            // (14:70); such a series is left to it.
            const bool plain_clock = base.hour <= 23 && base.minute <= 59 && base.second <= 59;
            if (auto simple =
                    simple_rules_used() && plain_clock ? simple_rule(rule) : std::nullopt) {
                auto walls = simple_occurrences(*simple, wall_seconds(base), base.is_date,
                                                lo - MARGIN, hi + MARGIN, MAX_RECUR_STEPS);
                if (walls) {
                    int in_window = 0;
                    for (long long w : *walls) {
                        long long s = to_utc(wall_time(w, base.is_date), dtstart->zone);
                        if (s >= hi) break;
                        if (s < lo) continue;
                        starts.try_emplace(s);
                        if (++in_window > MAX_OCCURRENCES_PER_SERIES) break;
                    }
                    return;
                }
            }
            std::unique_ptr<icalrecur_iterator, RecurFree> it(icalrecur_iterator_new(rule, base));
            if (!it) return;
            // Start at the window rather than at a DTSTART years back; libical cannot do so
            // for COUNT rules, which COUNT itself bounds.
            if (rule.count == 0 && lo - DAY > dtstart->utc) {
                icaltimetype jump = to_wall(lo - DAY, dtstart->zone, all_day);
                icalrecur_iterator_set_start(it.get(), jump);
            }
            int steps = 0, in_window = 0;
            for (icaltimetype t = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(t);
                 t = icalrecur_iterator_next(it.get())) {
                if (++steps > MAX_RECUR_STEPS) break;
                if (steps % 1024 == 0 && steady_clock::now() > deadline)
                    throw FeedError("the feed's recurrences are too complex");
                t.zone = nullptr;
                // Far before the window by its wall clock alone: skip the zone conversion.
                if (wall_seconds(t) < lo - MARGIN) continue;
                long long s = to_utc(t, dtstart->zone);
                if (s >= hi) break;
                if (s < lo) continue;
                starts.try_emplace(s);
                if (++in_window > MAX_OCCURRENCES_PER_SERIES) break;
            }
        };
        for (icalproperty* rp : rrules) add_starts(icalproperty_get_rrule(rp));
        if (own != impl.own_rules.end())
            for (const std::string& text : own->second) {
                ParsedRule rule(text.c_str());
                add_starts(rule.rule());
            }
        for (icalproperty* rp : rdates) {
            icaldatetimeperiodtype dp = icalproperty_get_rdate(rp);
            if (valid_time(dp.time)) {
                if (auto tv = time_of(impl, rp, dp.time)) starts.try_emplace(tv->utc);
                continue;
            }
            // A PERIOD: the occurrence ends where the period does, whatever the series' length.
            auto begin = time_of(impl, rp, dp.period.start);
            if (!begin) continue;
            auto& end = starts[begin->utc];
            if (auto e = time_of(impl, rp, dp.period.end)) {
                end = std::pair{e->utc, e->zone};
            } else if (!icaldurationtype_is_bad_duration(dp.period.duration)) {
                end = std::pair{begin->utc + icaldurationtype_as_int(dp.period.duration),
                                begin->zone};
            }
        }
        std::set<long long> excluded_utc, excluded_dates;
        for (icalproperty* xp : properties(c, ICAL_EXDATE_PROPERTY)) {
            auto tv = time_of(impl, xp, icalproperty_get_exdate(xp));
            if (!tv) continue;
            if (tv->wall.is_date)
                excluded_dates.insert(wall_seconds(tv->wall));
            else
                excluded_utc.insert(tv->utc);
        }
        int emitted = 0;
        for (const auto& [s, period] : starts) {
            if (s >= hi) break;
            icaltimetype wall = to_wall(s, dtstart->zone, false);
            icaltimetype date = wall;
            date.is_date = 1;
            long long date_key = wall_seconds(date);
            if (excluded_utc.count(s) || excluded_dates.count(date_key)) continue;
            if (ov != overridden.end()) {
                if (ov->second.count(RidKey{false, s}) || ov->second.count(RidKey{true, date_key}))
                    continue;
            }
            const InForce* in_force = nullptr;
            for (const InForce& r : ranges)
                if (r.from < s) in_force = &r;
            if (in_force) {
                long long moved = shift_wall(s, in_force->shift, dtstart->zone);
                const Shape& sh = in_force->by->shape;
                emit(in_force->by->component, moved, end_of(moved, sh), sh, sh.end_zone);
            } else if (period) {
                Shape sh = shape;
                sh.has_end = true;
                emit(c, s, period->first, sh, period->second);
            } else {
                emit(c, s, end_of(s, shape), shape, shape.end_zone);
            }
            if (++emitted > MAX_OCCURRENCES_PER_SERIES) break;
        }
    }
    return out;
}

}  // namespace quorvel::calendar_data
