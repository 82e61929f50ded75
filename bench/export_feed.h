// A feed shaped like a real calendar export of many years, the reader's main figure:
// ~60 % weekly series started 2015-2023 (most never ended; some with UNTIL or COUNT, some
// with EXDATEs), a few daily and monthly ones, ~10 % overrides by RECURRENCE-ID (moved,
// retitled, cancelled), the rest single events 2018-2026 (some all-day, floating, UTC,
// cancelled), with the VTIMEZONEs Google (Europe/Berlin) and Outlook (Eastern Standard
// Time for America/New_York) write, and non-ASCII titles and places. About 5.9 MB and
// 20,000 VEVENTs at scale 1; `scale` multiplies the VEVENTs. Read it for EXPORT_NOW's window.
#pragma once

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace quorvel::bench {

// Local zone Europe/Berlin: the window is 2024-05-02 and 2024-05-03.
inline const char* EXPORT_NOW = "2024-05-02T12:00:00+02:00";

// The fixed seed makes the feed repeatable for one build and scale, so timings can be compared
// between runs. All parts draw from the same generator in sequence: adding, removing or reordering
// a pick or chance call changes everything generated after it.
inline std::string export_feed(int scale) {
    std::mt19937 rng(20240502);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto chance = [&](int percent) { return pick(0, 99) < percent; };
    // Gives iCal's basic form: 2024, 5, 2, 9, 30 becomes 20240502T093000, a local or floating time
    // unless the suffix "Z" marks it as UTC. The remainders only bound the digits; nothing carries
    // over, so callers must keep hours and minutes in range.
    auto stamp = [](int y, int mo, int d, int h, int mi, const char* suffix = "") {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d00%s", y % 10000, mo % 100, d % 100,
                      h % 100, mi % 100, suffix);
        return std::string(buf);
    };
    auto date = [](int y, int mo, int d) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, mo % 100, d % 100);
        return std::string(buf);
    };
    // The pick calls below write the table bounds by hand, 0 to 13 for titles and 0 to 7 for
    // places. Change them along with the tables, or an index runs past the end or new entries are
    // never chosen.
    static const char* const TITLES[] = {"Team-Besprechung",
                                         "Weekly sync",
                                         "Réunion d'équipe",
                                         "1:1 Jürgen / Søren",
                                         "Planning – Q3",
                                         "Café-Runde ☕",
                                         "定例会議",
                                         "Standup",
                                         "Design review",
                                         "Kundentermin Müller & Co.",
                                         "Retro",
                                         "Übergabe",
                                         "Stand-up (Zürich)",
                                         "Budget FY25"};
    static const char* const PLACES[] = {"Raum Köln 3.14",
                                         "Besprechungsraum „Großer Saal“",
                                         "https://meet.google.com/abc-defg-hij",
                                         "Salle Étoile",
                                         "",
                                         "",
                                         "Büro München",
                                         "Conf Rm 12-B (NYC)"};
    static const char* const DAYS[] = {"MO", "TU", "WE", "TH", "FR"};
    const int total = 20000 * scale;
    std::string out;
    // Reserves 300 bytes per event plus room for the header, about 6 MB at scale 1, to spare the
    // growing string repeated copying. The cast comes first so that the product is not computed in
    // int.
    out.reserve(static_cast<size_t>(total) * 300 + 4096);
    // Only two zones are defined here. Series that use America/New_York have no VTIMEZONE in the
    // feed, so a reader must know that name itself.
    out +=
        "BEGIN:VCALENDAR\r\nPRODID:-//Google Inc//Google Calendar 70.9054//EN\r\nVERSION:2.0\r\n"
        "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\nX-WR-CALNAME:jane.doe@example.com\r\n"
        "X-WR-TIMEZONE:Europe/Berlin\r\n"
        // As Google writes it.
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nX-LIC-LOCATION:Europe/"
        "Berlin\r\nBEGIN:DAYLIGHT\r\n"
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+"
        "0200\r\n"
        "TZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;"
        "BYDAY=-1SU\r\n"
        "END:STANDARD\r\nEND:VTIMEZONE\r\n"
        // As Outlook writes it.
        "BEGIN:VTIMEZONE\r\nTZID:Eastern Standard "
        "Time\r\nBEGIN:STANDARD\r\nDTSTART:16010101T020000\r\n"
        "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nRRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH="
        "11\r\n"
        "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0500\r\n"
        "TZOFFSETTO:-0400\r\nRRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3\r\nEND:DAYLIGHT\r\n"
        "END:VTIMEZONE\r\n";

    // What an override needs from its series: the UID and zone to refer to it, and the start to
    // name an occurrence. span_days is a rough length of life, used only in whole years.
    struct Series {
        std::string uid, tzid;
        int y, mo, d, h, mi;
        int span_days = 0;
    };
    std::vector<Series> series;
    int serial = 0;
    // Ends the VEVENT, so every other property must be written before this is appended. The
    // attendee line is folded: the line break and leading space vanish on reading, which joins the
    // halves into X-NUM-GUESTS=0.
    auto common_tail = [&](const std::string& uid, const std::string& title, const char* place,
                           bool attendee) {
        std::string s = "DTSTAMP:20240501T101500Z\r\nUID:" + uid + "\r\n";
        if (attendee)
            s += "ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;CN=Jürgen "
                 "Weiß;X-NUM-GUES\r\n"
                 " TS=0:mailto:juergen@example.com\r\n";
        if (*place) s += std::string("LOCATION:") + place + "\r\n";
        s += "STATUS:CONFIRMED\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\n";
        return s;
    };

    // At scale 1 this gives 12,000 weekly series, 600 daily or monthly ones and 2,000 overrides,
    // which leaves 5,400 single events.
    const int masters = total * 60 / 100 + total * 3 / 100;
    const int overrides = total / 10;
    for (int i = 0; i < masters; ++i) {
        Series s;
        // The serial number alone makes the UID unique; it runs on into the single events.
        // Overrides deliberately reuse their series' UID.
        s.uid =
            std::to_string(100000 + serial++) + "abcdef" + std::to_string(i % 97) + "@google.com";
        bool new_york = chance(25);
        s.tzid = new_york ? (chance(50) ? "Eastern Standard Time" : "America/New_York")
                          : "Europe/Berlin";
        // Days stop at 28 so that the date exists in every month.
        s.y = pick(2015, 2023), s.mo = pick(1, 12), s.d = pick(1, 28), s.h = pick(7, 18),
        s.mi = chance(70) ? 0 : 30;
        // The series starts on a working day, its first by-day, as calendars write it.
        using namespace std::chrono;
        sys_days first{year{s.y} / month{static_cast<unsigned>(s.mo)} /
                       day{static_cast<unsigned>(s.d)}};
        // c_encoding counts from Sunday as 0 to Saturday as 6. Saturday 2020-02-01 moves two days
        // to Monday the 3rd, and wd becomes 1 to match.
        unsigned wd = weekday{first}.c_encoding();
        if (wd == 0 || wd == 6) first += days{wd == 0 ? 1 : 2}, wd = 1;
        year_month_day ymd{first};
        // The shifted date is stored back because DTSTART, the by-day and the monthly day below
        // must agree on it.
        s.y = int(ymd.year()), s.mo = int(unsigned(ymd.month())), s.d = int(unsigned(ymd.day()));
        std::string title = TITLES[pick(0, 13)];
        const char* place = PLACES[pick(0, 7)];
        std::string rule;
        if (i >= total * 60 / 100) {  // the few daily and monthly series
            rule = chance(50) ? "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR"
                              : "FREQ=MONTHLY;BYMONTHDAY=" + std::to_string(s.d);
        } else {
            rule = "FREQ=WEEKLY";
            if (chance(15)) rule += ";INTERVAL=2";
            // wd is now 1 to 5, so wd - 1 indexes DAYS from Monday.
            rule += ";BYDAY=" + std::string(DAYS[wd - 1]);
            // The second day comes later in the week: for Tuesday, wd = 2 picks index 2 to 4,
            // Wednesday to Friday. Friday is excluded because pick(5, 4) would be an invalid
            // range.
            if (chance(15) && wd < 5)
                rule += std::string(",") + DAYS[pick(static_cast<int>(wd), 4)];
            if (chance(30)) rule += ";WKST=MO";
        }
        int kind = pick(0, 99);
        // Of 100 values, 15 give an UNTIL, 7 a COUNT and 78 a series without end.
        if (kind < 15) {
            int uy = std::min(2026, s.y + pick(0, 4));
            rule += ";UNTIL=" + stamp(uy, pick(1, 12), pick(1, 28), 21, 59, "Z");
            s.span_days = (uy - s.y) * 365;
        } else if (kind < 22) {
            int count = pick(2, 60);
            rule += ";COUNT=" + std::to_string(count);
            // Counts one occurrence a week whatever the rule, which is close enough for whole
            // years: 60 occurrences make 420 days, so one year.
            s.span_days = count * 7;
        } else {
            s.span_days = (2027 - s.y) * 365;
        }
        // Meetings on the hour last 45 minutes; those at half past end on the next hour, as 9:30
        // to 10:00.
        std::string ev = "BEGIN:VEVENT\r\nDTSTART;TZID=" + s.tzid + ":" +
                         stamp(s.y, s.mo, s.d, s.h, s.mi) + "\r\nDTEND;TZID=" + s.tzid + ":" +
                         stamp(s.y, s.mo, s.d, s.h + (s.mi ? 1 : 0), s.mi ? 0 : 45) +
                         "\r\nRRULE:" + rule + "\r\n";
        // Exception dates carry the series' zone and start time, but their day is drawn at random,
        // not computed from the rule, so one may match no occurrence.
        if (chance(30))
            for (int x = pick(1, 3); x > 0; --x)
                ev += "EXDATE;TZID=" + s.tzid + ":" +
                      stamp(std::min(2024, s.y + x), pick(1, 12), pick(1, 28), s.h, s.mi) + "\r\n";
        ev += common_tail(s.uid, title, place, chance(20));
        out += ev;
        series.push_back(std::move(s));
    }
    // Overrides: most spread over the series' life, some in the days around the window.
    for (int i = 0; i < overrides; ++i) {
        const Series& s = series[static_cast<size_t>(pick(0, masters - 1))];
        int y, mo, d;
        if (chance(10)) {
            y = 2024, mo = 5, d = pick(1, 4);
        } else {
            // Years past 2024 are folded into it: an endless series from 2015 draws 0 to 12 years,
            // and 4 of those 13 values land in 2024.
            y = std::min(2024, s.y + pick(0, std::max(0, s.span_days / 365))), mo = pick(1, 12),
            d = pick(1, 28);
        }
        int what = pick(0, 2);  // moved, retitled, cancelled
        // Only DTSTART and DTEND use the moved hour. RECURRENCE-ID keeps s.h, since it names the
        // original slot: a 10:00 meeting moved by two hours starts at 12:00 with a RECURRENCE-ID
        // of 10:00.
        int h = what == 0 ? std::min(20, s.h + pick(1, 3)) : s.h;
        std::string ev = "BEGIN:VEVENT\r\nDTSTART;TZID=" + s.tzid + ":" + stamp(y, mo, d, h, s.mi) +
                         "\r\nDTEND;TZID=" + s.tzid + ":" + stamp(y, mo, d, h, s.mi + 25) +
                         "\r\nRECURRENCE-ID;TZID=" + s.tzid + ":" + stamp(y, mo, d, s.h, s.mi) +
                         "\r\n";
        std::string title = what == 1 ? "Verschoben: Planung – Änderung" : "Weekly sync";
        if (what == 2) ev += "STATUS:CANCELLED\r\n";
        ev += common_tail(s.uid, title, "", false);
        // common_tail has added a confirmed status, and an event may carry only one. The 18 is the
        // length of that text with its line end, so both must change together.
        if (what == 2) ev.replace(ev.find("STATUS:CONFIRMED\r\n"), 18, "");
        out += ev;
    }
    // Single events 2018-2026.
    for (int i = masters + overrides; i < total; ++i) {
        std::string uid = "single" + std::to_string(serial++) + "@google.com";
        int y = pick(2018, 2026), mo = pick(1, 12), d = pick(1, 28), h = pick(7, 19);
        // Below 10 is all-day, below 20 floating, below 70 UTC, and the rest Berlin time. The
        // cancelled ones, from 95 up, are thus all in Berlin time.
        int kind = pick(0, 99);
        std::string ev = "BEGIN:VEVENT\r\n";
        if (kind < 10) {
            // The end date of an all-day event is exclusive, so one day ends on the next date.
            ev += "DTSTART;VALUE=DATE:" + date(y, mo, d) +
                  "\r\nDTEND;VALUE=DATE:" + date(y, mo, d + 1) + "\r\n";
        } else if (kind < 20) {
            ev +=
                "DTSTART:" + stamp(y, mo, d, h, 0) + "\r\nDTEND:" + stamp(y, mo, d, h, 50) + "\r\n";
        } else if (kind < 70) {
            ev += "DTSTART:" + stamp(y, mo, d, h, 0, "Z") +
                  "\r\nDTEND:" + stamp(y, mo, d, h + 1, 0, "Z") + "\r\n";
        } else {
            ev += "DTSTART;TZID=Europe/Berlin:" + stamp(y, mo, d, h, 30) +
                  "\r\nDTEND;TZID=Europe/Berlin:" + stamp(y, mo, d, h + 1, 0) + "\r\n";
        }
        std::string tail = common_tail(uid, TITLES[pick(0, 13)], PLACES[pick(0, 7)], chance(8));
        if (kind >= 95) tail.replace(tail.find("STATUS:CONFIRMED"), 16, "STATUS:CANCELLED");
        out += ev + tail;
    }
    out += "END:VCALENDAR\r\n";
    return out;
}

}  // namespace quorvel::bench
