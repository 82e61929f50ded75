// The parsed feed's read: the pre-scan, the feed's zones, the VEVENTs that can reach the
// window, and libical's parse of those alone.
#include <libical/ical.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "calendar_data/ical_feed.h"
#include "calendar_data/ical_prescan.h"
#include "calendar_data/ical_rules.h"
#include "calendar_data/ical_series_probe.h"
#include "support/text.h"

namespace quorvel::calendar_data {

using namespace ical;

namespace {

// What becomes of a VEVENT's content line in libical's parse. libical spends about 11,000
// instructions on a property, and a recurrence value holds 2.7 kB: a line of a plain form
// the reader never reads is left out, and a plain RRULE the reader reads itself.
enum class LineUse { keep, leave_out, own_rule };

bool all_digits(std::string_view v) {
    return !v.empty() &&
           std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool plain_stamp(std::string_view v) {
    if (v.size() == 16 && v.back() == 'Z') v.remove_suffix(1);
    return v.size() == 15 && v[8] == 'T' && all_digits(v.substr(0, 8)) && all_digits(v.substr(9));
}

LineUse line_use(std::string_view line) {
    size_t colon = line.find(':');
    // An empty value is noted by libical (an empty SUMMARY is read as such): kept.
    if (colon == std::string_view::npos || colon + 1 == line.size()) return LineUse::keep;
    std::string_view head = line.substr(0, colon), value = line.substr(colon + 1);
    if (head == "RRULE") {
        for (char c : value)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '=' || c == ';' ||
                  c == ',' || c == '+' || c == '-'))
                return LineUse::keep;
        return LineUse::own_rule;
    }
    if (head == "DTSTAMP" || head == "CREATED" || head == "LAST-MODIFIED")
        return plain_stamp(value) ? LineUse::leave_out : LineUse::keep;
    if (head == "SEQUENCE" || head == "PRIORITY")
        return all_digits(value) && value.size() < 10 ? LineUse::leave_out : LineUse::keep;
    if (head == "TRANSP")
        return value == "OPAQUE" || value == "TRANSPARENT" ? LineUse::leave_out : LineUse::keep;
    if (head == "CLASS")
        return value == "PUBLIC" || value == "PRIVATE" || value == "CONFIDENTIAL"
                   ? LineUse::leave_out
                   : LineUse::keep;
    if (head.size() > 2 && head.substr(0, 2) == "X-" && head.find('"') == std::string_view::npos) {
        std::string_view name = head.substr(0, head.find(';'));
        for (char c : name)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-'))
                return LineUse::keep;
        // The reader's own X properties, and libical's notes.
        if (equals_ci(name, "X-GOOGLE-CONFERENCE") || equals_ci(name, "X-ALT-DESC") ||
            starts_with_ci(name, "X-LIC-"))
            return LineUse::keep;
        return LineUse::leave_out;
    }
    return LineUse::keep;
}

// A STATUS value libical reads as one of its words, written as that word.
bool plain_status(std::string_view v) {
    return v == "TENTATIVE" || v == "CONFIRMED" || v == "CANCELLED";
}

// A UID value libical keeps as written: no escapes, separators, blanks or other bytes.
bool plain_uid(std::string_view v) {
    return std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '@' || c == '.' || c == '_' || c == '-' || c == '+' || c == '=' || c == '/';
    });
}

// A LOCATION value libical keeps as written: valid UTF-8 without escapes, separators, control
// characters or blanks at either end.
bool plain_location(std::string_view v) {
    if (v.empty() || v.front() == ' ' || v.back() == ' ') return false;
    for (char c : v)
        if (c == '\\' || c == ',' || c == ';' || c == '"' || (c >= 0 && c < 0x20) || c == 0x7f)
            return false;
    return support::sanitize_utf8(v) == v;
}

// A TZID parameter value libical keeps as written, blanks inside it included (Windows names,
// "Eastern Standard Time").
bool plain_tzid(std::string_view v) {
    return !v.empty() && v.front() != ' ' && v.back() != ' ' &&
           std::all_of(v.begin(), v.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '/' || c == '_' || c == '-' || c == '+' || c == ' ';
           });
}

// A DTSTART or DTEND line (`head` up to the colon, `value` after it) of the plain forms
// "NAME:YYYYMMDDTHHMMSS[Z]" and "NAME;TZID=Zone:YYYYMMDDTHHMMSS", a real date and a clock in
// range; nullopt for any other, which libical reads.
std::optional<ParsedFeed::Impl::OwnTime> plain_date_time(std::string_view head,
                                                         std::string_view name,
                                                         std::string_view value) {
    ParsedFeed::Impl::OwnTime t;
    if (!head.starts_with(name)) return std::nullopt;
    if (head.size() > name.size()) {
        std::string_view param = head.substr(name.size());
        if (!param.starts_with(";TZID=") || !plain_tzid(param.substr(6))) return std::nullopt;
        t.tzid = std::string(param.substr(6));
    }
    t.utc = value.size() == 16 && value.back() == 'Z';
    if (t.utc) value.remove_suffix(1);
    if (value.size() != 15 || value[8] != 'T' || (t.utc && !t.tzid.empty())) return std::nullopt;
    for (size_t i = 0; i < 15; ++i)
        if (i != 8 && !(value[i] >= '0' && value[i] <= '9')) return std::nullopt;
    auto num = [&](size_t at, size_t n) {
        int r = 0;
        for (size_t i = at; i < at + n; ++i) r = r * 10 + (value[i] - '0');
        return r;
    };
    int y = num(0, 4), mo = num(4, 2), d = num(6, 2), h = num(9, 2), mi = num(11, 2),
        sec = num(13, 2);
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || sec > 59) return std::nullopt;
    long long day = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    if (civil_from_days(day).day != d) return std::nullopt;  // 30 February
    t.wall = day * DAY + h * 3600 + mi * 60 + sec;
    return t;
}

// The values of an EXDATE line of those forms, one or more apart by commas; nullopt when any is
// of another form.
std::optional<std::vector<ParsedFeed::Impl::OwnTime>> plain_date_times(std::string_view head,
                                                                       std::string_view value) {
    std::vector<ParsedFeed::Impl::OwnTime> out;
    for (size_t pos = 0; pos <= value.size();) {
        size_t comma = value.find(',', pos);
        if (comma == std::string_view::npos) comma = value.size();
        auto t = plain_date_time(head, "EXDATE", value.substr(pos, comma - pos));
        if (!t) return std::nullopt;
        out.push_back(std::move(*t));
        pos = comma + 1;
    }
    return out;
}

// Whether a folded line of the block breaks before the end of its name (its first ";" or ":"),
// so that the name may go on past the fold.
bool name_cut_by_fold(std::string_view block) {
    for (size_t pos = 0; pos < block.size();) {
        size_t nl = block.find('\n', pos);
        if (nl == std::string_view::npos) return false;
        std::string_view line = block.substr(pos, nl - pos);
        pos = nl + 1;
        if (pos < block.size() && (block[pos] == ' ' || block[pos] == '\t') &&
            name_end(line) == line.size())
            return true;
    }
    return false;
}

// The first line of one name (STATUS, UID, DTSTART, DTEND) decides: written plainly, its value
// is read here and every line of that name is left out of libical's parse; otherwise libical
// reads them all.
template <class T>
struct OwnText {
    bool seen = false;
    std::optional<T>* read;

    // Whether a line of this name is left out; `plain` is its value when it is written plainly.
    bool leave_out(std::optional<T> plain) {
        if (!seen) {
            seen = true;
            *read = std::move(plain);
        }
        return read->has_value();
    }
};

// Appends a VEVENT's block to `out` for libical, less the lines it need not read; the values of the
// RRULEs left out that libical would have read go to `rules` (one it cannot read, it drops as
// well), the first STATUS and UID to `texts` when they are read here. With `summary_known` (the
// pre-scan found a SUMMARY, whose text as written is what the reader shows), no SUMMARY line
// goes to libical.
void append_for_libical(std::string_view block, bool summary_known, std::string& out,
                        std::vector<std::string>& rules, ParsedFeed::Impl::OwnTexts& texts,
                        RuleTexts& rule_texts) {
    OwnText<std::string> status{false, &texts.status}, uid{false, &texts.uid},
        location{false, &texts.location};
    OwnText<ParsedFeed::Impl::OwnTime> dtstart{false, &texts.dtstart}, dtend{false, &texts.dtend};
    // A name cut by a fold is not seen here: libical reads that block's lines of those names.
    status.seen = uid.seen = location.seen = dtstart.seen = dtend.seen = name_cut_by_fold(block);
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
        LineUse kind = LineUse::keep;
        if (starts_with_ci(line, "BEGIN:"))
            ++depth;
        else if (starts_with_ci(line, "END:"))
            --depth;
        else if (depth == 1 && !(line.size() > 0 && (line[0] == ' ' || line[0] == '\t'))) {
            kind = line_use(line);
            // The hook for the properties the reader reads itself (name, head, value).
            size_t colon = line.find(':');
            std::string_view name = prop_name(line);
            std::string_view head = line.substr(0, colon);
            std::string_view value =
                colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
            bool plain = !folded && colon != std::string_view::npos && !value.empty();
            auto text_if = [&](bool p) {
                return p ? std::optional<std::string>(value) : std::nullopt;
            };
            auto time_if = [&](std::string_view n) {
                return plain ? plain_date_time(head, n, value) : std::nullopt;
            };
            if (equals_ci(name, "STATUS") &&
                status.leave_out(text_if(plain && head == "STATUS" && plain_status(value))))
                kind = LineUse::leave_out;
            else if (equals_ci(name, "UID") &&
                     uid.leave_out(text_if(plain && head == "UID" && plain_uid(value))))
                kind = LineUse::leave_out;
            else if (equals_ci(name, "LOCATION") &&
                     location.leave_out(
                         text_if(plain && head == "LOCATION" && plain_location(value))))
                kind = LineUse::leave_out;
            else if (equals_ci(name, "DTSTART") && dtstart.leave_out(time_if("DTSTART")))
                kind = LineUse::leave_out;
            else if (equals_ci(name, "DTEND") && dtend.leave_out(time_if("DTEND")))
                kind = LineUse::leave_out;
            else if (equals_ci(name, "EXDATE") && plain) {
                if (auto times = plain_date_times(head, value)) {
                    texts.exdates.insert(texts.exdates.end(), times->begin(), times->end());
                    kind = LineUse::leave_out;
                }
            } else if (summary_known && equals_ci(name, "SUMMARY"))
                kind = LineUse::leave_out;  // the summary as written is read instead
        }
        if (kind == LineUse::own_rule && folded) kind = LineUse::keep;
        if (kind == LineUse::own_rule) {
            std::string value(line.substr(line.find(':') + 1));
            if (rule_texts.rule(value).freq != ICAL_NO_RECURRENCE)
                rules.push_back(std::move(value));
        }
        if (kind == LineUse::keep) out.append(block.substr(pos, end - pos));
        pos = end;
    }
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

// A VEVENT kept for libical's parse: its byte range, the END lines the body left out and
// where its SUMMARY line begins.
struct Kept {
    size_t begin, end;
    std::string closing;
    size_t summary_at;
};

// The calendar of the feed's VTIMEZONEs, less its END line; the kept VEVENTs follow them.
std::string zones_calendar(std::string_view body, const Scan& scan) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (const auto& tz : scan.timezones) {
        append_range(text, body, tz.begin, tz.end, scan);
        if (text.back() != '\n') text += "\r\n";
        text += tz.closing;
    }
    return text;
}

// Of several versions of one event (one UID, with one RECURRENCE-ID or none) only the latest
// counts: the highest SEQUENCE, then the later DTSTAMP. Versions alike in both are all kept,
// as nothing tells them apart.
std::vector<bool> superseded(const std::vector<RawEvent>& events) {
    using Key = std::pair<std::string_view, std::string_view>;
    struct KeyHash {
        size_t operator()(const Key& k) const {
            std::hash<std::string_view> h;
            return h(k.first) * 31 + h(k.second);
        }
    };
    auto version = [&](size_t i) {
        return std::pair{events[i].sequence, naive_seconds(events[i].dtstamp)};
    };
    // The latest version of each event, and whether it has more than one.
    std::unordered_map<Key, std::pair<size_t, bool>, KeyHash> latest;
    latest.reserve(events.size());
    bool any_several = false;
    for (size_t i = 0; i < events.size(); ++i) {
        const RawEvent& ev = events[i];
        if (ev.uid.empty()) continue;
        auto [it, added] = latest.try_emplace(Key{ev.uid, ev.recurrence_id_as_written}, i, false);
        if (added) continue;
        it->second.second = any_several = true;
        if (version(it->second.first) < version(i)) it->second.first = i;
    }
    std::vector<bool> out(events.size(), false);
    if (!any_several) return out;  // most feeds: one version of each
    for (size_t i = 0; i < events.size(); ++i) {
        const RawEvent& ev = events[i];
        if (ev.uid.empty()) continue;
        auto [best, several] = latest.at(Key{ev.uid, ev.recurrence_id_as_written});
        out[i] = several && version(i) < version(best);
    }
    return out;
}

// The VEVENTs that may reach the window. The feed's zones tell which series of common rules
// do before libical parses them (most series of an export ended or fall on other weekdays).
std::vector<Kept> events_in_reach(const Scan& scan, const ZoneTable& zones, bool usable_zones,
                                  long long ws, long long we) {
    std::unordered_map<std::string_view, long long> series_length;
    std::unordered_set<std::string_view> this_and_future_uids;
    for (const auto& ev : scan.events) {
        if (!ev.has_recurrence_id && (ev.rrules > 0 || ev.has_rdate))
            series_length[ev.uid] = std::max(series_length[ev.uid], ev.length());
        if (ev.this_and_future) this_and_future_uids.insert(ev.uid);
    }
    SeriesProbe probe{zones, !scan.x_wr_timezone.empty(), {}, {}};
    std::vector<bool> older = superseded(scan.events);
    std::vector<Kept> kept;
    for (size_t i = 0; i < scan.events.size(); ++i) {
        const RawEvent& ev = scan.events[i];
        if (older[i] || !may_reach(ev, ws, we, series_length)) continue;
        if (usable_zones && simple_rules_used() && !this_and_future_uids.count(ev.uid))
            if (auto reaches = series_reaches(ev, probe, ws, we); reaches && !*reaches) continue;
        kept.push_back({ev.begin, ev.end, ev.closing, ev.summary_at});
    }
    return kept;
}

// The feed's X-WR-TIMEZONE, when it names a zone, reads its floating times.
void read_floating_zone(ZoneTable& zones, const std::string& x_wr_timezone) {
    if (x_wr_timezone.empty()) return;
    Zone z = zones.lookup(x_wr_timezone);
    zones.forget();
    if (z.kind != Zone::local) zones.floating = z;
}

// The VEVENTs of a parsed calendar, in order.
std::vector<icalcomponent*> vevents_of(icalcomponent* parsed) {
    icalcomponent* cal = parsed;
    if (icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT)
        cal = icalcomponent_get_first_component(cal, ICAL_VCALENDAR_COMPONENT);
    if (!cal) throw FeedError("the feed does not parse");
    std::vector<icalcomponent*> vevents;
    for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
        vevents.push_back(c);
    return vevents;
}

// The kept VEVENTs' SUMMARY values as written.
std::vector<std::optional<std::string>> summaries_of(std::string_view body,
                                                     const std::vector<Kept>& kept) {
    std::vector<std::optional<std::string>> out(kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i].summary_at != std::string_view::npos)
            out[i] = text_value_at(body, kept[i].summary_at);
    return out;
}

// The kept blocks, repaired, in a text of their own; their ranges are moved into it.
std::string copy_kept(std::string_view body, std::vector<Kept>& kept, const Scan& scan) {
    std::string out;
    for (auto& k : kept) {
        size_t at = out.size();
        append_range(out, body, k.begin, k.end, scan);
        k.begin = at;
        k.end = out.size();
    }
    return out;
}

// libical's parse of the feed's zones (`zones_text`) and the kept VEVENTs; with `rules`, less
// the lines the reader need not have libical read, whose RRULEs go there, one list a block.
ComponentPtr parse_kept(const std::string& zones_text, std::string_view body,
                        const std::vector<Kept>& kept, const Scan& scan,
                        std::vector<std::vector<std::string>>* rules,
                        std::vector<ParsedFeed::Impl::OwnTexts>* texts, RuleTexts& rule_texts) {
    std::string text = zones_text;
    std::string block;
    for (size_t i = 0; i < kept.size(); ++i) {
        block.clear();
        append_range(block, body, kept[i].begin, kept[i].end, scan);
        if (block.back() != '\n') block += "\r\n";
        block += kept[i].closing;
        // libical gets NULs as blanks (below); a line they begin continues the line before,
        // so the lines to leave out are told apart as libical will read them.
        std::replace(block.begin(), block.end(), '\0', ' ');
        if (rules)
            append_for_libical(block, kept[i].summary_at != std::string_view::npos, text,
                               (*rules)[i], (*texts)[i], rule_texts);
        else
            text += block;
    }
    text += "END:VCALENDAR\r\n";
    // The blocks' NULs are blanks already.
    std::replace(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(zones_text.size()), '\0',
                 ' ');
    ComponentPtr parsed(parse_text(text));
    if (!parsed) throw FeedError("the feed does not parse");
    // The VEVENTs come out of the parse in the order they went in, one for each block.
    return parsed;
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

    std::string text = zones_calendar(body, scan);
    ZoneTable& zones = m_impl->zones;
    m_impl->zone_root.reset(parse_text(text + "END:VCALENDAR\r\n"));
    zones.feed_zones = m_impl->zone_root.get();
    zones.floating = Zone{Zone::local, nullptr};
    bool usable_zones = m_impl->zone_root != nullptr;
    if (usable_zones) read_floating_zone(zones, scan.x_wr_timezone);

    std::vector<Kept> kept = events_in_reach(scan, zones, usable_zones, ws, we);
    m_impl->parsed = kept.size();
    // The scan is done with; it would otherwise stay beside libical's tree at the peak.
    std::vector<RawEvent>().swap(scan.events);
    scan.unfolded.clear();

    // The kept blocks as written and their summaries are all the reader needs of the body
    // from here on: a body of its own is let go of before libical builds its tree, which
    // otherwise sits beside the whole feed at the peak (5.9 of a 6 MB export's 18 MB).
    std::vector<std::optional<std::string>> summaries = summaries_of(body, kept);
    std::string kept_text;
    if (owned) {
        kept_text = copy_kept(body, kept, scan);
        scan.repairs.clear();
        std::string().swap(*owned);
        body = kept_text;
    }

    // The blocks less the lines the reader need not have libical read, when the reader reads
    // their RRULEs itself; as written when libical does it all, or when the parse does not
    // give one VEVENT a block (the pairing below is lost).
    std::vector<std::vector<std::string>> rules(kept.size());
    std::vector<Impl::OwnTexts> texts(kept.size());
    bool leave_out = simple_rules_used();
    m_impl->root = parse_kept(text, body, kept, scan, leave_out ? &rules : nullptr,
                              leave_out ? &texts : nullptr, m_impl->rule_texts);
    std::vector<icalcomponent*> vevents = vevents_of(m_impl->root.get());
    if (leave_out && vevents.size() != kept.size()) {
        rules.assign(kept.size(), {});
        texts.assign(kept.size(), {});
        m_impl->root = parse_kept(text, body, kept, scan, nullptr, nullptr, m_impl->rule_texts);
        vevents = vevents_of(m_impl->root.get());
    }
    std::string().swap(text);
    zones.whole_feed = m_impl->root.get();
    if (vevents.size() == kept.size())
        for (size_t i = 0; i < kept.size(); ++i) {
            if (summaries[i]) m_impl->summaries.emplace(vevents[i], std::move(*summaries[i]));
            if (!rules[i].empty()) m_impl->own_rules.emplace(vevents[i], std::move(rules[i]));
            if (texts[i].status || texts[i].uid || texts[i].location || texts[i].dtstart ||
                texts[i].dtend || !texts[i].exdates.empty())
                m_impl->own_texts.emplace(vevents[i], std::move(texts[i]));
        }

    if (!usable_zones) read_floating_zone(zones, scan.x_wr_timezone);
}

ParsedFeed::~ParsedFeed() {
    delete m_impl;
}

size_t ParsedFeed::parsed_events() const {
    return m_impl->parsed;
}

std::optional<std::string> ParsedFeed::status_as_written(const icalcomponent* component) const {
    auto it = m_impl->own_texts.find(component);
    if (it == m_impl->own_texts.end()) return std::nullopt;
    return it->second.status;
}

std::optional<std::string> ParsedFeed::uid_as_written(const icalcomponent* component) const {
    auto it = m_impl->own_texts.find(component);
    if (it == m_impl->own_texts.end()) return std::nullopt;
    return it->second.uid;
}

std::optional<std::string> ParsedFeed::location_as_written(const icalcomponent* component) const {
    auto it = m_impl->own_texts.find(component);
    if (it == m_impl->own_texts.end()) return std::nullopt;
    return it->second.location;
}

std::optional<std::string> ParsedFeed::summary_as_written(const icalcomponent* component) const {
    auto it = m_impl->summaries.find(component);
    if (it == m_impl->summaries.end()) return std::nullopt;
    return it->second;
}

}  // namespace quorvel::calendar_data
