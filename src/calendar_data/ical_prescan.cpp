// The pre-scan of a feed's text.
#include "calendar_data/ical_prescan.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <optional>

#include "calendar_data/ical_reader.h"
#include "calendar_data/recurrence.h"

namespace quorvel::calendar_data::ical {

namespace {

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

// An RRULE value less the parts RFC 5545 (and RFC 7529) does not name, and less a stray
// "RRULE:" before a part ("RRULE:RRULE:FREQ=..."); nullopt when there is nothing to leave out.
std::optional<std::string> known_rule_parts(std::string_view value) {
    static constexpr std::string_view KNOWN[] = {"FREQ",       "UNTIL",     "COUNT",    "INTERVAL",
                                                 "BYSECOND",   "BYMINUTE",  "BYHOUR",   "BYDAY",
                                                 "BYMONTHDAY", "BYYEARDAY", "BYWEEKNO", "BYMONTH",
                                                 "BYSETPOS",   "WKST",      "RSCALE",   "SKIP"};
    auto known_name = [](std::string_view name) {
        if (name.empty()) return false;
        char c = upper_ascii(name[0]);
        if (c != 'F' && c != 'U' && c != 'C' && c != 'I' && c != 'B' && c != 'W' && c != 'R' &&
            c != 'S')
            return false;
        return std::any_of(std::begin(KNOWN), std::end(KNOWN), [&](std::string_view k) {
            return k.size() == name.size() && upper_ascii(k[0]) == c && equals_ci(name, k);
        });
    };
    // Most rules are clean: tell so without building a copy.
    bool clean = true;
    for (size_t pos = 0; pos <= value.size() && clean;) {
        size_t semi = value.find(';', pos);
        if (semi == std::string_view::npos) semi = value.size();
        std::string_view part = value.substr(pos, semi - pos);
        pos = semi + 1;
        size_t eq = part.find('=');
        clean = !part.empty() && !starts_with_ci(part, "RRULE:") && eq != std::string_view::npos &&
                known_name(trim_view(part.substr(0, eq)));
    }
    if (clean) return std::nullopt;
    std::string out;
    bool changed = false;
    for (size_t pos = 0; pos <= value.size();) {
        size_t semi = value.find(';', pos);
        if (semi == std::string_view::npos) semi = value.size();
        std::string_view part = value.substr(pos, semi - pos);
        pos = semi + 1;
        while (starts_with_ci(part, "RRULE:")) {
            part.remove_prefix(6);
            changed = true;
        }
        if (part.empty()) continue;
        size_t eq = part.find('=');
        std::string_view name = trim_view(part.substr(0, eq));
        bool known = eq != std::string_view::npos && known_name(name);
        if (!known) {
            changed = true;
            continue;
        }
        if (!out.empty()) out += ';';
        out.append(part);
    }
    if (!changed) return std::nullopt;
    return out;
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

}  // namespace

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

void append_range(std::string& text, std::string_view body, size_t b, size_t e, const Scan& scan) {
    auto it = std::lower_bound(scan.repairs.begin(), scan.repairs.end(), b,
                               [](const Scan::Repair& m, size_t at) { return m.begin < at; });
    for (; it != scan.repairs.end() && it->begin < e; ++it) {
        text.append(body.substr(b, it->begin - b));
        text.append(it->text);
        b = it->end;
    }
    text.append(body.substr(b, e - b));
}

namespace {

// The pre-scan's walk over the body's lines, one at a time.
class Prescan {
  public:
    explicit Prescan(std::string_view body) : m_body(body) {
        m_scan.events.reserve(body.size() / 256 + 16);
    }

    Scan run() {
        // Blanks, empty lines and byte order marks before BEGIN:VCALENDAR (a script's stray
        // newlines, an editor's BOM) are passed over.
        size_t pos = 0;
        while (pos < m_body.size()) {
            if (m_body.substr(pos, 3) == "\xEF\xBB\xBF")
                pos += 3;
            else if (m_body[pos] == ' ' || m_body[pos] == '\t' || m_body[pos] == '\r' ||
                     m_body[pos] == '\n')
                ++pos;
            else
                break;
        }
        while (pos < m_body.size()) pos = step(pos);
        finish_line(m_body.size());
        if (!m_seen_calendar) throw FeedError("not an iCalendar feed");
        if (!m_stack.empty()) throw FeedError("the feed is cut short");
        return std::move(m_scan);
    }

  private:
    enum class Where { other, calendar, event };

    // Reads the line that begins at `at`; returns where the next one begins.
    size_t step(size_t at) {
        size_t nl = m_ends.next(at);
        size_t next = nl == std::string_view::npos ? m_body.size() : nl + 1;
        std::string_view line =
            m_body.substr(at, (nl == std::string_view::npos ? m_body.size() : nl) - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            continuation(line, at, next);
            return next;
        }
        finish_line(at);
        m_after_blank = line.empty();
        if (trim_view(line).empty()) return next;
        if (!m_seen_content) {
            m_seen_content = true;
            if (!starts_with_ci(line, "BEGIN:VCALENDAR")) throw FeedError("not an iCalendar feed");
        }
        if (size_t end = folded_boundary(line, next); end != 0) {
            m_scan.repairs.push_back({at, end, {}});
            return end;
        }
        if (malformed_boundary(line)) {
            m_scan.repairs.push_back({at, next, {}});
            return next;
        }
        const char first = upper_ascii(line[0]);
        // Each VEVENT's own BEGIN and END lines, by far the most boundaries of a feed.
        if (first == 'E' && m_in_event && equals_ci(line, "END:VEVENT")) {
            close_at_end(1, at, next);
            return next;
        }
        if (first == 'B' && m_stack.size() == 1 && equals_ci(line, "BEGIN:VEVENT")) {
            open_event(at);
            m_stack.emplace_back("VEVENT");
            m_in_event = true;
            return next;
        }
        if (first == 'B' && starts_with_ci(line, "BEGIN:"))
            begin_component(upper(trim_view(line.substr(6))), at);
        else if (first == 'E' && starts_with_ci(line, "END:"))
            end_component(trim_view(line.substr(4)), at, next);
        else
            property(line, at);
        return next;
    }

    void continuation(std::string_view line, size_t at, size_t next) {
        // After a blank line a continuation continues nothing. libical reads it as a line of
        // its own (" END:VEVENT" there ended the component and lost the next), so it is left
        // out.
        if (m_after_blank) {
            m_scan.repairs.push_back({at, next, {}});
            return;
        }
        if (m_gathering) {
            if (m_gathered.data() != nullptr) m_folded.assign(m_gathered);
            m_gathered = {};
            m_folded.append(line.substr(1));
        }
    }

    // A folded BEGIN or END line ("EN" and " D:VEVENT"; no writer folds lines so short) is one
    // for libical, which unfolds first, and none for this scan, which sees the pieces: it is
    // left out whole. A line that begins with a NUL continues one for libical too. Returns
    // where the folded line ends, or 0 when the line is no such one.
    size_t folded_boundary(std::string_view line, size_t next) const {
        auto continues = [&](size_t i) {
            return i < m_body.size() &&
                   (m_body[i] == ' ' || m_body[i] == '\t' || m_body[i] == '\0');
        };
        if (!continues(next) || !may_unfold_to_boundary(line)) return 0;
        std::string head(line.substr(0, 24));
        size_t end = next;
        while (continues(end)) {
            size_t nl = m_body.find('\n', end);
            std::string_view piece = m_body.substr(
                end + 1, (nl == std::string_view::npos ? m_body.size() : nl) - end - 1);
            if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
            if (head.size() < 24) head.append(piece.substr(0, 24 - head.size()));
            end = nl == std::string_view::npos ? m_body.size() : nl + 1;
        }
        std::string_view unfolded = trim_view(std::string_view(head).substr(0, name_end(head)));
        while (!unfolded.empty() && unfolded.back() == '\0') unfolded.remove_suffix(1);
        return equals_ci(unfolded, "BEGIN") || equals_ci(unfolded, "END") ? end : 0;
    }

    // BEGIN or END with parameters, with no value or with blanks (or NULs, which libical reads
    // as blanks) before its colon is no boundary here; libical takes it for one in some places
    // (it ended a VEVENT at "END   :VEVENT" and then warned of the real END) and gives up on
    // the whole feed in others, so it is left out.
    static bool malformed_boundary(std::string_view line) {
        if (char c = upper_ascii(line[0]); c != 'B' && c != 'E') return false;
        std::string_view name = prop_name(line), bare = name;
        while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t' || bare.back() == '\0'))
            bare.remove_suffix(1);
        return (equals_ci(bare, "BEGIN") || equals_ci(bare, "END")) &&
               (name.size() == line.size() || line[name.size()] != ':' ||
                bare.size() != name.size());
    }

    void begin_component(std::string name, size_t at) {
        if (m_stack.empty() && name != "VCALENDAR") throw FeedError("not an iCalendar feed");
        if (name == "VCALENDAR") m_seen_calendar = true;
        if (m_stack.size() > 1 && top_level_component(name)) close_implicitly(at);
        if (m_stack.size() == 1 && name == "VEVENT") {
            open_event(at);
        } else if (m_stack.size() == 1 && name == "VTIMEZONE") {
            m_tz_begin = at;
        }
        m_stack.push_back(std::move(name));
        stack_changed();
        if (m_stack.size() > 32) throw FeedError("components nested too deep");
    }

    // `name` as written; the open components' names are upper case.
    void end_component(std::string_view name, size_t at, size_t next) {
        auto it = std::find_if(m_stack.rbegin(), m_stack.rend(),
                               [&](const std::string& open) { return equals_ci(name, open); });
        if (it == m_stack.rend()) {
            m_scan.repairs.push_back({at, next, {}});
            return;
        }
        size_t depth = static_cast<size_t>(m_stack.rend() - it);  // 1-based depth of the match
        close_at_end(depth - 1, at, next);
    }

    // END lines for the components open above `depth`, innermost first.
    std::string closing_lines(size_t depth) const {
        std::string closing;
        for (size_t i = m_stack.size(); i > depth; --i) closing += "END:" + m_stack[i - 1] + "\r\n";
        return closing;
    }

    // A BEGIN of a top-level component at `at` closes the open ones down to the VCALENDAR, as
    // if their END lines stood there; `at` ends the range of a closed VEVENT or VTIMEZONE and
    // the END lines go after the range (nothing of the body is left to copy).
    void close_implicitly(size_t at) {
        std::string closing = closing_lines(1);
        if (m_stack[1] == "VEVENT") {
            current().end = at;
            current().closing = std::move(closing);
        } else if (m_stack[1] == "VTIMEZONE") {
            m_scan.timezones.push_back({m_tz_begin, at, std::move(closing)});
        }
        m_stack.resize(1);
        stack_changed();
    }

    // The END line at `at` (the next line begins at `end_at`) closes the components down to
    // `depth`; those it closes implicitly get their END lines before it.
    void close_at_end(size_t depth, size_t at, size_t end_at) {
        // An END:VCALENDAR that closes an open VEVENT loses it.
        if (depth == 0 && m_stack.size() > 1 && m_stack[1] == "VEVENT") m_scan.events.pop_back();
        std::string closing = closing_lines(depth + 1);
        if (!closing.empty()) m_scan.repairs.push_back({at, at, std::move(closing)});
        if (depth == 1 && m_stack[1] == "VEVENT") {
            current().end = end_at;
        } else if (depth == 1 && m_stack[1] == "VTIMEZONE") {
            m_scan.timezones.push_back({m_tz_begin, end_at, {}});
        }
        m_stack.resize(depth);
        stack_changed();
    }

    void property(std::string_view line, size_t at) {
        bool in_event = m_in_event;
        if (in_event && current().summary_at == std::string_view::npos && line.size() > 7 &&
            (line[7] == ':' || line[7] == ';') && starts_with_ci(line, "SUMMARY")) {
            current().summary_at = at;  // read only for the events that are kept
            return;
        }
        if (in_event) {
            size_t name_size = 0;
            if (Prop kind = event_prop(line, name_size); kind != Prop::none)
                gather(line, at, Where::event, kind, name_size);
        } else if (m_stack.size() == 1 && starts_with_ci(line, "X-WR-TIMEZONE")) {
            gather(line, at, Where::calendar, Prop::none, 0);
        }
    }

    // The open VEVENT's notes are made in place, in the scan's list.
    void open_event(size_t at) { m_scan.events.emplace_back().begin = at; }
    RawEvent& current() { return m_scan.events.back(); }

    // Whether the lines are a VEVENT's own, told once a component begins or ends rather than
    // for every line.
    void stack_changed() { m_in_event = m_stack.size() == 2 && m_stack[1] == "VEVENT"; }

    void gather(std::string_view line, size_t at, Where where, Prop kind, size_t name_size) {
        m_gathering = true;
        m_gather_name = name_size;
        m_gather_for = where;
        m_gather_kind = kind;
        m_gathered = line;
        m_gather_begin = at;
    }

    // Ends the line being gathered; the next line begins at `next`.
    void finish_line(size_t next) {
        if (!m_gathering) return;
        m_gathering = false;
        std::string_view line = m_gathered;
        if (line.data() == nullptr) line = m_scan.unfolded.emplace_back(std::move(m_folded));
        if (m_gather_for == Where::event && m_gather_kind == Prop::rrule)
            if (auto known = known_rule_parts(prop_value(line))) {
                // libical drops a whole rule for one part it does not know: it is given the
                // rule without it, and so is everything else that reads the rule.
                std::string& fixed = m_scan.unfolded.emplace_back(
                    std::string(line.substr(0, line.size() - prop_value(line).size())) + *known);
                m_scan.repairs.push_back({m_gather_begin, next, fixed + "\r\n"});
                line = fixed;
            }
        if (m_gather_for == Where::event)
            note_property(current(), m_gather_kind, m_gather_name, line);
        else if (m_gather_for == Where::calendar && equals_ci(prop_name(line), "X-WR-TIMEZONE"))
            m_scan.x_wr_timezone = std::string(trim_view(prop_value(line)));
    }

    std::string_view m_body;
    LineEnds m_ends{m_body};
    Scan m_scan;
    std::vector<std::string> m_stack;
    bool m_seen_calendar = false, m_seen_content = false;
    bool m_in_event = false;
    size_t m_tz_begin = 0;
    size_t m_gather_begin = 0;    // where the line being gathered begins
    std::string m_folded;         // the logical line being gathered, when it is one we read
    std::string_view m_gathered;  // that line while it is one line of the body
    bool m_gathering = false;
    bool m_after_blank = false;  // the last line that is no continuation was empty
    Where m_gather_for = Where::other;
    Prop m_gather_kind = Prop::none;
    size_t m_gather_name = 0;  // the length of its name
};

}  // namespace

Scan prescan(std::string_view body) {
    return Prescan(body).run();
}

}  // namespace quorvel::calendar_data::ical
