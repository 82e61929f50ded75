// The links the real binary finds in invitations as Outlook, Google, Zoom, Webex and Teams
// write them (plain text, HTML, link wrappers), read from one loopback feed.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "feed_server.h"
#include "support/files.h"
#include "temp_home.h"

namespace quorvel::testing {
namespace {

// One invitation and the link expected from it. A case is data alone: invitations_feed turns each
// into an event, and the test looks the result up by name, so a new case needs just a new entry in
// INVITATIONS.
struct Invitation {
    // Serves as the event's SUMMARY, as the key that matches output to case and as the failure
    // message. It must be unique and must come back from the binary unchanged, since no other
    // field ties an event to its entry.
    std::string what;
    std::string lines;  // the VEVENT's properties (no UID, times or SUMMARY), joined by "\n"
    std::string link;   // "" for none
};

const std::vector<Invitation> INVITATIONS = {
    // Outlook: Teams, the link in angle brackets after "Click here", a Safe Links help link.
    {"Outlook Teams, plain",
     "DESCRIPTION:_____\\nMicrosoft Teams meeting\\nJoin on your computer\\, mobile app or room "
     "device\\nClick here to join the meeting<https://teams.microsoft.com/l/meetup-join/"
     "19%3ameeting_NjQ5ZTk%40thread.v2/0?context=%7b%22Tid%22%3a%22a1b2%22%7d>\\nMeeting ID: 312 "
     "456 789\\nPasscode: aB3c\\nLearn More<https://aka.ms/JoinTeamsMeeting>",
     "https://teams.microsoft.com/l/meetup-join/19%3ameeting_NjQ5ZTk%40thread.v2/"
     "0?context=%7b%22Tid%22%3a%22a1b2%22%7d"},
    // Outlook: the plain text lost the link, the HTML copy has it behind "Click here".
    {"Outlook Teams, only in X-ALT-DESC",
     "DESCRIPTION:Microsoft Teams meeting\\nClick here to join the meeting\n"
     "X-ALT-DESC;FMTTYPE=text/html:<html><head><meta name=\"Generator\" content=\"Microsoft "
     "Exchange Server\"><style>a {color: #6264a7}</style></head><body><div><a "
     "href=\"https://teams.microsoft.com/l/meetup-join/19%3ameeting_X%40thread.v2/"
     "0?context=%7b%7d&amp;btype=a&amp;role=a\" target=\"_blank\">Click here to join the "
     "meeting</a></div></body></html>",
     "https://teams.microsoft.com/l/meetup-join/19%3ameeting_X%40thread.v2/"
     "0?context=%7b%7d&btype=a&role=a"},
    // Outlook behind Proofpoint: v3 leaves the address readable, "*" for what it took out.
    {"Outlook Zoom, Proofpoint v3",
     "DESCRIPTION:Join Zoom Meeting\\nhttps://urldefense.com/v3/__https://us02web.zoom.us/j/"
     "123456__;!!abc$\\nMeeting ID: 123 456",
     "https://us02web.zoom.us/j/123456"},
    {"Outlook Teams, Proofpoint v3 with taken-out characters",
     "DESCRIPTION:Join: https://urldefense.com/v3/__https://teams.microsoft.com/l/meetup-join/"
     "19*3ameeting_X*40thread.v2/0?context=*7b*7d__;JSUlJQ!!XyZ-1_a$ now",
     "https://teams.microsoft.com/l/meetup-join/19%3ameeting_X%40thread.v2/0?context=%7b%7d"},
    {"Outlook Google Meet, Proofpoint v3 with a run",
     "DESCRIPTION:https://urldefense.com/v3/__https://meet.google.com/abc**Adefg__;LS0!!k$",
     "https://meet.google.com/abc--defg"},
    {"Outlook Zoom, Proofpoint v2",
     "DESCRIPTION:Join: https://urldefense.proofpoint.com/v2/url?u=https-3A__acme.zoom.us_j_"
     "85012345678-3Fpwd-3DaBc&d=DwMFaQ&c=euGZst&r=abc&m=def&s=ghi&e= thanks",
     "https://acme.zoom.us/j/85012345678?pwd=aBc"},
    {"Outlook Zoom, Proofpoint v2 in HTML",
     "DESCRIPTION:Join\n"
     "X-ALT-DESC;FMTTYPE=text/html:<p><a href=\"https://urldefense.proofpoint.com/v2/"
     "url?u=https-3A__us06web.zoom.us_j_8501-3Fpwd-3Dx&amp;d=DwMFaQ&amp;e=\">Join</a></p>",
     "https://us06web.zoom.us/j/8501?pwd=x"},
    // Google Calendar: its own Meet link, and a description written in its HTML editor.
    {"Google Meet",
     "DESCRIPTION:-::~:~::~:~:~:~:~:~:~:~:~::~:~::-\\nJoin with Google Meet: "
     "https://meet.google.com/abc-defg-hij\\nOr dial: (US) +1 555-0100 PIN: 123#\n"
     "X-GOOGLE-CONFERENCE:https://meet.google.com/abc-defg-hij",
     "https://meet.google.com/abc-defg-hij"},
    {"Google, HTML description with a redirect",
     "DESCRIPTION:<b>Agenda</b><br>Join: <a href=\"https://www.google.com/url?q=https://"
     "us02web.zoom.us/j/8?pwd%3Dx&amp;sa=D&amp;source=calendar\" target=\"_blank\">us02web."
     "zoom.us/j/8</a>",
     "https://us02web.zoom.us/j/8?pwd=x"},
    {"Google, HTML description with an ampersand",
     "DESCRIPTION:<p>Call: <a href=\"https://acme.webex.com/acme/j.php?MTID=m1&amp;lang=de\">"
     "Webex</a></p>",
     "https://acme.webex.com/acme/j.php?MTID=m1&lang=de"},
    // Zoom's own invitation, on the bare domain, after a page of Zoom's site.
    {"Zoom, bare domain",
     "DESCRIPTION:Ann Lee is inviting you to a scheduled Zoom meeting.\\n\\nJoin Zoom "
     "Meeting\\nhttps://zoom.us/j/99999999999?pwd=Q2xhc3M\\n\\nMeeting ID: 999 9999 9999",
     "https://zoom.us/j/99999999999?pwd=Q2xhc3M"},
    {"Zoom, personal room after a help page",
     "DESCRIPTION:Help: https://zoom.us/support then https://zoom.us/my/ann.lee",
     "https://zoom.us/my/ann.lee"},
    {"Zoom, webinar and web client", "LOCATION:https://zoom.us/w/91234567890?tk=abc",
     "https://zoom.us/w/91234567890?tk=abc"},
    {"Zoom, web client join", "LOCATION:https://zoom.us/wc/join/91234567890",
     "https://zoom.us/wc/join/91234567890"},
    {"Zoom, start link", "DESCRIPTION:https://zoom.us/s/91234567890",
     "https://zoom.us/s/91234567890"},
    {"Zoom for Government, bare domain", "DESCRIPTION:https://zoomgov.com/j/1612345678?pwd=x",
     "https://zoomgov.com/j/1612345678?pwd=x"},
    {"Zoom's site is no meeting",
     "DESCRIPTION:Pricing: https://zoom.us/pricing\\, https://zoomgov.com/about", ""},
    // Webex, plain and in HTML.
    {"Webex, plain",
     "DESCRIPTION:When it's time\\, join the Webex meeting here.\\n\\nMeeting number (access "
     "code): 2634 123 4567\\n\\nJoin meeting <https://acme.webex.com/acme/"
     "j.php?MTID=m0123456789abcdef>",
     "https://acme.webex.com/acme/j.php?MTID=m0123456789abcdef"},
    {"Webex, only in HTML",
     "DESCRIPTION:Join meeting\n"
     "X-ALT-DESC;FMTTYPE=text/html:<table><tr><td><a href='https://acme.webex.com/acme/"
     "j.php?MTID=m9&#38;x=1'>Join meeting</a></td></tr></table>",
     "https://acme.webex.com/acme/j.php?MTID=m9&x=1"},
    // Teams' newer links.
    {"Teams, meet link",
     "DESCRIPTION:Microsoft Teams Need help?<https://aka.ms/JoinTeamsMeeting?omkt=en-US>\\n"
     "Join the meeting now<https://teams.microsoft.com/meet/2612345678901?p=AbCdEfGh>",
     "https://teams.microsoft.com/meet/2612345678901?p=AbCdEfGh"},
    {"Teams, cloud.microsoft host",
     "DESCRIPTION:Join: https://teams.cloud.microsoft/meet/2612345678901?p=AbCd",
     "https://teams.cloud.microsoft/meet/2612345678901?p=AbCd"},
    // RFC 7986: CONFERENCE first (the one with video), then the other fields, then HTML.
    {"CONFERENCE before the description",
     "CONFERENCE;VALUE=URI;FEATURE=PHONE;LABEL=Dial-in:tel:+1-555-0100\n"
     "CONFERENCE;VALUE=URI;FEATURE=AUDIO,VIDEO;LABEL=Join:https://video.example.org/room-1\n"
     "DESCRIPTION:https://meet.google.com/aaa-bbbb-ccc",
     "https://video.example.org/room-1"},
    {"CONFERENCE alone", "CONFERENCE;VALUE=URI:https://meet.jit.si/Room",
     "https://meet.jit.si/Room"},
    {"the plain description before the HTML",
     "DESCRIPTION:https://acme.webex.com/meet/ann\n"
     "X-ALT-DESC;FMTTYPE=text/html:<a href=\"https://meet.google.com/xyz\">x</a>",
     "https://acme.webex.com/meet/ann"},
    {"a mail address in angle brackets is no tag",
     "DESCRIPTION:From <ann@acme.com>: join <https://meet.google.com/abc-defg-hij>",
     "https://meet.google.com/abc-defg-hij"},
};

// Builds one calendar with an event for each entry, in table order. The position n supplies both
// the UID and the start time, so no two events share either.
std::string invitations_feed() {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
    int n = 0;
    for (const auto& inv : INVITATIONS) {
        char times[80];
        // Six events fill an hour, each five minutes long with a five-minute gap, so none overlap.
        // For n = 7 the hour is 8 + 7 / 6 = 9 and the minute (7 % 6) * 10 = 10, giving 09:10 to
        // 09:15 UTC. The scheme holds up to n = 95, which starts at 23:50; n = 96 would write hour
        // 24. The text is 50 characters at two digits a number, well within the buffer.
        std::snprintf(times, sizeof times,
                      "DTSTART:20240502T%02d%02d00Z\r\nDTEND:20240502T%02d%02d00Z\r\n", 8 + n / 6,
                      (n % 6) * 10, 8 + n / 6, (n % 6) * 10 + 5);
        text += "BEGIN:VEVENT\r\nUID:inv-" + std::to_string(n) + "\r\n" + times +
                "SUMMARY:" + inv.what + "\r\n";
        // Splits at the real newlines only, so an escaped one stays inside its value. Each
        // property gets the CRLF ending that iCalendar requires, and long ones are written on a
        // single line without folding.
        std::istringstream lines(inv.lines);
        for (std::string line; std::getline(lines, line);) text += line + "\r\n";
        text += "END:VEVENT\r\n";
        ++n;
    }
    return text + "END:VCALENDAR\r\n";
}

// Sends the whole table through one run of the binary, then compares case by case, so a wrong link
// is reported under its own name and does not hide the others.
TEST(InvitationLinks, EachServicesInvitationGivesItsLink) {
    FeedServer server;
    server.serve("/invitations.ics", invitations_feed());
    // The given time is 05:00 UTC, three hours before the first event starts at 08:00 UTC, so
    // every meeting is still ahead whatever the real clock says.
    auto r = run_quorvel({"events", "--feed", server.url("/invitations.ics"), "--now",
                          "2024-05-02T07:00:00+02:00", "--json"},
                         {"TZ=Europe/Berlin"});
    // Stops here on a failed run, because the loop below parses each output line as JSON and the
    // parser throws on anything else, which would bury the error text.
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> found;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
        auto e = nlohmann::json::parse(line);
        // A null join_url is stored as "", the table's mark for no link. An absent key ends up the
        // same way, because operator[] on a non-const json object inserts null for it.
        found[e["summary"].get<std::string>()] =
            e["join_url"].is_null() ? "" : e["join_url"].get<std::string>();
    }
    // Must come before the comparison. found[inv.what] creates an empty string for a name that is
    // not there, so an event dropped from the output would match an entry that expects no link.
    // The count also fails when two entries share a name, since the map keeps one of them.
    ASSERT_EQ(found.size(), INVITATIONS.size()) << r.out;
    for (const auto& inv : INVITATIONS) EXPECT_EQ(found[inv.what], inv.link) << inv.what;
}

}  // namespace
}  // namespace quorvel::testing
