// The pre-scan's series probe, which drops the series that cannot reach the window before they
// are read: on series at the window's edges, the events must be those of libical's reading and
// expansion of everything (without the probe).
#include <cstdio>
#include <tuple>

#include "calendar_data/recurrence.h"
#include "helpers.h"
#include "support/text.h"

namespace quorvel::calendar_data::test {
namespace {

class SeriesProbeReading : public ZonedTest {
  protected:
    void TearDown() override {
        use_simple_rules(true);
        ZonedTest::TearDown();
    }
};

std::string probe_events_text(const std::string& feed, support::TimePoint now) {
    std::string out;
    for (const Event& e : events_from_ics(feed, entry("c", "C"), "me@example.com", now))
        out += e.id + " " + support::format_iso(e.end) + "\n";
    return out;
}

// Series that end at the window's edge, their UNTIL in each form and place in the rule: the
// pre-scan's probe (which reads a rule less its UNTIL once for all UNTILs) keeps each series
// that libical's reading lists (a date UNTIL ends at that day's midnight).
TEST_F(SeriesProbeReading, SeriesEndingAtTheWindowAreProbedAsLibicalReadsThem) {
    set_tz("Europe/Berlin");
    auto now = at("2024-05-02T09:00:00+02:00").utc;  // a Thursday, the series' 10:00 ahead
    struct Row {
        const char* until;
        bool listed;
    };
    const Row rows[] = {
        {"20240502T080000Z", true}, {"20240502T075959Z", false}, {"20240502T100000", true},
        {"20240502T095959", false}, {"20240503", true},          {"20240502", false},
        {"20240516T080000Z", true}, {"20240431T080000Z", false}, {"20240532T080000Z", true},
    };
    for (const Row& r : rows)
        for (const char* shape : {"FREQ=WEEKLY;BYDAY=TH;UNTIL=%s", "UNTIL=%s;FREQ=WEEKLY;BYDAY=TH",
                                  "FREQ=WEEKLY;UNTIL=%s;WKST=MO", "UNTIL=%s"}) {
            char rule[96];
            std::snprintf(rule, sizeof rule, shape, r.until);
            std::string feed = ics({std::string("UID:w\nDTSTART;TZID=Europe/Berlin:20200102T100000"
                                                "\nRRULE:") +
                                    rule + "\nSUMMARY:S\n"});
            use_simple_rules(true);
            std::string ours = probe_events_text(feed, now);
            use_simple_rules(false);
            EXPECT_EQ(ours, probe_events_text(feed, now)) << rule;
            // A rule without FREQ is no rule: only its DTSTART, long past.
            bool rule_ok = std::string_view(shape) != "UNTIL=%s";
            EXPECT_EQ(!ours.empty(), r.listed && rule_ok) << rule;
        }
}

// Weekly and daily series on each weekday, at clocks whose meetings run into the window's
// days or out of them: the probe that drops a series by its weekdays keeps each one libical
// lists (and some are listed).
TEST_F(SeriesProbeReading, SeriesOnOtherWeekdaysAreProbedAsLibicalReadsThem) {
    set_tz("Europe/Berlin");
    auto now = at("2024-05-02T09:00:00+02:00").utc;
    int listed = 0;
    for (const char* rule : {"FREQ=WEEKLY", "FREQ=WEEKLY;BYDAY=TH",
                             "FREQ=WEEKLY;BYDAY=FR,SA;INTERVAL=2", "FREQ=DAILY;BYDAY=WE,TH",
                             "FREQ=WEEKLY;BYDAY=WE;COUNT=300", "FREQ=WEEKLY;BYDAY=WE;BYHOUR=9,23"})
        for (int day = 6; day <= 12; ++day)  // Monday 6 January 2020 to Sunday the 12th
            // Meetings into the next day, and a short one (which BYHOUR=23 moves into it).
            for (auto [clock, end_day, end_clock] : {std::tuple{"003000", 1, "010000"},
                                                     {"230000", 1, "010000"},
                                                     {"120000", 1, "010000"},
                                                     {"120000", 0, "140000"}}) {
                char start[64], end[64];
                std::snprintf(start, sizeof start, "202001%02dT%s", day, clock);
                std::snprintf(end, sizeof end, "202001%02dT%s", day + end_day, end_clock);
                std::string feed = ics({std::string("UID:w\nDTSTART;TZID=Europe/Berlin:") + start +
                                        "\nDTEND;TZID=Europe/Berlin:" + end + "\nRRULE:" + rule +
                                        "\nSUMMARY:S\n"});
                use_simple_rules(true);
                std::string ours = probe_events_text(feed, now);
                use_simple_rules(false);
                EXPECT_EQ(ours, probe_events_text(feed, now)) << rule << " " << start;
                listed += !ours.empty();
            }
    EXPECT_GT(listed, 20);
}

}  // namespace
}  // namespace quorvel::calendar_data::test
