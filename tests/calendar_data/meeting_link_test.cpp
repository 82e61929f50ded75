// The link table: the later services, their place after the first five, unwrapped redirects,
// sentence marks after a link, and an organisation's own hosts.
#include "helpers.h"

namespace quorvel::calendar_data::test {
namespace {

// One text to search and the link expected from it. An empty `link` means that no link at all may
// be found, not that an empty one is returned.
struct LinkRow {
    std::string text;
    const char* link;  // "" for none
};

// Uses EXPECT, so a failing row does not hide the rows after it, and prints the row's text because
// the line number is the same for each of them.
void expect_links(const std::vector<LinkRow>& rows) {
    for (const auto& r : rows) {
        auto got = find_meeting_link(r.text);
        if (*r.link)
            EXPECT_EQ(got, std::optional<std::string>(r.link)) << r.text;
        else
            EXPECT_EQ(got, std::nullopt) << r.text;
    }
}

TEST(LinkTable, LaterServicesAndTheirLookalikes) {
    expect_links({
        {"Jitsi: https://meet.jit.si/TeamStandup", "https://meet.jit.si/TeamStandup"},
        {"https://8x8.vc/vpaas-magic-cookie-1a2b/Room",
         "https://8x8.vc/vpaas-magic-cookie-1a2b/Room"},
        {"https://whereby.com/acme-room", "https://whereby.com/acme-room"},
        {"https://acme.whereby.com/standup", "https://acme.whereby.com/standup"},
        {"https://meet.goto.com/123456789", "https://meet.goto.com/123456789"},
        {"https://global.gotomeeting.com/join/123456789",
         "https://global.gotomeeting.com/join/123456789"},
        {"https://gotomeet.me/acme", "https://gotomeet.me/acme"},
        {"https://chime.aws/1234567890", "https://chime.aws/1234567890"},
        {"https://app.chime.aws/meetings/abc", "https://app.chime.aws/meetings/abc"},
        {"https://app.slack.com/huddle/T0123ABC/C0456DEF",
         "https://app.slack.com/huddle/T0123ABC/C0456DEF"},
        {"https://agency.zoomgov.com/j/1612345678?pwd=x",
         "https://agency.zoomgov.com/j/1612345678?pwd=x"},
        {"https://teams.live.com/meet/9312345678", "https://teams.live.com/meet/9312345678"},
        {"https://join.skype.com/AbCdEfGh", "https://join.skype.com/AbCdEfGh"},
        {"https://bluejeans.com/123456789", "https://bluejeans.com/123456789"},
        {"https://acme.bluejeans.com/123", "https://acme.bluejeans.com/123"},
        {"https://meeting.zoho.eu/meeting/register?sessionId=1",
         "https://meeting.zoho.eu/meeting/register?sessionId=1"},
        {"HTTPS://MEET.JIT.SI/LOUD", "HTTPS://MEET.JIT.SI/LOUD"},
        // Only meetings: other pages of the same companies, and hosts that only look alike.
        {"https://app.slack.com/client/T0123/C0456", ""},
        {"https://acme.slack.com/huddle/T0/C0", ""},
        {"https://zoomgov.com/pricing", ""},
        {"https://meet.jit.si.evil.example/x", ""},
        {"https://notwhereby.com/x", ""},
        {"https://teams.live.com.example.org/meet/1", ""},
        {"https://meet.jit.si/", ""},
    });
}

// Two rules in order: a service of the first group beats a later one wherever it stands in the
// text, and within one group the leftmost link wins. So Zoom wins from second place over Jitsi,
// while Jitsi before Whereby stays Jitsi.
TEST(LinkTable, TheFirstFiveComeFirstThenTheLeftmost) {
    expect_links({
        {"backup https://meet.jit.si/x, main https://us02web.zoom.us/j/1",
         "https://us02web.zoom.us/j/1"},
        {"https://whereby.com/b or https://teams.microsoft.com/l/x",
         "https://teams.microsoft.com/l/x"},
        {"https://meet.jit.si/a then https://whereby.com/b", "https://meet.jit.si/a"},
        {"https://meet.lync.com/a then https://meet.google.com/b", "https://meet.lync.com/a"},
    });
}

TEST(LinkTable, WrappedLinksAreUnwrapped) {
    // The wrapped address is percent-encoded as a whole, so the codes it already had are encoded
    // twice: %253a stands for %3a in the real link.
    const std::string safe =
        "https://nam12.safelinks.protection.outlook.com/"
        "?url=https%3A%2F%2Fteams.microsoft.com%2Fl%2F"
        "meetup-join%2F19%253ameeting_abc%2540thread.v2%2F0%3Fcontext%3D%257b%2522Tid%2522%257d"
        "&data=05%7C01%7Cann%40acme.com&sdata=abc%3D&reserved=0";
    // The result of decoding exactly once. %253a becomes %3a and stays so; a second round would
    // turn it into a colon and change the link. The wrapper's own parameters, from &data= on, are
    // gone.
    const char* teams =
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/"
        "0?context=%7b%22Tid%22%7d";
    // The target may stand in `q` or `url`, encoded or plain. The nested row takes two rounds: the
    // first gives a google.com/url address whose `q` is still encoded, the second gives the Meet
    // link. A search page is not a redirect, so its row matches merely because the Meet address is
    // readable in the text.
    expect_links({
        {"Join: " + safe, teams},
        {"<" + safe + ">.", teams},
        {"https://www.google.com/url?q=https://meet.jit.si/Standup&sa=D&source=calendar&usg=AOv",
         "https://meet.jit.si/Standup"},
        {"https://www.google.com/url?q=https%3A%2F%2Fus02web.zoom.us%2Fj%2F1%3Fpwd%3Dab&sa=D",
         "https://us02web.zoom.us/j/1?pwd=ab"},
        {"https://google.com/url?sa=D&url=https%3A%2F%2Fmeet.google.com%2Fabc-defg-hij",
         "https://meet.google.com/abc-defg-hij"},
        // A wrapper of a wrapper.
        {"https://eur02.safelinks.protection.outlook.com/"
         "?url=https%3A%2F%2Fwww.google.com%2Furl%3Fq%3D"
         "https%253A%252F%252Fmeet.google.com%252Fabc-defg-hij%26sa%3DD&data=1",
         "https://meet.google.com/abc-defg-hij"},
        // A wrapped later service does not beat a first one in plain sight, and a wrapper of
        // anything else is no link.
        {"https://www.google.com/url?q=https://whereby.com/a https://meet.google.com/b",
         "https://meet.google.com/b"},
        {"https://nam12.safelinks.protection.outlook.com/?url=https%3A%2F%2Fexample.com%2F&data=1",
         ""},
        {"https://www.google.com/url?q=javascript:alert(1)", ""},
        {"https://www.google.com/search?q=https://meet.google.com/x", "https://meet.google.com/x"},
    });
    EXPECT_EQ(unwrap_link("https://www.google.com/url?q=https%3A%2F%2Fmeet.jit.si%2Fa&sa=D"),
              "https://meet.jit.si/a");
    // A `url` parameter on some other host is not a wrapper, and the address comes back unchanged.
    EXPECT_EQ(unwrap_link("https://example.com/go?url=https%3A%2F%2Fmeet.jit.si%2Fa"),
              "https://example.com/go?url=https%3A%2F%2Fmeet.jit.si%2Fa");
}

// HTML is read as its text with each link's address where the link stands; URL Defense's
// wrappers give what they wrap. Broken markup and broken wrappers give what is plainly there.
TEST(LinkTable, HtmlAndUrlDefense) {
    expect_links({
        {"<p>Join: <a href=\"https://meet.google.com/abc?x=1&amp;y=2\">here</a></p>",
         "https://meet.google.com/abc?x=1&y=2"},
        {"<div><a href='https://acme.webex.com/j.php?a=1&#38;b=&#x32;'>x</a></div>",
         "https://acme.webex.com/j.php?a=1&b=2"},
        {"<b>No link</b> <style>a{background:url(https://meet.google.com/style)}</style>", ""},
        {"<br><!-- https://meet.google.com/comment --> https://meet.jit.si/after",
         "https://meet.jit.si/after"},
        {"<a href=\"https://meet.google.com/unclosed", "https://meet.google.com/unclosed"},
        {"<p>&#xFFFFFFFF; &#0; &amp https://meet.jit.si/x <", "https://meet.jit.si/x"},
        {"<p><a href=>https://meet.jit.si/y</a>", "https://meet.jit.si/y"},
        // The address's "://" written as character references, in a link and in the text.
        {"<a href=\"https&#58;&#x2F;/meet.google.com/ref-abc\">Join</a>",
         "https://meet.google.com/ref-abc"},
        {"<p>https&#x3A;//zoom.us/j/123</p>", "https://zoom.us/j/123"},
        {"https://urldefense.com/v3/__https://us02web.zoom.us/j/1__;!!a$",
         "https://us02web.zoom.us/j/1"},
        // Fewer taken-out characters than stars, or bytes that are no base64: left wrapped,
        // and the wrapped link is what the text shows.
        {"https://urldefense.com/v3/__https://meet.google.com/a*b__;!!a$",
         "https://meet.google.com/a*b__;!!a$"},
        {"https://urldefense.com/v3/__https://meet.google.com/a*b__;***!!a$",
         "https://meet.google.com/a*b__;***!!a$"},
        {"https://urldefense.proofpoint.com/v2/url?u=https-3A__meet.google.com_abc-2Ddef&d=x",
         "https://meet.google.com/abc-def"},
        {"https://urldefense.proofpoint.com/v1/url?u=https%3A%2F%2Fmeet.jit.si%2Fr&k=x",
         "https://meet.jit.si/r"},
        {"https://urldefense.proofpoint.com/v2/url?u=javascript-3Aalert-281-29&d=x", ""},
    });
    // References are decoded without being read as markup again: `&lt;b&gt;` ends up as the text
    // `<b>`, where a real tag would have been removed. The line break and the non-breaking space
    // each become a space.
    EXPECT_EQ(html_text("a&lt;b&gt;<br/>c&nbsp;d"), "a<b> c d");
    // Plain-text invitations often put addresses in angle brackets. Taking those for tags would
    // lose the link, so neither they nor loose comparison signs make a text HTML.
    EXPECT_FALSE(looks_like_html("Call <https://meet.google.com/x> or 1 < 2 > 0"));
    EXPECT_TRUE(looks_like_html("Agenda<br>Item"));
}

// The calendar's own name, as a check of an address suggests it.
TEST(FeedCalendarName, TheCalendarsOwnPropertyOnly) {
    // `body` may be cut short or empty, and an empty `name` means that none was found.
    struct Case {
        std::string body, name;
    } cases[] = {
        {"BEGIN:VCALENDAR\r\nX-WR-CALNAME:Team\r\nEND:VCALENDAR\r\n", "Team"},
        {"BEGIN:VCALENDAR\nx-wr-calname;VALUE=TEXT:Holidays\\, 2026\\; DE\n", "Holidays, 2026; DE"},
        {"BEGIN:VCALENDAR\r\nX-WR-CALNAME:Fol\r\n ded\r\n", "Folded"},
        {"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nX-WR-CALNAME:Not this\r\n", ""},
        {"BEGIN:VCALENDAR\r\nX-WR-CALNAME\r\n", ""},
        {"BEGIN:VCALENDAR\r\nX-WR-CALNAME:   \r\n", ""},
        {"", ""},
        {"X-WR-CALNAME:\\", "\\"},
    };
    // The property name matches in either case and may carry parameters. A folded line is joined
    // by dropping the line break and one space, so "Fol" and "ded" give "Folded". Escaped commas
    // and semicolons lose their backslash, but a lone backslash at the end stays. A name inside an
    // event does not count, nor does one made of spaces.
    for (const auto& c : cases) EXPECT_EQ(feed_calendar_name(c.body), c.name) << c.body;
}

// Marks are taken off the end one after another, so `abc).` loses the full stop and then the
// parenthesis. A closing parenthesis goes only when the link did not open it, and marks in the
// middle, as in `a=1.2`, are left alone. A link with nothing left after the host is passed over
// and the search goes on to the next one.
TEST(LinkTable, SentenceMarksAfterALinkAreNotPartOfIt) {
    expect_links({
        {"Zoom: https://us02web.zoom.us/j/81234567890?pwd=abcDEF.",
         "https://us02web.zoom.us/j/81234567890?pwd=abcDEF"},
        {"https://meet.google.com/abc-defg-hij, or dial in",
         "https://meet.google.com/abc-defg-hij"},
        {"on https://meet.jit.si/Room; see you", "https://meet.jit.si/Room"},
        {"https://meet.google.com/abc:", "https://meet.google.com/abc"},
        {"https://meet.google.com/abc!?", "https://meet.google.com/abc"},
        {"(call https://meet.google.com/abc-defg-hij)", "https://meet.google.com/abc-defg-hij"},
        {"(https://meet.google.com/abc).", "https://meet.google.com/abc"},
        // A parenthesis the link opened is its own, and so is a mark inside it.
        {"https://acme.webex.com/meet/x_(team)", "https://acme.webex.com/meet/x_(team)"},
        {"https://acme.webex.com/j.php?a=1.2&b=c", "https://acme.webex.com/j.php?a=1.2&b=c"},
        {"https://meet.google.com/abc/", "https://meet.google.com/abc/"},
        // Nothing left after the host once the marks go: no link.
        {"https://meet.google.com/.", ""},
        {"https://meet.google.com/. then https://meet.jit.si/x.", "https://meet.jit.si/x"},
    });
}

TEST(LinkTable, ExtraHostsAddAnOrganisationsOwnService) {
    expect_links({{"https://meet.acme.org/r/1", ""}});
    // The hosts are kept outside the call and apply to the searches that follow. Entries are
    // trimmed and matched without regard to case, and the one with a space in it never matches.
    set_extra_link_hosts({" Meet.Acme.org ", "bad host!", "", ".dot.example"});
    // An extra host covers its subdomains but not its parent domain. It ranks behind the first
    // group, so the Meet link in the last row wins although it stands further right.
    expect_links({
        {"https://meet.acme.org/r/1.", "https://meet.acme.org/r/1"},
        {"https://eu.meet.acme.org/r/2", "https://eu.meet.acme.org/r/2"},
        {"https://acme.org/x", ""},
        {"https://meet.acme.org.evil.example/x", ""},
        {"https://bad host!/x", ""},
        {"https://meet.acme.org/a https://meet.google.com/b", "https://meet.google.com/b"},
    });
    // Each call replaces the whole list. Without this one, later tests in the same process would
    // still accept the extra host.
    set_extra_link_hosts({});
    expect_links({{"https://meet.acme.org/r/1", ""}});
}

}  // namespace
}  // namespace quorvel::calendar_data::test
