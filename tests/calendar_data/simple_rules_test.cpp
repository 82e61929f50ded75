// The reader's own expansion of common rules against libical's iterator, on random rules:
// directly (every start in a random stretch of years) and through the whole reader (random
// zones, EXDATEs, overrides, windows and property lines; the events must be the same with it
// and with libical reading and expanding everything).
#include <libical/ical.h>

#include <memory>
#include <random>

#include "calendar_data/ical_rules.h"
#include "helpers.h"
#include "support/text.h"

namespace quorvel::calendar_data::test {
namespace {

constexpr long long SR_DAY = 86400;

struct RuleDice {
    std::mt19937 rng;
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(int percent) { return pick(0, 99) < percent; }

    std::string rule() {
        static const char* const FREQ[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
        static const char* const DAYS[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
        int freq = pick(0, 3);
        std::string r = std::string("FREQ=") + FREQ[freq];
        if (chance(40)) r += ";INTERVAL=" + std::to_string(pick(1, 5));
        if (chance(50)) {
            r += ";BYDAY=";
            for (int n = pick(1, 3), i = 0; i < n; ++i) {
                if (i) r += ",";
                if (freq >= 2 && chance(50))
                    r += std::to_string(chance(70) ? pick(1, 5) : -pick(1, 5));
                r += DAYS[pick(0, 6)];
            }
        } else if (freq >= 2 && chance(50)) {
            r += ";BYMONTHDAY=";
            for (int n = pick(1, 2), i = 0; i < n; ++i)
                r += (i ? "," : "") + std::to_string(chance(80) ? pick(1, 31) : -pick(1, 31));
        }
        if (chance(35) || (freq == 3 && chance(60))) {
            r += ";BYMONTH=";
            for (int n = pick(1, 3), i = 0; i < n; ++i)
                r += (i ? "," : "") + std::to_string(pick(1, 12));
        }
        if (chance(30)) r += std::string(";WKST=") + DAYS[pick(0, 6)];
        int end = pick(0, 9);
        if (end < 2)
            r += ";COUNT=" + std::to_string(pick(1, 400));
        else if (end < 4)
            r += ";UNTIL=" +
                 stamp(pick(1995, 2035), pick(1, 12), pick(1, 28), pick(0, 23), chance(50));
        else if (end < 5)
            r += ";UNTIL=" + date(pick(1995, 2035), pick(1, 12), pick(1, 28));
        return r;
    }
    static std::string date(int y, int m, int d) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, m % 100, d % 100);
        return buf;
    }
    static std::string stamp(int y, int m, int d, int h, bool utc) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d00%s", y % 10000, m % 100, d % 100,
                      h % 100, (h * 7) % 60, utc ? "Z" : "");
        return buf;
    }
};

long long sr_naive(const icaltimetype& t) {
    return icaltime_as_timet_with_zone(t, icaltimezone_get_utc_timezone());
}

struct SrIterFree {
    void operator()(icalrecur_iterator* i) const { icalrecur_iterator_free(i); }
};

TEST(SimpleRules, StartsMatchLibicalIteratorOnRandomRules) {
    RuleDice dice{std::mt19937(7)};
    int compared = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string text = dice.rule();
        calendar_data::ParsedRule parsed(text.c_str());
        icalrecurrencetype& rule = parsed.rule();
        ASSERT_NE(rule.freq, ICAL_NO_RECURRENCE) << text;
        rule.until.zone = nullptr;
        bool is_date = dice.chance(15);
        icaltimetype start = icaltime_null_time();
        start.year = dice.pick(1995, 2030), start.month = dice.pick(1, 12),
        start.day = dice.pick(1, 28);
        if (dice.chance(10)) start.day = dice.pick(29, 31);
        if (start.day > icaltime_days_in_month(start.month, start.year)) start.day = 28;
        start.is_date = is_date;
        if (!is_date) start.hour = dice.pick(0, 23), start.minute = dice.pick(0, 3) * 15;
        if (is_date && !icaltime_is_null_time(rule.until))
            rule.until.is_date = 1, rule.until.hour = rule.until.minute = rule.until.second = 0;
        long long from = sr_naive(start) + static_cast<long long>(dice.pick(-400, 5000)) * SR_DAY;
        long long to = from + static_cast<long long>(dice.pick(1, 800)) * SR_DAY;

        auto simple = simple_rule(rule);
        if (!simple) continue;
        auto ours = simple_occurrences(*simple, sr_naive(start), is_date, from, to, 1000000);
        if (!ours) continue;
        std::vector<long long> theirs;
        std::unique_ptr<icalrecur_iterator, SrIterFree> it(icalrecur_iterator_new(rule, start));
        ASSERT_TRUE(it) << text;
        for (icaltimetype t = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(t);
             t = icalrecur_iterator_next(it.get())) {
            long long s = sr_naive(t);
            if (s >= to) break;
            if (s >= from) theirs.push_back(s);
        }
        ASSERT_EQ(*ours, theirs) << "RRULE:" << text << " from " << icaltime_as_ical_string(start);
        ++compared;
    }
    // Most random rules are common ones: the comparison must not pass by skipping them all.
    EXPECT_GT(compared, 500);
}

TEST(SimpleRules, RulesLeftToLibical) {
    for (const char* text :
         {"FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=-1", "FREQ=YEARLY;BYWEEKNO=20",
          "FREQ=YEARLY;BYYEARDAY=100", "FREQ=DAILY;BYHOUR=9,17", "FREQ=HOURLY",
          "FREQ=YEARLY;BYDAY=20MO", "FREQ=WEEKLY;BYDAY=1MO", "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13",
          "RSCALE=GREGORIAN;FREQ=MONTHLY;SKIP=FORWARD"}) {
        calendar_data::ParsedRule parsed(text);
        EXPECT_FALSE(simple_rule(parsed.rule())) << text;
    }
}

// Through the whole reader: the same events with the reader's own rules and with libical's.
class SimpleRulesReader : public ZonedTest {
  protected:
    void TearDown() override {
        use_simple_rules(true);
        ZonedTest::TearDown();
    }
};

std::string sr_events_text(const std::vector<Event>& events) {
    std::string out;
    for (const Event& e : events) {
        out += e.id + " " + support::format_iso(e.end) + " " + e.join_url.value_or("-") + " " +
               e.location.value_or("-");
        for (const auto& a : e.attendees) out += " " + a;
        out += "\n";
    }
    return out;
}

// The feed read from a view, and from a body the reader owns and lets go of before its parse
// (as a download is read): the same events either way.
std::string sr_events_text(const std::string& feed, support::TimePoint now) {
    calendars::CalendarEntry cal = entry("c", "C");
    std::string viewed =
        sr_events_text(events_from_ics(std::string_view(feed), cal, "me@example.com", now));
    std::string owned =
        sr_events_text(events_from_ics(std::string(feed), cal, "me@example.com", now));
    EXPECT_EQ(owned, viewed) << feed;
    return viewed;
}

// An RRULE line as calendars write it, mostly plain; some in forms libical alone reads (the
// reader reads plain ones itself and leaves them out of libical's parse).
std::string sr_rrule_lines(RuleDice& dice) {
    std::string rule = dice.rule();
    switch (dice.pick(0, 11)) {
        case 0:
            return "rrule:" + rule + "\n";
        case 1:
            return "RRULE;X-SOURCE=1:" + rule + "\n";
        case 2:  // folded
            return "RRULE:" + rule.substr(0, 6) + "\n " + rule.substr(6) + "\n";
        case 3:
            return "RRULE:" + rule + "\nRRULE:" + dice.rule() + "\n";
        case 4:
            return "RRULE:FREQ=SOMETIMES;COUNT=3\n";
        case 5:
            return "RRULE:" + rule + " \n";
        default:
            return "RRULE:" + rule + "\n";
    }
}

// Lines the reader leaves out of libical's parse (it never reads them), in plain forms and
// in odd ones that must stay; the two readings must agree on all.
std::string sr_other_lines(RuleDice& dice) {
    using namespace std::string_view_literals;
    static constexpr std::string_view LINES[] = {
        "DTSTAMP:20240501T101500Z",
        "DTSTAMP:20240501T1015",
        "CREATED:20200101T000000Z",
        "LAST-MODIFIED;X-A=1:20200101T000000Z",
        "SEQUENCE:3",
        "SEQUENCE:",
        "PRIORITY:x",
        "TRANSP:OPAQUE",
        "TRANSP:opaque",
        "CLASS:PRIVATE",
        "X-MICROSOFT-CDO-BUSYSTATUS:BUSY",
        "X-APPLE-TRAVEL-ADVISORY-BEHAVIOR;X-P=1:AUTOMATIC",
        "X-ODD;X-Q=\"a:b\":c",
        "X-EMPTY:",
        "X-FOLDED:first\n  second",
        // libical reads NULs as blanks: this END line continues the X- line.
        "X-NUL-FOLDED:FALSE\n\0\0\0END:VEVENT"sv,
        // Not a boundary: left out, as libical gives up on a feed with some of these.
        "BEGIN;",
        "END;X-P=1:VEVENT",
        "END   :VEVENT",
        "EN\n D:VEVENT",
        "X-GOOGLE-CONFERENCE:https://meet.google.com/abc-defg-hij",
        "x-google-conference:https://meet.google.com/xyz-abcd-efg",
        "X-LIC-ERROR:No value for LOCATION property. Removing entire property:",
        "LOCATION:Raum 1",
        "ATTENDEE;CN=Ana:mailto:ana@example.com",
        "BEGIN:VALARM\nACTION:DISPLAY\nRRULE:FREQ=DAILY\nTRIGGER:-PT10M\nX-IN-ALARM:1\nEND:VALARM",
    };
    std::string out;
    for (int n = dice.pick(0, 4); n > 0; --n)
        out += std::string(LINES[dice.pick(0, static_cast<int>(std::size(LINES)) - 1)]) + "\n";
    return out;
}

TEST_F(SimpleRulesReader, SameEventsOnRandomFeedsAndZones) {
    static const char* const ZONES[] = {
        "Europe/Berlin", "America/New_York",   "Australia/Lord_Howe",
        "Asia/Kolkata",  "Pacific/Kiritimati", "Eastern Standard Time",
        "Custom",        "Outlook Custom"};
    const std::string custom =
        "BEGIN:VTIMEZONE\r\nTZID:Custom\r\nBEGIN:STANDARD\r\nDTSTART:"
        "19701025T030000\r\nTZOFFSETFROM:+0300\r\n"
        "TZOFFSETTO:-0930\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nBEGIN:"
        "DAYLIGHT\r\n"
        "DTSTART:19700329T020000\r\nTZOFFSETFROM:-0930\r\nTZOFFSETTO:+0300\r\nRRULE:FREQ=YEARLY;"
        "BYMONTH=3;BYDAY=-1SU\r\n"
        "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
        // As Outlook writes zones: the rules from 1601 on (the reader starts them in 1970).
        "BEGIN:VTIMEZONE\r\nTZID:Outlook Custom\r\nBEGIN:STANDARD\r\nDTSTART:16010101T020000\r\n"
        "TZOFFSETFROM:+0545\r\nTZOFFSETTO:+0445\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\n"
        "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0445\r\n"
        "TZOFFSETTO:+0545\r\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\nEND:DAYLIGHT\r\n"
        "END:VTIMEZONE\r\n";
    RuleDice dice{std::mt19937(11)};
    int with_events = 0;
    for (int round = 0; round < 60; ++round) {
        set_tz(dice.chance(50) ? "Europe/Berlin" : "America/Los_Angeles");
        std::string head = custom;
        if (dice.chance(20)) head += "X-WR-TIMEZONE:America/New_York\r\n";
        std::vector<std::string> events;
        for (int i = 0; i < 25; ++i) {
            std::string zone = ZONES[dice.pick(0, 7)];
            int y = dice.pick(2015, 2024), mo = dice.pick(1, 12), d = dice.pick(1, 28),
                h = dice.pick(0, 23);
            int kind = dice.pick(0, 9);
            std::string when = kind == 0   ? ";VALUE=DATE:" + RuleDice::date(y, mo, d)
                               : kind == 1 ? ":" + RuleDice::stamp(y, mo, d, h, true)
                               : kind == 2
                                   ? ":" + RuleDice::stamp(y, mo, d, h, false)
                                   : ";TZID=" + zone + ":" + RuleDice::stamp(y, mo, d, h, false);
            std::string ev = "UID:u" + std::to_string(i) + "\nSUMMARY:S" + std::to_string(i) +
                             "\nDTSTART" + when + "\n" + sr_other_lines(dice) +
                             sr_rrule_lines(dice) + sr_other_lines(dice);
            if (kind >= 3 && dice.chance(70))
                ev += "DTEND;TZID=" + zone + ":" +
                      RuleDice::stamp(y, mo, d, std::min(23, h + dice.pick(0, 2)), false) + "\n";
            else if (dice.chance(40))
                ev += "DURATION:PT" + std::to_string(dice.pick(0, 30)) + "H\n";
            if (dice.chance(20)) ev += "EXDATE" + when + "\n";
            events.push_back(ev);
            if (kind >= 3 && dice.chance(20))  // an override of one occurrence
                events.push_back(
                    "UID:u" + std::to_string(i) + "\nSUMMARY:Moved\nRECURRENCE-ID;TZID=" + zone +
                    ":" + RuleDice::stamp(2024, 5, dice.pick(1, 5), h, false) +
                    "\nDTSTART;TZID=" + zone + ":" +
                    RuleDice::stamp(2024, 5, dice.pick(1, 5), dice.pick(0, 23), false) + "\n");
        }
        std::string feed = ics(events, head);
        char iso[32];
        std::snprintf(iso, sizeof iso, "2024-%02d-%02dT%02d:30:00Z", dice.pick(1, 12),
                      dice.pick(1, 28), dice.pick(0, 23));
        auto now = at(iso).utc;
        use_simple_rules(true);
        std::string ours = sr_events_text(feed, now);
        use_simple_rules(false);
        std::string theirs = sr_events_text(feed, now);
        ASSERT_EQ(ours, theirs) << feed;
        with_events += !ours.empty();
    }
    EXPECT_GT(with_events, 40);
}

// A DTSTART whose clock is out of range (14:70) reads as libical reads it, with the reader's own
// rules as without them; fuzz_simple_rules found the series shown at 15:10 by the one and not at
// all by the other.
TEST_F(SimpleRulesReader, OutOfRangeClocksReadAsLibicalReadsThem) {
    set_tz("Europe/Berlin");
    auto now = at("2024-05-02T09:00:00+02:00").utc;
    for (const char* clock : {"T147000", "T250000", "T100075", "T235959", "T143000"}) {
        std::string feed = ics({std::string("UID:w\nDTSTART;TZID=Europe/Berlin:20160107") + clock +
                                "\nDTEND;TZID=Europe/Berlin:20160107T143000\n"
                                "RRULE:FREQ=WEEKLY;BYDAY=TH\nSUMMARY:Weekly\n"});
        use_simple_rules(true);
        std::string ours = sr_events_text(feed, now);
        use_simple_rules(false);
        EXPECT_EQ(ours, sr_events_text(feed, now)) << clock;
        // A clock in range is the plain case both read alike.
        if (std::string_view(clock) == "T143000") {
            EXPECT_FALSE(ours.empty());
        }
    }
}

// Series libical's iterator yields nothing for read as libical reads them, with the reader's own
// rules as without them: a DTSTART on a day past its month's end (30 February), and a DTSTART
// past year 2582 or an end centuries before the start, or a meeting lasting centuries
// (fuzz_simple_rules found weekly occurrences in year 4032, in year 58 lasting to 2062, and 1-5
// March from the own rules, none from libical). The last rows are plain cases both read alike
// and list.
TEST_F(SimpleRulesReader, SeriesLibicalCannotFollowReadAsLibicalReadsThem) {
    set_tz("Europe/Berlin");
    auto now = at("2024-05-02T09:00:00+02:00").utc;
    struct Row {
        const char* start;
        const char* end;
        const char* rule;
        bool listed;  // the plain rows: some event must come out
    };
    const Row rows[] = {
        {"20240230T090000Z", "20240610T093000Z", "FREQ=DAILY;COUNT=5", false},
        {"20230230T090000Z", "20240610T093000Z", "FREQ=WEEKLY", false},
        {"20240231T090000Z", "20240610T093000Z", "FREQ=MONTHLY;COUNT=3", false},
        {"20240431T090000Z", "20240510T093000Z", "FREQ=DAILY;COUNT=5", false},
        {";TZID=UTCEurope/Berlin:40320208T090000", "20170301T083000Z", "FREQ=WEEKLY", false},
        {";TZID=Europe/Berlin:25800208T090000", "20170301T083000Z", "FREQ=WEEKLY", false},
        {";TZID=Europe/Berlin:40320208T090000", "20170301T083000Z", "FREQ=DAILY;COUNT=9", false},
        {"20240228T090000Z", "20240610T093000Z", "FREQ=DAILY;COUNT=5", true},
        {";TZID=Europe/Berlin:20160107T100000", "20160107T093000Z", "FREQ=WEEKLY", true},
    };
    for (const Row& r : rows) {
        std::string start = r.start[0] == ';' ? r.start : std::string(":") + r.start;
        std::string feed =
            ics({"UID:w\nDTSTART" + start + "\nDTEND:" + r.end + "\nRRULE:" + r.rule +
                 "\nRDATE;VALUE=PERIOD:20150914T160000Z/PT2H\nSUMMARY:S\n"});
        use_simple_rules(true);
        std::string ours = sr_events_text(feed, now);
        use_simple_rules(false);
        EXPECT_EQ(ours, sr_events_text(feed, now)) << r.start << " " << r.rule;
        if (r.listed) {
            EXPECT_FALSE(ours.empty()) << r.start << " " << r.rule;
        }
    }
}

// A DTSTART whose year holds NULs is read by libical as year 20: with the zone's end in 2024 the
// meeting lasts 2,004 years, and without an end the weekly series begins in year 20. The own
// rules listed weekly starts where libical lists none (found by fuzz_simple_rules); a series
// begun before 1900 or searched for back to then is left to libical.
TEST_F(SimpleRulesReader, ASeriesFromAntiquityReadsAsLibicalReadsIt) {
    set_tz("Europe/Berlin");
    const std::string start(
        "DTSTART;TZID= 1:20\0\0"
        "0102T140000\r\n",
        33);
    const std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID: 1\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
        "TZOFFSETFROM:-0300\r\nTZOFFSETTO:-0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const std::string rest = "RRULE:FREQ=WEEKLY;BYDAY=TH\r\nSUMMARY:W\r\nEND:VEVENT\r\n";
    const std::string feeds[] = {
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + zone + "BEGIN:VEVENT\r\nUID:w\r\n" + start +
            "DTEND;TZID= 1:20240102T150000\r\n" + rest + "END:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:w\r\n" + start + rest +
            "END:VCALENDAR\r\n",
    };
    for (const std::string& feed : feeds)
        for (const char* when : {"2024-05-02T09:00:00+02:00", "2027-01-03T21:00:00+01:00"}) {
            auto now = at(when).utc;
            use_simple_rules(true);
            std::string ours = sr_events_text(feed, now);
            use_simple_rules(false);
            EXPECT_EQ(ours, sr_events_text(feed, now)) << when << "\n" << feed;
        }
}

// A feed's zone whose offset is damaged to thousands of hours puts a series' wall clocks a year
// and more from their instants: the own rules, searching wall clocks near the window, listed 2
// of libical's 36 meetings (found by fuzz_simple_rules). Such a series reads as libical reads
// it; the sane offset in the last row is the plain case both list.
TEST_F(SimpleRulesReader, AZoneFarFromUtcReadsAsLibicalReadsIt) {
    set_tz("Europe/Berlin");
    struct Row {
        const char* offset;
        const char* now;
    };
    const Row rows[] = {
        {"+11000000", "2024-05-02T09:00:00+02:00"},
        {"-11000000", "2026-01-08T09:00:00+01:00"},
        {"+2500", "2024-05-02T09:00:00+02:00"},
        {"+0100", "2024-05-02T09:00:00+02:00"},
    };
    for (const Row& r : rows) {
        const std::string zone = std::string(
                                     "BEGIN:VTIMEZONE\r\nTZID:Damaged\r\nBEGIN:STANDARD\r\n"
                                     "DTSTART:16010101T030000\r\nTZOFFSETFROM:+0100\r\n"
                                     "TZOFFSETTO:") +
                                 r.offset + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
        const std::string feed =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + zone +
            "BEGIN:VEVENT\r\nUID:w\r\nDTSTART;TZID=Damaged:20240321T160000\r\n"
            "DTEND;TZID=Damaged:20240321T170000\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TH\r\n"
            "SUMMARY:W\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        std::string listed;  // over two weeks of days, the biweekly meeting at least once
        for (int days = 0; days < 14; ++days) {
            auto now = at(r.now).utc + std::chrono::hours(24 * days);
            use_simple_rules(true);
            std::string ours = sr_events_text(feed, now);
            use_simple_rules(false);
            std::string theirs = sr_events_text(feed, now);
            EXPECT_EQ(ours, theirs) << r.offset << " +" << days << " days";
            listed += theirs;
        }
        EXPECT_FALSE(listed.empty()) << r.offset;
    }
}

// After a blank line, a line that begins with a blank continues nothing: it is left out, with
// the reader's own rules and without. libical took " END:VEVENT" there for an END and lost the
// next meeting (fuzz_simple_rules found the two readings apart).
TEST_F(SimpleRulesReader, AContinuationAfterABlankLineIsLeftOut) {
    set_tz("Europe/Berlin");
    const std::string feed =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:s\r\n"
        "DTSTART:20240502T140000Z\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:S\r\nLOCATION:Foo\r\n\r\n"
        " END:VEVENT\r\nBEGIN:VEVENT\r\nUID:t\r\nDTSTART:20240502T160000Z\r\nSUMMARY:T\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    auto now = at("2024-05-02T09:00:00+02:00").utc;
    for (bool simple : {true, false}) {
        use_simple_rules(simple);
        std::string got = sr_events_text(feed, now);
        EXPECT_NE(got.find(":S "), std::string::npos) << simple << "\n" << got;
        EXPECT_NE(got.find(":T "), std::string::npos) << simple << "\n" << got;
        EXPECT_NE(got.find(" Foo\n"), std::string::npos) << simple << "\n" << got;
    }
}

// The reader reads a VEVENT's first STATUS and UID itself when they are written plainly and
// leaves every line of the name out of libical's parse; any other form, and a name a fold
// cuts, stays libical's; the same for LOCATION, DTSTART and DTEND, and plain EXDATE lines. Every
// pair of forms reads alike either way, and so do the SUMMARY lines it leaves out.
TEST_F(SimpleRulesReader, OwnPropertyLinesReadAsLibicalReadsThem) {
    set_tz("Europe/Berlin");
    auto now = at("2024-05-02T09:00:00+02:00").utc;
    const std::vector<std::string> statuses = {"STATUS:CANCELLED",
                                               "STATUS:CONFIRMED",
                                               "STATUS:TENTATIVE",
                                               "status:CANCELLED",
                                               "STATUS:cancelled",
                                               "STATUS;X-A=1:CANCELLED",
                                               "STATUS:CANCELLED ",
                                               "STATUS:CANC\n ELLED",
                                               "STAT\n US:CONFIRMED",
                                               "STATUS:",
                                               "STATUS"};
    std::vector<std::string> events;
    for (size_t a = 0; a < statuses.size(); ++a)
        for (size_t b = 0; b <= statuses.size(); ++b)
            events.push_back("UID:s" + std::to_string(a) + "-" + std::to_string(b) + "\nSUMMARY:S" +
                             std::to_string(a) + "-" + std::to_string(b) +
                             "\nDTSTART:20240502T100000Z\n" + statuses[a] + "\n" +
                             (b < statuses.size() ? statuses[b] + "\n" : ""));
    const std::vector<std::string> uids = {"UID:u@example.com",       "uid:u@example.com",
                                           "UID;X-A=1:u@example.com", "UID:u@example.com ",
                                           "UID:u@exam\n ple.com",    "UI\n D:u@example.com",
                                           "UID:u\\,@example.com",    "UID:"};
    for (size_t a = 0; a < uids.size(); ++a)
        for (size_t b = 0; b < uids.size(); ++b) {
            std::string n = std::to_string(a) + "-" + std::to_string(b);
            events.push_back(uids[a] + "\nSUMMARY:Daily " + n + "\nDTSTART:20240401T1" +
                             std::to_string(a) + "0000Z\nRRULE:FREQ=DAILY\n");
            events.push_back(uids[b] + "\nSUMMARY:Moved " + n + "\nRECURRENCE-ID:20240502T1" +
                             std::to_string(a) + "0000Z\nDTSTART:20240502T2" +
                             std::to_string(b % 4) + "0000Z\n");
        }
    // SUMMARY lines go to libical only when the pre-scan found none; the line after each
    // (LOCATION) must come through whole.
    const std::vector<std::string> summaries = {
        "SUMMARY:Plain",  "SUMMARY;LANGUAGE=de:Mit\n  Falte", "summary:klein", "SUMMARY:",
        "SUMM\n ARY:Cut", "SUMMARY:One\nSUMMARY:Two",         "SUMMARY"};
    for (size_t a = 0; a < summaries.size(); ++a)
        events.push_back("UID:m" + std::to_string(a) + "\n" + summaries[a] +
                         "\nDTSTART:20240502T0" + std::to_string(a) + "0000Z\nLOCATION:Room " +
                         std::to_string(a) + "\n");
    // LOCATION: as a place, as a meeting link, first or second.
    const std::vector<std::string> locations = {"LOCATION:https://meet.google.com/abc-defg-hij",
                                                "LOCATION:Büro München",
                                                "location:Raum",
                                                "LOCATION;ALTREP=\"cid:x\":Raum 2",
                                                "LOCATION:Raum\\, 3",
                                                "LOCATION: Raum 4",
                                                "LOCATION:Ra\n um 5",
                                                "LOCATION:\xff\xfeRaum",
                                                "LOCATION:https://zoom.us/j/123 ",
                                                "LOCATION:"};
    for (size_t a = 0; a < locations.size(); ++a)
        for (size_t b = 0; b <= locations.size(); b += 3)
            events.push_back("UID:l" + std::to_string(a) + "-" + std::to_string(b) + "\nSUMMARY:L" +
                             std::to_string(a) + "-" + std::to_string(b) +
                             "\nDTSTART:20240502T110000Z\n" + locations[a] + "\n" +
                             (b < locations.size() ? locations[b] + "\n" : ""));
    // DTSTART and DTEND in the plain forms the reader reads and in forms it leaves to libical,
    // first and second, on a single meeting and on a series with an override.
    const std::vector<std::string> starts = {
        "DTSTART:20240502T080000Z",
        "DTSTART;TZID=Europe/Berlin:20240502T100000",
        "DTSTART:20240502T100000",
        "dtstart:20240502T080000Z",
        "DTSTART;TZID=\"Europe/Berlin\":20240502T100000",
        "DTSTART;TZID=Europe/Berlin:20240502T100000Z",
        "DTSTART;TZID=America/New_York;X-A=1:20240502T040000",
        "DTSTART;TZID=Eastern Standard Time:20240502T040000",
        "DTSTART;TZID= Eastern Standard Time:20240502T040000",
        "DTSTART;TZID=Pacific Standard Time;X-A=1:20240502T0100\n 00",
        "DTSTART:20240502T100060Z",
        "DTSTART:20240502T250000Z",
        "DTSTART;VALUE=DATE:20240502",
        "DTSTART:20240502T0800\n 00Z",
        "DTSTART:"};
    const std::vector<std::string> ends = {"DTEND:20240502T090000Z",
                                           "DTEND;TZID=Asia/Kolkata:20240502T143000",
                                           "DTEND;VALUE=DATE:20240503",
                                           "DTEND:2024050",
                                           "DURATION:PT2H",
                                           ""};
    // EXDATE lines the reader reads when every value is of those forms, beside libical's.
    const std::vector<std::string> exdates = {
        "EXDATE:20240502T080000Z",    "EXDATE;TZID=Europe/Berlin:20240502T100000,20240503T100000",
        "EXDATE;VALUE=DATE:20240503", "EXDATE:20240502T080000Z,",
        "exdate:20240503T080000Z",    "EXDATE;TZID=\"Europe/Berlin\":20240502T100000",
        "EXDATE:20240503T08\n 0000Z", "EXDATE:20240503T080000Z,20240503T020000"};
    for (size_t a = 0; a < starts.size(); ++a)
        for (size_t b = 0; b < ends.size(); ++b) {
            std::string n = std::to_string(a) + "-" + std::to_string(b);
            std::string excluded = exdates[(a + b) % exdates.size()] + "\n";
            if (b % 3 == 0) excluded += exdates[(a + 3) % exdates.size()] + "\n";
            std::string second = b % 2 ? starts[(a + b) % starts.size()] + "\n" : "";
            events.push_back("UID:t" + n + "\nSUMMARY:T " + n + "\n" + starts[a] + "\n" + second +
                             ends[b] + "\n" + ends[(b + 1) % ends.size()] + "\n");
            events.push_back("UID:r" + n + "\nSUMMARY:R " + n + "\n" + starts[a] + "\n" + ends[b] +
                             "\nRRULE:FREQ=DAILY;COUNT=5\n" + excluded);
            events.push_back("UID:r" + n + "\nSUMMARY:R moved " + n +
                             "\nRECURRENCE-ID:20240503T080000Z\n" +
                             starts[(a + 1) % starts.size()] + "\n" + ends[b] + "\n");
        }
    std::string feed = ics(events);
    use_simple_rules(true);
    std::string ours = sr_events_text(feed, now);
    use_simple_rules(false);
    std::string theirs = sr_events_text(feed, now);
    EXPECT_EQ(ours, theirs);
    EXPECT_NE(ours.find("c:2024-05-02T10:00:00+02:00:T 1-0 2024-05-02T09:00:00+00:00"),
              std::string::npos)
        << ours;
    EXPECT_NE(ours.find("c:2024-05-02T10:00:00+02:00:R 1-1 "), std::string::npos) << ours;
    EXPECT_EQ(ours.find("c:2024-05-02T10:00:00+02:00:R 1-0 "), std::string::npos) << ours;
    for (size_t a = 0; a < summaries.size(); ++a)
        EXPECT_NE(ours.find(" Room " + std::to_string(a) + "\n"), std::string::npos) << a;
    EXPECT_NE(ours.find(":Mit Falte "), std::string::npos) << ours;
    EXPECT_NE(ours.find(":L0-3 2024-05-02T12:00:00+00:00 https://meet.google.com/abc-defg-hij -"),
              std::string::npos)
        << ours;
    EXPECT_NE(ours.find(":L1-0 2024-05-02T12:00:00+00:00 - Büro München\n"), std::string::npos)
        << ours;
    // The plain forms as meant: a first STATUS:CANCELLED hides the meeting, a later one does
    // not; an override of a plainly written UID replaces its occurrence.
    EXPECT_EQ(ours.find(":S0-1 "), std::string::npos) << ours;
    EXPECT_NE(ours.find(":S1-0 "), std::string::npos) << ours;
    EXPECT_NE(ours.find(":S10-11 "), std::string::npos) << ours;
    EXPECT_EQ(ours.find(":2024-05-02T10:00:00+00:00:Daily 0-0 "), std::string::npos) << ours;
    EXPECT_NE(ours.find(":2024-05-03T10:00:00+00:00:Daily 0-0 "), std::string::npos) << ours;
    EXPECT_NE(ours.find(":Moved 0-0"), std::string::npos) << ours;
}

}  // namespace
}  // namespace quorvel::calendar_data::test
