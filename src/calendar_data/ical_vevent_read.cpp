// The reader's own parser of a VEVENT block. It reads the forms calendars write (upper-case
// names, plain parameters, DATE and DATE-TIME values, TEXT escapes) as libical reads them, and
// hands the whole block to libical at the first line of any other form: both readings of a
// block it reads must agree, which the differential test and the fuzz targets check.
#include <array>
#include <string>

#include "calendar_data/ical_prescan.h"
#include "calendar_data/ical_rules.h"
#include "calendar_data/ical_vevent.h"

namespace quorvel::calendar_data::ical {

namespace {

// A line is left to libical: the block is read by libical whole.
struct LeftToLibical {};

bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// Control characters other than the tab; libical trims or rejects some of them.
bool control(char c) {
    return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7f;
}

struct Parameter {
    std::string_view name, value;  // the value without its quotes
    bool quoted = false;
};

// A line's parameters, kept in place: calendars write a handful, and a line with more is left
// to libical.
class Parameters {
  public:
    void push_back(const Parameter& p) {
        if (m_size == m_items.size()) throw LeftToLibical{};
        m_items[m_size++] = p;
    }
    size_t size() const { return m_size; }
    void clear() { m_size = 0; }
    bool empty() const { return m_size == 0; }
    const Parameter& operator[](size_t i) const { return m_items[i]; }
    const Parameter* begin() const { return m_items.data(); }
    const Parameter* end() const { return m_items.data() + m_size; }

  private:
    std::array<Parameter, 12> m_items;
    size_t m_size = 0;
};

// A content line (RFC 5545 3.1): name, parameters, value.
struct ContentLine {
    std::string_view name;
    Parameters params;
    std::string_view value;

    const Parameter* param(std::string_view n) const {
        for (const auto& p : params)
            if (p.name == n) return &p;
        return nullptr;
    }
    // Only parameters of these names, each once.
    void allow_only(std::initializer_list<std::string_view> names) const {
        for (size_t i = 0; i < params.size(); ++i) {
            bool known = false;
            for (std::string_view n : names) known = known || params[i].name == n;
            if (!known) throw LeftToLibical{};
            for (size_t j = 0; j < i; ++j)
                if (params[j].name == params[i].name) throw LeftToLibical{};
        }
    }
    // Parameters that change how libical reads the value are not read here.
    void no_value_type() const {
        if (param("VALUE") || param("ENCODING")) throw LeftToLibical{};
    }
};

// A parameter value: quoted (no quote inside) or bare (no separator); no escapes of either
// kind (backslash, RFC 6868's caret) and no blanks at either end, which libical reads its own way.
std::string_view param_value(std::string_view line, size_t& i) {
    size_t begin = i;
    std::string_view v;
    if (i < line.size() && line[i] == '"') {
        size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) throw LeftToLibical{};
        v = line.substr(i + 1, close - i - 1);
        i = close + 1;
        if (i < line.size() && line[i] != ';' && line[i] != ':') throw LeftToLibical{};
    } else {
        while (i < line.size() && line[i] != ';' && line[i] != ':') {
            if (line[i] == '"') throw LeftToLibical{};
            ++i;
        }
        v = line.substr(begin, i - begin);
    }
    for (char c : v)
        if (c == '\\' || c == '^' || control(c)) throw LeftToLibical{};
    if (!v.empty() && (blank(v.front()) || blank(v.back()))) throw LeftToLibical{};
    return v;
}

// Splits the line into `cl` (one for every line of a block: its parameters are kept in place).
void split_line(std::string_view line, ContentLine& cl) {
    cl.params.clear();
    size_t i = 0;
    while (i < line.size() && name_char(line[i])) ++i;
    if (i == 0 || i == line.size() || (line[i] != ';' && line[i] != ':')) throw LeftToLibical{};
    cl.name = line.substr(0, i);
    while (line[i] == ';') {
        size_t n = ++i;
        while (i < line.size() && name_char(line[i])) ++i;
        if (i == n || i == line.size() || line[i] != '=') throw LeftToLibical{};
        std::string_view name = line.substr(n, i - n);
        ++i;
        bool quoted = i < line.size() && line[i] == '"';
        cl.params.push_back({name, param_value(line, i), quoted});
        if (i == line.size()) throw LeftToLibical{};
    }
    cl.value = line.substr(i + 1);
    // Without a branch a byte, as most values hold none.
    bool any = false;
    for (char c : cl.value) any |= control(c);
    if (any) throw LeftToLibical{};
}

// The value less the blanks at either end, as libical reads it; an empty one libical drops.
std::string_view trimmed(std::string_view v) {
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && blank(v.back())) v.remove_suffix(1);
    if (v.empty()) throw LeftToLibical{};
    return v;
}

// A TEXT value (RFC 5545 3.3.11) with its escapes read.
std::string text(std::string_view raw) {
    std::string_view v = trimmed(raw);
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\') {
            out += v[i];
            continue;
        }
        if (++i == v.size()) throw LeftToLibical{};
        char c = v[i];
        if (c == 'n' || c == 'N')
            out += '\n';
        else if (c == '\\' || c == ';' || c == ',')
            out += c;
        else
            throw LeftToLibical{};
    }
    return out;
}

// "YYYYMMDD" (with VALUE=DATE) or "YYYYMMDDTHHMMSS[Z]", a real date and a clock in range, with
// a TZID only on a local date-time.
DateTime date_time(std::string_view v, bool is_date, std::string_view tzid) {
    DateTime t;
    if (!is_date && v.size() == 16 && v.back() == 'Z') {
        t.utc = true;
        v.remove_suffix(1);
    }
    if (v.size() != (is_date ? 8u : 15u) || (!is_date && v[8] != 'T')) throw LeftToLibical{};
    if ((t.utc || is_date) && !tzid.empty()) throw LeftToLibical{};
    for (size_t i = 0; i < v.size(); ++i)
        if (i != 8 && !(v[i] >= '0' && v[i] <= '9')) throw LeftToLibical{};
    auto num = [&](size_t at, size_t n) {
        int r = 0;
        for (size_t i = at; i < at + n; ++i) r = r * 10 + (v[i] - '0');
        return r;
    };
    int y = num(0, 4), mo = num(4, 2), d = num(6, 2);
    int h = is_date ? 0 : num(9, 2), mi = is_date ? 0 : num(11, 2), s = is_date ? 0 : num(13, 2);
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) throw LeftToLibical{};
    long long day = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    if (civil_from_days(day).day != d) throw LeftToLibical{};  // 30 February
    t.wall = wall_time(day * DAY + h * 3600 + mi * 60 + s, is_date);
    t.tzid = std::string(tzid);
    return t;
}

// The DATE or DATE-TIME values of a line (one or more apart by commas, where `list`).
std::vector<DateTime> date_times(const ContentLine& cl, bool list) {
    bool is_date = false;
    if (const Parameter* v = cl.param("VALUE")) {
        if (v->value == "DATE")
            is_date = true;
        else if (v->value != "DATE-TIME")
            throw LeftToLibical{};
    }
    std::string_view tzid;
    if (const Parameter* z = cl.param("TZID")) {
        tzid = z->value;
        // libical may keep a quoted TZID's quotes, where the zone is looked up without them.
        if (tzid.empty() || z->quoted) throw LeftToLibical{};
    }
    std::vector<DateTime> out;
    for (size_t pos = 0; pos <= cl.value.size();) {
        size_t comma = list ? cl.value.find(',', pos) : std::string_view::npos;
        if (comma == std::string_view::npos) comma = cl.value.size();
        out.push_back(date_time(cl.value.substr(pos, comma - pos), is_date, tzid));
        pos = comma + 1;
    }
    return out;
}

DateTime one_date_time(const ContentLine& cl) {
    return date_times(cl, false).front();
}

// RFC 5545 3.3.6: [+/-]P then weeks, or days and a time, or a time; seconds.
long long duration(std::string_view v) {
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    if (i == v.size() || v[i++] != 'P') throw LeftToLibical{};
    auto number = [&]() {
        size_t b = i;
        long long n = 0;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9' && i - b < 7) n = n * 10 + (v[i++] - '0');
        if (i == b || (i < v.size() && v[i] >= '0' && v[i] <= '9')) throw LeftToLibical{};
        return n;
    };
    long long total = 0;
    bool any = false;
    if (i < v.size() && v[i] != 'T') {
        long long n = number();
        if (i == v.size() || (v[i] != 'W' && v[i] != 'D')) throw LeftToLibical{};
        bool weeks = v[i++] == 'W';
        total = n * (weeks ? 7 : 1) * DAY;
        any = true;
        if (weeks && i != v.size()) throw LeftToLibical{};
    }
    if (i < v.size()) {
        if (v[i++] != 'T' || i == v.size()) throw LeftToLibical{};
        const std::pair<char, long long> units[] = {{'H', 3600}, {'M', 60}, {'S', 1}};
        size_t next = 0;
        while (i < v.size()) {
            long long n = number();
            while (next < 3 && (i == v.size() || v[i] != units[next].first)) ++next;
            if (next == 3) throw LeftToLibical{};
            total += n * units[next++].second;
            ++i;
        }
        any = true;
    }
    if (!any) throw LeftToLibical{};
    return negative ? -total : total;
}

// An RRULE written in the characters of plain rules; the others are left to libical.
void rule(VEvent& ev, const ContentLine& cl, RuleTexts& rule_texts) {
    if (!cl.params.empty() || cl.value.empty()) throw LeftToLibical{};
    for (char c : cl.value)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '=' || c == ';' ||
              c == ',' || c == '+' || c == '-'))
            throw LeftToLibical{};
    // libical drops a rule it cannot read, and the event with it is no series.
    const icalrecurrencetype& r = rule_texts.rule(cl.value);
    if (r.freq != ICAL_NO_RECURRENCE) ev.rules.push_back(&r);
}

// Once the reader has read the block's first line of a name, later ones are passed over as
// libical's first-property reads pass them over.
template <class T>
void first(std::optional<T>& field, T value) {
    if (!field) field = std::move(value);
}

void attendee(VEvent& ev, const ContentLine& cl) {
    static constexpr std::string_view PARTSTATS[] = {"NEEDS-ACTION", "ACCEPTED",  "DECLINED",
                                                     "TENTATIVE",    "DELEGATED", "COMPLETED",
                                                     "IN-PROCESS"};
    static constexpr std::string_view CUTYPES[] = {"INDIVIDUAL", "GROUP", "RESOURCE", "ROOM",
                                                   "UNKNOWN"};
    auto known = [](const Parameter* p, const auto& words) {
        if (!p) return std::string();
        for (std::string_view w : words)
            if (equals_ci(p->value, w)) return std::string(w);
        throw LeftToLibical{};
    };
    cl.no_value_type();
    for (size_t i = 0; i < cl.params.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (cl.params[j].name == cl.params[i].name) throw LeftToLibical{};
    const Parameter* cn = cl.param("CN");
    ev.attendees.push_back({std::string(trimmed(cl.value)), cn ? std::string(cn->value) : "",
                            known(cl.param("PARTSTAT"), PARTSTATS),
                            known(cl.param("CUTYPE"), CUTYPES)});
}

void conference(VEvent& ev, const ContentLine& cl) {
    if (const Parameter* v = cl.param("VALUE"); v && v->value != "URI") throw LeftToLibical{};
    if (cl.param("ENCODING")) throw LeftToLibical{};
    const Parameter* feature = cl.param("FEATURE");
    ev.conferences.push_back(
        {std::string(trimmed(cl.value)), feature ? std::string(feature->value) : ""});
}

void recurrence_id(VEvent& ev, const ContentLine& cl) {
    cl.allow_only({"TZID", "VALUE", "RANGE"});
    if (const Parameter* range = cl.param("RANGE")) {
        if (range->value != "THISANDFUTURE") throw LeftToLibical{};
        if (!ev.has_recurrence_id) ev.this_and_future = true;
    }
    if (!ev.has_recurrence_id) ev.recurrence_id = one_date_time(cl);
    ev.has_recurrence_id = true;
}

void status(VEvent& ev, const ContentLine& cl) {
    cl.allow_only({});
    std::string_view v = trimmed(cl.value);
    if (v != "TENTATIVE" && v != "CONFIRMED" && v != "CANCELLED") throw LeftToLibical{};
    first(ev.status, std::string(v));
}

// One property of the event itself (not of a VALARM inside it).
void property(VEvent& ev, const ContentLine& cl, bool summary_seen, RuleTexts& rule_texts) {
    std::string_view n = cl.name;
    if (n == "DTSTART") {
        cl.allow_only({"TZID", "VALUE"});
        if (!ev.dtstart) ev.dtstart = one_date_time(cl);
    } else if (n == "DTEND") {
        cl.allow_only({"TZID", "VALUE"});
        if (!ev.has_dtend) ev.dtend = one_date_time(cl);
        ev.has_dtend = true;
    } else if (n == "DURATION") {
        cl.allow_only({});
        first(ev.duration, duration(cl.value));
    } else if (n == "RRULE") {
        rule(ev, cl, rule_texts);
    } else if (n == "RDATE" || n == "EXDATE") {
        cl.allow_only({"TZID", "VALUE"});
        for (DateTime& t : date_times(cl, true)) {
            if (n == "EXDATE")
                ev.exdates.push_back(std::move(t));
            else
                ev.rdates.push_back({std::move(t), {}, {}, {}});
        }
        if (n == "RDATE") ev.has_rdate = true;
    } else if (n == "RECURRENCE-ID") {
        recurrence_id(ev, cl);
    } else if (n == "UID") {
        cl.no_value_type();
        first(ev.uid, text(cl.value));
    } else if (n == "STATUS") {
        status(ev, cl);
    } else if (n == "SUMMARY") {
        // The pre-scan read it as written; a SUMMARY it did not see is left to libical.
        if (!summary_seen) throw LeftToLibical{};
    } else if (n == "LOCATION" || n == "DESCRIPTION") {
        cl.no_value_type();
        first(n == "LOCATION" ? ev.location : ev.description, text(cl.value));
    } else if (n == "URL") {
        cl.no_value_type();
        first(ev.url, std::string(trimmed(cl.value)));
    } else if (n == "ORGANIZER") {
        cl.no_value_type();
        first(ev.organizer, std::string(trimmed(cl.value)));
    } else if (n == "ATTENDEE") {
        attendee(ev, cl);
    } else if (n == "CONFERENCE") {
        conference(ev, cl);
    } else if (n == "X-GOOGLE-CONFERENCE" || n == "X-ALT-DESC") {
        cl.no_value_type();
        first(n == "X-ALT-DESC" ? ev.alt_description : ev.google_conference, text(cl.value));
    } else if (n.starts_with("X-LIC-")) {
        throw LeftToLibical{};  // libical's own notes, which it reads as its own
    }
}

// The block's content lines, unfolded (RFC 5545 3.1).
class Unfolder {
  public:
    explicit Unfolder(std::string_view block) : m_block(block) {}

    // The next line; false at the end of the block.
    bool next(std::string_view& line) {
        if (m_pos >= m_block.size()) return false;
        size_t end = line_end(m_pos);
        line = physical(m_pos, end);
        m_pos = end;
        if (m_pos < m_block.size() && blank(m_block[m_pos])) {
            m_folded.assign(line);
            while (m_pos < m_block.size() && blank(m_block[m_pos])) {
                size_t e = line_end(m_pos);
                m_folded.append(physical(m_pos + 1, e));
                m_pos = e;
            }
            line = m_folded;
        }
        return true;
    }

  private:
    size_t line_end(size_t from) const {
        size_t nl = m_block.find('\n', from);
        return nl == std::string_view::npos ? m_block.size() : nl + 1;
    }
    std::string_view physical(size_t from, size_t end) const {
        std::string_view s = m_block.substr(from, end - from);
        if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
        if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
        return s;
    }

    std::string_view m_block;
    size_t m_pos = 0;
    std::string m_folded;
};

}  // namespace

bool read_vevent(std::string_view block, std::optional<std::string> summary, bool summary_seen,
                 RuleTexts& rule_texts, VEvent& ev) {
    ev.summary = std::move(summary);
    Unfolder lines(block);
    std::string_view line;
    try {
        if (!lines.next(line) || line != "BEGIN:VEVENT") return false;
        bool in_alarm = false, ended = false;
        ContentLine cl;
        while (!ended && lines.next(line)) {
            if (line.empty()) throw LeftToLibical{};
            // A line end inside a line (a lone CR) reads another way in libical. The event's own
            // lines hold no control character, which split_line checks.
            if (in_alarm && line.find_first_of("\r\n") != std::string_view::npos)
                throw LeftToLibical{};
            const char first = upper_ascii(line[0]);
            if (line == "BEGIN:VALARM" && !in_alarm)
                in_alarm = true;
            else if (line == "END:VALARM" && in_alarm)
                in_alarm = false;
            else if (line == "END:VEVENT" && !in_alarm)
                ended = true;
            else if ((first == 'B' && starts_with_ci(line, "BEGIN")) ||
                     (first == 'E' && starts_with_ci(line, "END")))
                throw LeftToLibical{};
            else if (!in_alarm) {
                split_line(line, cl);
                property(ev, cl, summary_seen, rule_texts);
            }
        }
        return ended && !lines.next(line);
    } catch (const LeftToLibical&) {
        return false;
    }
}

}  // namespace quorvel::calendar_data::ical
