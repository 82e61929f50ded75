// The pre-scan: one pass over a feed's text that finds its components and reads the few
// properties that tell whether a VEVENT can reach the window, before libical parses any of it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel::calendar_data::ical {

constexpr long long DAY = 86400;
constexpr long long UNKNOWN = std::numeric_limits<long long>::min();
// Zones differ from UTC by at most 14 hours each way; two days cover any pair of them.
constexpr long long MARGIN = 2 * DAY;
// Most recurrence steps spent on one rule before it is cut short.
constexpr int MAX_RECUR_STEPS = 200000;

// ASCII only: every name compared is ASCII, and the locale's toupper costs a call a byte.
inline char upper_ascii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `prefix` is upper case.
inline bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (upper_ascii(s[i]) != prefix[i]) return false;
    return true;
}

// `name` is upper case.
inline bool equals_ci(std::string_view s, std::string_view name) {
    return s.size() == name.size() && starts_with_ci(s, name);
}

// Where upper-case `needle` first occurs in `s`, letter case aside.
inline size_t find_ci(std::string_view s, std::string_view needle) {
    if (needle.empty()) return 0;
    // The first letter in either case before the rest: most places match not even that.
    const char up = needle[0], low = up >= 'A' && up <= 'Z' ? static_cast<char>(up + 32) : up;
    for (size_t i = 0; i + needle.size() <= s.size(); ++i)
        if ((s[i] == up || s[i] == low) && starts_with_ci(s.substr(i), needle)) return i;
    return std::string_view::npos;
}

inline std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = upper_ascii(c);
    return out;
}

inline std::string_view trim_view(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Where a content line's name ends: its first ";" or ":", else its size. A loop of its own:
// find_first_of calls memchr on the two-byte set for every byte of the line.
inline size_t name_end(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && line[i] != ';' && line[i] != ':') ++i;
    return i;
}

// The property name of a content line (up to ";" or ":") as written.
inline std::string_view prop_name(std::string_view line) {
    return line.substr(0, name_end(line));
}

// The value after the first ":" outside double quotes.
inline std::string_view prop_value(std::string_view line) {
    // Most lines quote nothing before their first colon.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    if (line.substr(0, colon).find('"') == std::string_view::npos) return line.substr(colon + 1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return line.substr(i + 1);
    }
    return {};
}

// A text's line ends in order, found 64 bytes at a time: a memchr call a line costs more than
// the search itself on lines of 30 bytes, as calendars write them.
class LineEnds {
  public:
    explicit LineEnds(std::string_view text) : m_text(text) {}

    // The first '\n' at or after `from`; npos when there is none.
    size_t next(size_t from) {
        if (from < m_base || from >= m_base + 64) load(from);
        for (;;) {
            uint64_t ahead = m_mask & (~uint64_t{0} << (from - m_base));
            if (ahead != 0) return m_base + static_cast<size_t>(__builtin_ctzll(ahead));
            if (m_base + 64 >= m_text.size()) return std::string_view::npos;
            from = m_base + 64;
            load(from);
        }
    }

  private:
    void load(size_t base) {
        m_base = base;
        const char* p = m_text.data() + base;
        size_t n = m_text.size() > base ? m_text.size() - base : 0;
        if (n >= 64) {
#if defined(__SSE2__)
            const __m128i nl = _mm_set1_epi8('\n');
            uint64_t m = 0;
            for (int i = 0; i < 4; ++i) {
                __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
                m |= static_cast<uint64_t>(
                         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, nl))))
                     << (16 * i);
            }
            m_mask = m;
            return;
#endif
        }
        uint64_t m = 0;
        for (size_t i = 0; i < std::min<size_t>(n, 64); ++i)
            m |= static_cast<uint64_t>(p[i] == '\n') << i;
        m_mask = m;
    }

    std::string_view m_text;
    size_t m_base = std::string_view::npos / 2;  // no block loaded
    uint64_t m_mask = 0;                         // bit i: a line end at m_base + i
};

// "YYYYMMDD" or "YYYYMMDDTHHMMSS[Z]" as seconds of its wall clock read as UTC; UNKNOWN when
// it is neither.
long long naive_seconds(std::string_view v, bool* is_date = nullptr);

// RFC 5545 DURATION in seconds; UNKNOWN when it is not one.
long long duration_seconds(std::string_view v);

// A text the pre-scan found (a UID, a RECURRENCE-ID as written) with its hash, taken while the
// line is at hand: the tables keyed by it compare hashes before the body's bytes, which lie far
// apart in a large feed.
struct HashedText {
    std::string_view text;
    size_t hash = 0;  // 0 for the empty text, however it was made

    HashedText() = default;
    explicit HashedText(std::string_view t)
        : text(t), hash(t.empty() ? 0 : std::hash<std::string_view>{}(t)) {}
    bool operator==(const HashedText& o) const {
        return hash == o.hash && text.size() == o.text.size() &&
               (text.data() == o.text.data() || text == o.text);
    }
};
struct HashedTextHash {
    size_t operator()(const HashedText& t) const noexcept { return t.hash; }
};

// What the pre-scan learns of one VEVENT, without a full parse.
struct RawEvent {
    size_t begin = 0, end = 0;  // byte range in the body, END:VEVENT line included
    std::string closing;        // END lines the body left out, written after the range
    size_t summary_at = std::string_view::npos;  // where the first SUMMARY line begins
    // Views into the body, or into the scan's copies of folded lines.
    HashedText uid;
    long long start = UNKNOWN, dtend = UNKNOWN, duration = UNKNOWN, recurrence_id = UNKNOWN;
    bool start_is_date = false;
    bool has_dtend = false, has_duration = false, has_recurrence_id = false, has_rdate = false;
    bool this_and_future = false;  // RECURRENCE-ID;RANGE=THISANDFUTURE
    int rrules = 0;
    bool rrule_open = false;  // an RRULE without UNTIL (COUNT or endless)
    long long until = UNKNOWN;
    std::string_view rrule;                 // the first RRULE's value
    std::string_view start_tzid, end_tzid;  // TZID parameters as written
    bool start_utc = false, end_utc = false;
    int dtstarts = 0, dtends = 0;
    // Which version of the event this is: SEQUENCE (0 when absent), then DTSTAMP.
    int sequence = 0;
    std::string_view dtstamp;
    HashedText recurrence_id_as_written;  // parameters and value

    // The naive length, or "unknown" as a very long one.
    long long length() const {
        if (start == UNKNOWN) return 400 * DAY;
        if (has_dtend) return dtend == UNKNOWN ? 400 * DAY : std::max(0LL, dtend - start);
        if (has_duration) return duration == UNKNOWN ? 400 * DAY : std::max(0LL, duration);
        return start_is_date ? DAY : 0;
    }
};

// The VEVENT properties the pre-scan reads.
enum class Prop : unsigned char {
    none,
    dtstart,
    dtend,
    duration,
    recurrence_id,
    rrule,
    rdate,
    uid,
    sequence,
    dtstamp
};

// Which of them a content line is, told from its first physical line.
// `name_size` is set to the name's length where it is one of them.
Prop event_prop(std::string_view line, size_t& name_size);

// Notes what the line (unfolded, of the property `kind`, its name `name_size` long) tells of
// the event.
void note_property(RawEvent& ev, Prop kind, size_t name_size, std::string_view line);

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
    // Repairs for libical, in body order: an END line that closes nothing is left out (libical
    // warns on stderr and ends the component there), and the components an END closes
    // implicitly get their own END lines (libical gives up on the whole feed otherwise).
    struct Repair {
        size_t begin, end;  // body[begin, end) is replaced by `text`
        std::string text;
    };
    std::vector<Repair> repairs;
};

// One pass over the body: component boundaries and the few properties the decision needs.
// Raises FeedError when the body is no iCalendar document.
Scan prescan(std::string_view body);

// Appends body[b, e) to text, with the scan's repairs.
void append_range(std::string& text, std::string_view body, size_t b, size_t e, const Scan& scan);

// The value of the content line that begins at `at`, unfolded, its TEXT escapes read and
// its blanks as written.
std::string text_value_at(std::string_view body, size_t at);

}  // namespace quorvel::calendar_data::ical
