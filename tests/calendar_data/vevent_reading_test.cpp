// The reader's own parser of a VEVENT against libical's reading of the same block: for each
// line, either the own parser leaves the block to libical or both readings agree on every
// property the reader uses; the forms calendars write are read without libical.
#include <libical/ical.h>

#include <memory>
#include <sstream>

#include "calendar_data/ical_reader.h"
#include "calendar_data/ical_rules.h"
#include "calendar_data/ical_vevent.h"
#include "helpers.h"

namespace quorvel::calendar_data::test {
namespace {

using ical::VEvent;

std::string shown(const std::optional<ical::DateTime>& t) {
    if (!t) return "-";
    std::ostringstream out;
    out << t->wall.year << "-" << t->wall.month << "-" << t->wall.day << " " << t->wall.hour << ":"
        << t->wall.minute << ":" << t->wall.second << (t->wall.is_date ? " date" : "")
        << (t->utc ? " Z" : "") << " [" << t->tzid << "]";
    return out.str();
}

std::string shown(const std::optional<std::string>& s) {
    return s ? "\"" + *s + "\"" : "-";
}

// Every property the reader uses, one per line.
std::string shown(const VEvent& ev) {
    std::ostringstream out;
    out << "DTSTART " << shown(ev.dtstart) << "\nDTEND " << ev.has_dtend << " " << shown(ev.dtend)
        << "\nRECURRENCE-ID " << ev.has_recurrence_id << " " << ev.this_and_future << " "
        << shown(ev.recurrence_id) << "\nDURATION "
        << (ev.duration ? std::to_string(*ev.duration) : "-") << "\n";
    for (const icalrecurrencetype* r : ev.rules) {
        char* text = icalrecurrencetype_as_string_r(const_cast<icalrecurrencetype*>(r));
        out << "RRULE " << (text ? text : "?") << "\n";
        icalmemory_free_buffer(text);
    }
    out << "RDATE " << ev.has_rdate << "\n";
    for (const auto& r : ev.rdates)
        out << "  " << shown(r.time) << " " << shown(r.period_start) << " " << shown(r.period_end)
            << " " << (r.period_seconds ? std::to_string(*r.period_seconds) : "-") << "\n";
    for (const auto& t : ev.exdates) out << "EXDATE " << shown(t) << "\n";
    out << "UID " << shown(ev.uid) << "\nSTATUS " << shown(ev.status) << "\nLOCATION "
        << shown(ev.location) << "\nDESCRIPTION " << shown(ev.description) << "\nURL "
        << shown(ev.url) << "\nORGANIZER " << shown(ev.organizer) << "\nX-GOOGLE-CONFERENCE "
        << shown(ev.google_conference) << "\nX-ALT-DESC " << shown(ev.alt_description) << "\n";
    for (const auto& a : ev.attendees)
        out << "ATTENDEE " << a.address << " cn=" << a.cn << " partstat=" << a.partstat
            << " cutype=" << a.cutype << "\n";
    for (const auto& c : ev.conferences) out << "CONFERENCE " << c.uri << " " << c.feature << "\n";
    return out.str();
}

struct Free {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

// Both readings of a VEVENT of these lines (without SUMMARY, which the pre-scan reads); the
// own one is nullopt where the own parser leaves the block to libical.
std::pair<VEvent, std::optional<VEvent>> both(const std::string& lines) {
    std::string block = "BEGIN:VEVENT\r\n";
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) block += line + "\r\n";
    block += "END:VEVENT\r\n";
    std::unique_ptr<icalcomponent, Free> c(icalcomponent_new_from_string(block.c_str()));
    static RuleTexts rules;  // outlives the events: it owns their rules
    static std::vector<std::unique_ptr<icalcomponent, Free>> components;
    std::optional<VEvent> ours(std::in_place);
    if (!ical::read_vevent(block, std::nullopt, false, rules, *ours)) ours.reset();
    auto theirs = ical::vevent_from_component(c.get(), rules);
    components.push_back(std::move(c));
    return {std::move(theirs), std::move(ours)};
}

class VEventReading : public ZonedTest {
  protected:
    void SetUp() override {
        ZonedTest::SetUp();
        icalerror_set_errors_are_fatal(0);
    }
};

TEST_F(VEventReading, OwnReadingAgreesWithLibicals) {
    struct Row {
        const char* lines;
        bool own;  // the own parser reads it (the forms calendars write)
    } rows[] = {
        // Dates and times: UTC, zoned, floating, all-day; the forms the own parser leaves.
        {"DTSTART:20240502T100000Z\nDTEND:20240502T110000Z", true},
        {"DTSTART;TZID=Europe/Berlin:20240502T100000\nDTEND;TZID=Europe/Berlin:20240502T1045"
         "00",
         true},
        {"DTSTART;TZID=Eastern Standard Time:20240502T100000", true},
        {"DTSTART:20240502T100000\nDURATION:PT1H30M", true},
        {"DTSTART;VALUE=DATE:20240502\nDTEND;VALUE=DATE:20240503", true},
        {"DTSTART;VALUE=DATE-TIME:20240502T100000Z", true},
        {"DTSTART:20240502T100000Z\nDTSTART:20240503T100000Z", true},
        {"DTSTART:20240502", false},
        {"DTSTART;TZID=\"Europe/Berlin\":20240502T100000", false},
        {"DTSTART;TZID= 1:20240502T100000", false},
        {"DTSTART;TZID=Europe/Berlin:20240502T100000Z", false},
        {"DTSTART:20240230T100000Z", false},
        {"DTSTART:20240502T240000Z", false},
        {"DTSTART:", false},
        {"dtstart:20240502T100000Z", false},
        {"DTSTART;X-A=1:20240502T100000Z", false},
        {"DTSTART:20240502T100000Z\nDTEND:2024050", false},
        // Durations, as RFC 5545 writes them and not.
        {"DTSTART:20240502T100000Z\nDURATION:P1W", true},
        {"DTSTART:20240502T100000Z\nDURATION:-P1DT2H3M4S", true},
        {"DTSTART:20240502T100000Z\nDURATION:+PT45S", true},
        {"DTSTART:20240502T100000Z\nDURATION:PT1H15S", true},
        {"DTSTART:20240502T100000Z\nDURATION:P1D", true},
        {"DTSTART:20240502T100000Z\nDURATION:P1W2D", false},
        {"DTSTART:20240502T100000Z\nDURATION:PT", false},
        {"DTSTART:20240502T100000Z\nDURATION:PT1M1H", false},
        {"DTSTART:20240502T100000Z\nDURATION:1H", false},
        // Recurrence: rules, extra and excluded dates, overrides.
        {"DTSTART:20240502T100000Z\nRRULE:FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20250101T000000Z", true},
        {"DTSTART:20240502T100000Z\nRRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=5\nRRULE:FREQ=DAILY", true},
        {"DTSTART:20240502T100000Z\nRRULE:FREQ=SOMETIMES", true},
        {"DTSTART:20240502T100000Z\nRRULE:freq=weekly", false},
        {"DTSTART:20240502T100000Z\nRRULE;X-A=1:FREQ=WEEKLY", false},
        {"DTSTART:20240502T100000Z\nRDATE:20240601T100000Z,20240701T100000Z", true},
        {"DTSTART;VALUE=DATE:20240502\nRDATE;VALUE=DATE:20240601", true},
        {"DTSTART:20240502T100000Z\nRDATE;VALUE=PERIOD:20240601T100000Z/PT2H", false},
        {"DTSTART:20240502T100000Z\nRDATE:20240601T100000Z/20240601T120000Z", false},
        {"DTSTART;TZID=Europe/Berlin:20240502T100000\nEXDATE;TZID=Europe/Berlin:20240509T100000,"
         "20240516T100000\nEXDATE;VALUE=DATE:20240523",
         true},
        {"DTSTART:20240502T100000Z\nEXDATE:20240509T100000Z,", false},
        {"DTSTART:20240509T120000Z\nRECURRENCE-ID:20240509T100000Z", true},
        {"DTSTART:20240509T120000Z\nRECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:"
         "20240509T120000",
         true},
        {"DTSTART:20240509T120000Z\nRECURRENCE-ID;RANGE=THISANDPRIOR:20240509T100000Z", false},
        {"DTSTART:20240509T120000Z\nRECURRENCE-ID;VALUE=DATE:20240509", true},
        // TEXT values: escapes, blanks at either end, separators, bytes that are no UTF-8.
        {"UID:abc@example.com\nSTATUS:CANCELLED\nLOCATION:Raum Köln 3.14", true},
        {"UID:  a\\,b\\;c\\\\d  \nLOCATION:Ort\\, Stadt\\nZweite Zeile\\N", true},
        {"DESCRIPTION:Join: https://meet.google.com/abc-defg-hij\\n\\nMehr, mit; Zeichen", true},
        {"DESCRIPTION: x \\n ", true},
        {"LOCATION;ALTREP=\"cid:part1@example.com\";LANGUAGE=de:Saal", true},
        {"LOCATION:\xff\xfeRaum", true},
        {"LOCATION:a\\xb", false},
        {"LOCATION:trailing\\", false},
        {"LOCATION:   ", false},
        {"LOCATION:", false},
        {"LOCATION;VALUE=URI:http://example.com", false},
        {"STATUS:cancelled", false},
        {"STATUS:X-OTHER", false},
        {"STATUS;X-A=1:CANCELLED", false},
        {"URL:  https://example.com/a\\,b  ", true},
        {"X-GOOGLE-CONFERENCE:https://meet.google.com/abc-defg-hij\nX-ALT-DESC;FMTTYPE=text/"
         "html:<a href=\"https://zoom.us/j/1\">Click\\, here</a>",
         true},
        {"X-ALT-DESC;ENCODING=BASE64:aGVsbG8=", false},
        {"X-LIC-ERROR:No value for LOCATION property", false},
        // People and conferences: parameters bare and quoted.
        {"ORGANIZER;CN=Boss:mailto:boss@example.com\nATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-"
         "PARTICIPANT;PARTSTAT=ACCEPTED;CN=Jürgen Weiß;X-NUM-GUESTS=0:mailto:j@example.com",
         true},
        {"ATTENDEE;CN=\"Smith, Ann\";PARTSTAT=declined:mailto:ann@example.com  ", true},
        {"ATTENDEE;CN=\"a;b:c\";CUTYPE=room:mailto:room@example.com", true},
        {"ATTENDEE;CN=:mailto:x@example.com", true},
        {"ATTENDEE;CN=\"a^'b\":mailto:x@example.com", false},
        {"ATTENDEE;CN=a b :mailto:x@example.com", false},
        {"ATTENDEE;PARTSTAT=X-MAYBE:mailto:x@example.com", false},
        {"ATTENDEE;CN=One;CN=Two:mailto:x@example.com", false},
        {"ATTENDEE;CN=a;b:mailto:x@example.com", false},
        {"ATTENDEE;CN=\"open:mailto:x@example.com", false},
        {"CONFERENCE;VALUE=URI;FEATURE=AUDIO,VIDEO;LABEL=Join:https://meet.example.com/x", true},
        {"CONFERENCE;VALUE=URI;FEATURE=\"PHONE\":tel:+1-555-0100", true},
        // Folded lines, alarms, lines of no form.
        {"DESCRIPTION:first part\n  and the rest\nATTENDEE;CN=Long\n Name:mailto:x@example.com",
         true},
        {"BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Alarm text\nTRIGGER:-PT10M\nEND:VALARM\n"
         "DESCRIPTION:Event text",
         true},
        {"X-ODD;X-Q=\"a:b\":c\nTRANSP:OPAQUE\nCATEGORIES:a,b", true},
        {"BEGIN:X-OTHER\nEND:X-OTHER", false},
        {"NOCOLON", false},
        {"SUMMARY:seen by libical alone", false},
    };
    for (const Row& r : rows) {
        auto [theirs, ours] = both(std::string("UID:fixed\n") + r.lines);
        EXPECT_EQ(ours.has_value(), r.own) << r.lines;
        if (ours) {
            EXPECT_EQ(shown(*ours), shown(theirs)) << r.lines;
        }
    }
}

// A feed of the shapes an export holds is read without libical, and reads as libical reads it.
TEST_F(VEventReading, AnExportIsReadWithoutLibical) {
    const std::string feed =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nDTSTART;TZID=Europe/Berlin:"
        "20230102T100000\r\nDTEND;TZID=Europe/Berlin:20230102T104500\r\nRRULE:FREQ=WEEKLY;BYDAY="
        "MO,TH;WKST=MO\r\nEXDATE;TZID=Europe/Berlin:20240506T100000\r\nDTSTAMP:20240501T101500Z\r\n"
        "UID:w@example.com\r\nATTENDEE;CUTYPE=INDIVIDUAL;PARTSTAT=ACCEPTED;CN=Jürgen;X-NUM-GUES\r\n"
        " TS=0:mailto:j@example.com\r\nLOCATION:Raum Köln\r\nSTATUS:CONFIRMED\r\nSUMMARY:Weekly\r\n"
        "END:VEVENT\r\nBEGIN:VEVENT\r\nDTSTART;TZID=Europe/Berlin:20240502T120000\r\nDTEND;TZID="
        "Europe/Berlin:20240502T123000\r\nRECURRENCE-ID;TZID=Europe/Berlin:20240502T100000\r\n"
        "UID:w@example.com\r\nSTATUS:CONFIRMED\r\nSUMMARY:Moved\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\n"
        "DTSTART:20240502T140000Z\r\nDTEND:20240502T150000Z\r\nUID:s@example.com\r\nDESCRIPTION:"
        "Join https://meet.google.com/abc-defg-hij\\n\r\nSUMMARY:Single\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    auto window = window_for(at("2024-05-02T12:00:00+02:00").utc);
    std::vector<std::string> readings;
    for (bool own : {true, false}) {
        use_simple_rules(own);
        ParsedFeed parsed(feed, window);
        EXPECT_EQ(parsed.parsed_events(), 3u);
        EXPECT_EQ(parsed.libical_events(), own ? 0u : 3u);
        std::string text;
        for (const Occurrence& o : parsed.expand())
            text += support::format_iso(Instant{o.start, o.start_offset}) + " " +
                    support::format_iso(Instant{o.end, o.end_offset}) + "\n" + shown(*o.event) +
                    "SUMMARY " + shown(o.event->summary) + "\n";
        readings.push_back(text);
    }
    use_simple_rules(true);
    EXPECT_EQ(readings[0], readings[1]);
    EXPECT_NE(readings[0].find("SUMMARY \"Moved\""), std::string::npos) << readings[0];
    EXPECT_NE(readings[0].find("SUMMARY \"Single\""), std::string::npos) << readings[0];
}

}  // namespace
}  // namespace quorvel::calendar_data::test
