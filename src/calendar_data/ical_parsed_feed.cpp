// The parsed feed's read: the pre-scan, the feed's zones, and the VEVENTs that can reach the
// window, read by the reader's own parser or, where it leaves a block to libical, by libical.
#include <libical/ical.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "calendar_data/ical_feed.h"
#include "calendar_data/ical_prescan.h"
#include "calendar_data/ical_rules.h"
#include "calendar_data/ical_series_probe.h"
#include "calendar_data/ical_vevent.h"
#include "support/text.h"

namespace quorvel::calendar_data {

using namespace ical;

namespace {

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

// For each of `n` events, the first event whose key is alike (itself when none is before it);
// those `counted` leaves out are their own. By open addressing over the keys' hashes: a
// node-based table costs an allocation an event, and an export has tens of thousands.
// The slots hold the hashes, so that a probe reads the events (far apart in a large feed) only
// where the hashes agree.
constexpr uint32_t EMPTY_SLOT = std::numeric_limits<uint32_t>::max();
struct Slot {
    size_t hash = 0;
    uint32_t event = EMPTY_SLOT;
};

template <class Counted, class Hash, class Alike>
std::vector<uint32_t> first_alike(size_t n, Counted counted, Hash hash, Alike alike) {
    size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    std::vector<Slot> slots(capacity);
    std::vector<uint32_t> first(n);
    for (uint32_t i = 0; i < n; ++i) {
        first[i] = i;
        if (!counted(i)) continue;
        const size_t h = hash(i);
        for (size_t s = h & (capacity - 1);; s = (s + 1) & (capacity - 1)) {
            if (slots[s].event == EMPTY_SLOT) {
                slots[s] = {h, i};
                break;
            }
            if (slots[s].hash == h && alike(slots[s].event, i)) {
                first[i] = slots[s].event;
                break;
            }
        }
    }
    return first;
}

// Of several versions of one event (one UID, with one RECURRENCE-ID or none) only the latest
// counts: the highest SEQUENCE, then the later DTSTAMP. Versions alike in both are all kept,
// as nothing tells them apart.
std::vector<bool> superseded(const std::vector<RawEvent>& events) {
    auto version = [&](size_t i) {
        return std::pair{events[i].sequence, naive_seconds(events[i].dtstamp)};
    };
    std::vector<uint32_t> first = first_alike(
        events.size(), [&](size_t i) { return !events[i].uid.text.empty(); },
        [&](size_t i) { return events[i].uid.hash * 31 + events[i].recurrence_id_as_written.hash; },
        [&](size_t a, size_t b) {
            return events[a].uid == events[b].uid &&
                   events[a].recurrence_id_as_written == events[b].recurrence_id_as_written;
        });
    // The latest version of each event (by its first), and whether it has more than one.
    std::vector<uint32_t> latest(first);
    std::vector<bool> several(events.size(), false), out(events.size(), false);
    bool any_several = false;
    for (size_t i = 0; i < events.size(); ++i) {
        if (first[i] == i) continue;
        several[first[i]] = any_several = true;
        if (version(latest[first[i]]) < version(i)) latest[first[i]] = static_cast<uint32_t>(i);
    }
    if (!any_several) return out;  // most feeds: one version of each
    for (size_t i = 0; i < events.size(); ++i)
        out[i] = several[first[i]] && version(i) < version(latest[first[i]]);
    return out;
}

// The VEVENTs that may reach the window. The feed's zones tell which series of common rules
// do before libical parses them (most series of an export ended or fall on other weekdays).
std::vector<Kept> events_in_reach(const Scan& scan, const ZoneTable& zones, bool usable_zones,
                                  long long ws, long long we) {
    const std::vector<RawEvent>& events = scan.events;
    // By UID: the longest occurrence of its series, and whether a THISANDFUTURE override
    // moves it.
    std::vector<uint32_t> by_uid = first_alike(
        events.size(), [](size_t) { return true; }, [&](size_t i) { return events[i].uid.hash; },
        [&](size_t a, size_t b) { return events[a].uid == events[b].uid; });
    std::vector<std::optional<long long>> series_length(events.size());
    std::vector<bool> this_and_future(events.size(), false);
    for (size_t i = 0; i < events.size(); ++i) {
        const RawEvent& ev = events[i];
        if (!ev.has_recurrence_id && (ev.rrules > 0 || ev.has_rdate)) {
            auto& len = series_length[by_uid[i]];
            len = std::max(len.value_or(0), ev.length());
        }
        if (ev.this_and_future) this_and_future[by_uid[i]] = true;
    }
    SeriesProbe probe{zones, !scan.x_wr_timezone.empty(), {}, {}, {}, {}, {}};
    std::vector<bool> older = superseded(events);
    std::vector<Kept> kept;
    for (size_t i = 0; i < events.size(); ++i) {
        const RawEvent& ev = events[i];
        if (older[i] || !may_reach(ev, ws, we, series_length[by_uid[i]])) continue;
        if (usable_zones && simple_rules_used() && !this_and_future[by_uid[i]])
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

// A kept VEVENT's block as libical is to read it: repaired, closed, its NULs as blanks (a line
// they begin continues the line before for libical, and so for the reader's own parser).
// Most blocks need none of that: they are read where the body holds them.
std::string_view block_of(std::string& block, std::string_view body, const Kept& k,
                          const Scan& scan) {
    std::string_view as_written = body.substr(k.begin, k.end - k.begin);
    auto repair = std::lower_bound(scan.repairs.begin(), scan.repairs.end(), k.begin,
                                   [](const Scan::Repair& r, size_t at) { return r.begin < at; });
    if (k.closing.empty() && !as_written.empty() && as_written.back() == '\n' &&
        (repair == scan.repairs.end() || repair->begin >= k.end) &&
        as_written.find('\0') == std::string_view::npos)
        return as_written;
    block.clear();
    append_range(block, body, k.begin, k.end, scan);
    if (block.back() != '\n') block += "\r\n";
    block += k.closing;
    if (block.find('\0') != std::string::npos) std::replace(block.begin(), block.end(), '\0', ' ');
    return block;
}

// libical's parse of the feed's zones (`zones_text`) and the blocks given.
ComponentPtr parse_blocks(std::string text, const std::vector<std::string>& blocks) {
    for (const auto& b : blocks) text += b;
    text += "END:VCALENDAR\r\n";
    std::replace(text.begin(), text.end(), '\0', ' ');
    ComponentPtr parsed(parse_text(text));
    if (!parsed) throw FeedError("the feed does not parse");
    return parsed;
}

// The kept VEVENTs, in feed order: each read by the reader's own parser where it reads the
// block (always when the common rules are the reader's and the zones parsed alone), else by
// libical, whose parse of the blocks left to it follows the zones as in the whole feed.
void read_events(ParsedFeed::Impl& impl, const std::string& zones_text, std::string_view body,
                 const std::vector<Kept>& kept, const Scan& scan,
                 std::vector<std::optional<std::string>> summaries, bool usable_zones) {
    const bool own = simple_rules_used() && usable_zones;
    std::vector<VEvent>& events = impl.events;
    events.resize(kept.size());
    std::vector<bool> read(kept.size(), false);  // by the own parser
    std::vector<std::string> left;               // the blocks left to libical, in feed order
    std::string buffer;
    for (size_t i = 0; i < kept.size(); ++i) {
        std::string_view block = block_of(buffer, body, kept[i], scan);
        bool seen = kept[i].summary_at != std::string_view::npos;
        if (own) read[i] = read_vevent(block, summaries[i], seen, impl.rule_texts, events[i]);
        if (!read[i]) left.emplace_back(block);
    }
    std::vector<icalcomponent*> vevents;
    if (!left.empty() || !own) {
        impl.root = parse_blocks(zones_text, left);
        vevents = vevents_of(impl.root.get());
        // libical made other VEVENTs of the blocks than one each: it reads them all, as the
        // blocks lose their pairing with its components.
        if (vevents.size() != left.size() && left.size() != kept.size()) {
            left.clear();
            read.assign(kept.size(), false);
            for (size_t i = 0; i < kept.size(); ++i)
                left.emplace_back(block_of(buffer, body, kept[i], scan));
            impl.root = parse_blocks(zones_text, left);
            vevents = vevents_of(impl.root.get());
        }
        impl.zones.whole_feed = impl.root.get();
    }
    const bool paired = vevents.size() == left.size();
    impl.left_to_libical = left.size();
    if (!paired) {
        events.clear();
        for (icalcomponent* c : vevents)
            events.push_back(vevent_from_component(c, impl.rule_texts));
        return;
    }
    size_t next = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (read[i]) continue;
        events[i] = vevent_from_component(vevents[next++], impl.rule_texts);
        if (summaries[i]) events[i].summary = std::move(summaries[i]);
    }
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

    read_events(*m_impl, text, body, kept, scan, std::move(summaries), usable_zones);
    std::string().swap(text);
    if (!usable_zones) read_floating_zone(zones, scan.x_wr_timezone);
}

ParsedFeed::~ParsedFeed() {
    delete m_impl;
}

size_t ParsedFeed::parsed_events() const {
    return m_impl->parsed;
}

size_t ParsedFeed::libical_events() const {
    return m_impl->left_to_libical;
}

}  // namespace quorvel::calendar_data
