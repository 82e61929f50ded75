// The per-component rules (is_declined, attendee_addresses, conference_url) and the link pattern.
#include <libical/ical.h>

#include <memory>

#include "calendar_data/ical_rules.h"
#include "calendar_data/ical_vevent.h"
#include "helpers.h"

namespace quorvel::calendar_data::test {
namespace {

using ::testing::ElementsAre;

// Lets unique_ptr release the parsed component, which belongs to the caller of
// icalcomponent_new_from_string.
struct Free {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

// The lines in a VEVENT, read both ways: by libical, and by the reader's own parser where it
// reads them (each rule must hold for either reading).
std::vector<ical::VEvent> vevents(const std::string& lines) {
    std::string text = "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20240502T100000Z\r\n";
    // Rows separate lines by a bare newline, and each gets the CRLF of iCalendar here: "A\nB"
    // becomes "A\r\nB\r\n". A newline at the very end adds no empty line.
    size_t pos = 0;
    while (pos < lines.size()) {
        size_t nl = lines.find('\n', pos);
        text += lines.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos) + "\r\n";
        // The last line has no newline after it. Without this break, npos + 1 would wrap round to
        // 0 and the loop would start over without end.
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    text += "END:VEVENT\r\n";
    std::unique_ptr<icalcomponent, Free> c(icalcomponent_new_from_string(text.c_str()));
    static RuleTexts rules;
    // libical's reading comes first and is always there; the own parser's follows only if
    // read_vevent accepts the text. A test that needs both must check the size, or it passes on
    // one reading alone.
    std::vector<ical::VEvent> out{ical::vevent_from_component(c.get(), rules)};
    if (ical::VEvent own; ical::read_vevent(text, std::nullopt, false, rules, own))
        out.push_back(std::move(own));
    return out;
}

// The rows fix that PARTSTAT and the address are compared without regard to case, that spaces
// after the address do not matter, and that an empty owner matches nobody. A room with the owner's
// address still counts here, although attendee_addresses leaves rooms out.
TEST(Declined, Rules) {
    struct Row {
        const char* lines;
        const char* owner;
        bool declined;
    } rows[] = {
        {"ATTENDEE;PARTSTAT=DECLINED:mailto:me@x.com", "me@x.com", true},
        {"ATTENDEE;PARTSTAT=Declined:mailto:ME@X.COM  ", "me@x.com", true},
        {"ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@x.com", "me@x.com", false},
        {"ATTENDEE;PARTSTAT=DECLINED:mailto:me@x.com", "", false},
        {"ATTENDEE;PARTSTAT=DECLINED:mailto:other@x.com", "me@x.com", false},
        {"SUMMARY:none", "me@x.com", false},
        // The first attendee with the owner's address decides.
        {"ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@x.com\nATTENDEE;PARTSTAT=DECLINED:mailto:me@x.com",
         "me@x.com", false},
        {"ATTENDEE;PARTSTAT=DECLINED;CUTYPE=ROOM:mailto:me@x.com", "me@x.com", true},
    };
    for (const auto& r : rows)
        for (const auto& ev : vevents(r.lines))
            EXPECT_EQ(is_declined(ev, r.owner), r.declined) << r.lines;
}

TEST(Attendees, NamesInOrder) {
    auto read = vevents(
        "ORGANIZER;CN=Boss:mailto:Boss@x.com\n"
        "ATTENDEE;CN=Boss:mailto:boss@x.com\n"
        "ATTENDEE;CN=\"Smith, Ann\":mailto:ann@x.com\n"
        "ATTENDEE:mailto:Bob.Smith@x.com\n"
        "ATTENDEE;CUTYPE=ROOM;CN=Room 1:mailto:room@x.com\n"
        "ATTENDEE;CUTYPE=resource;CN=Beamer:mailto:beamer@x.com\n"
        "ATTENDEE;CN=\"mailto:\":mailto:carl@x.com\n"
        "ATTENDEE:mailto:nodomain\n"
        "ATTENDEE;CN=Ann:mailto:ann@x.com");
    ASSERT_EQ(read.size(), 2u);  // the own parser reads these lines too
    for (const auto& ev : read)
        EXPECT_THAT(attendee_addresses(ev),
                    ElementsAre("Smith, Ann", "bob.smith", "carl", "nodomain", "Ann"));
}

// X-GOOGLE-CONFERENCE comes before URL, and URL counts only if it holds a meeting link, in which
// case it is returned whole, not cut down to that link. Otherwise the link is found in the
// description or location. The wrapped link is decoded once: 19%253ameeting becomes 19%3ameeting,
// and the parameters after the wrapped one are left out.
TEST(ConferenceUrl, FirstThatApplies) {
    struct Row {
        const char* lines;
        const char* link;  // "" for none
    } rows[] = {
        {"X-GOOGLE-CONFERENCE:https://meet.google.com/aaa-bbbb-ccc\nURL:https://"
         "teams.microsoft.com/l/x",
         "https://meet.google.com/aaa-bbbb-ccc"},
        {"URL:https://example.com/go?to=https://teams.microsoft.com/l/meetup",
         "https://example.com/go?to=https://teams.microsoft.com/l/meetup"},
        {"URL:https://example.com/page\nDESCRIPTION:dial https://acme.webex.com/meet/x or "
         "https://meet.google.com/z",
         "https://acme.webex.com/meet/x"},
        {"DESCRIPTION:nothing here\nLOCATION:https://us02web.zoom.us/j/1?pwd=2",
         "https://us02web.zoom.us/j/1?pwd=2"},
        {"DESCRIPTION:no link", ""},
        // A wrapped URL is taken unwrapped, still whole.
        {"URL:https://nam12.safelinks.protection.outlook.com/?url=https%3A%2F%2Fteams.microsoft.com"
         "%2Fl%2Fmeetup-join%2F19%253ameeting%3Fcontext%3Dx&data=05%7C01&reserved=0",
         "https://teams.microsoft.com/l/meetup-join/19%3ameeting?context=x"},
        {"URL:https://example.com/page\nDESCRIPTION:call https://meet.jit.si/Standup.",
         "https://meet.jit.si/Standup"},
    };
    for (const auto& r : rows)
        for (const auto& ev : vevents(r.lines)) {
            auto got = conference_url(ev);
            // The first character of "" is the terminating null, so this tells a row that expects
            // no link from one that names it.
            if (*r.link)
                EXPECT_EQ(got, std::optional<std::string>(r.link)) << r.lines;
            else
                EXPECT_EQ(got, std::nullopt) << r.lines;
        }
}

// A match needs http or https, a known host and something after its slash, and keeps the text's
// own case. It ends before white space, quotes and angle brackets, and a full stop closing the
// sentence is left off. A host that merely begins like a known one does not match. Of several
// links the first is returned, and a byte that is not valid UTF-8 does not stop the search.
TEST(MeetingLink, Pattern) {
    struct Row {
        const char* text;
        const char* link;
    } rows[] = {
        {"see https://meet.google.com/abc-defg-hij.", "https://meet.google.com/abc-defg-hij"},
        {"HTTPS://MEET.GOOGLE.COM/ABC", "HTTPS://MEET.GOOGLE.COM/ABC"},
        {"http://teams.microsoft.com/l/meetup-join/x",
         "http://teams.microsoft.com/l/meetup-join/x"},
        {"<https://us02web.zoom.us/j/123?pwd=abc>", "https://us02web.zoom.us/j/123?pwd=abc"},
        {"https://zoom.us/j/123", "https://zoom.us/j/123"},  // the bare domain's meeting paths
        {"https://zoom.us/pricing", ""},                     // and not the rest of its site
        {"https://zoom.us/jobs/1", ""},
        {"https://acme.webex.com/acme/j.php?MTID=m1\"x",
         "https://acme.webex.com/acme/j.php?MTID=m1"},
        {"https://webex.com/x", ""},
        {"https://meet.lync.com/acme/john/ABC 'q'", "https://meet.lync.com/acme/john/ABC"},
        {"https://bücher.zoom.us/j/1", "https://bücher.zoom.us/j/1"},  // letters of any script
        {"https://a_b-c.zoom.us/j/1\u00a0more",
         "https://a_b-c.zoom.us/j/1"},  // Unicode white space ends it
        {"https://meet.google.com/", ""},
        {"ftp://meet.google.com/x", ""},
        {"https://meet.google.com.evil.com/x", ""},
        {"first https://meet.google.com/a then https://teams.microsoft.com/b",
         "https://meet.google.com/a"},
        {"bad \xff bytes https://meet.google.com/a", "https://meet.google.com/a"},
    };
    for (const auto& r : rows) {
        auto got = find_meeting_link(r.text);
        // As above, "" in a row means that nothing may be found; the result must then be nullopt,
        // not an empty string.
        if (*r.link)
            EXPECT_EQ(got, std::optional<std::string>(r.link)) << r.text;
        else
            EXPECT_EQ(got, std::nullopt) << r.text;
    }
}

}  // namespace
}  // namespace quorvel::calendar_data::test
