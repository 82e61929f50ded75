// What people read on a terminal or a bar: passwords of addresses hidden, no text that can
// reorder a line, and one line of help with status 2 for a mistake in the command.
#include <gtest/gtest.h>

#include "feed_server.h"
#include "temp_home.h"

namespace quorvel::testing {
namespace {

// Berlin time is fixed because the expected output holds local times: in December 10:00Z prints as
// 11:00, whatever zone the machine is in.
std::vector<std::string> env_for(const TempHome& home) {
    return {"HOME=" + home.path().string(), "TZ=Europe/Berlin", "XDG_CONFIG_HOME="};
}

// Three bullets stand for the password whatever its length (the six characters of S3cret here);
// the user name stays readable.
const std::string HIDDEN = "alice:\u2022\u2022\u2022@";

TEST(Shown, PasswordsOfAddressesAreHiddenExceptInTheStoredJson) {
    TempHome home;
    auto env = env_for(home);
    FeedServer feed;
    std::string url = feed.url("/cal.ics");
    // The credentials go right after the scheme, before the host, so the feed's address still
    // leads to the local server.
    url.insert(url.find("://") + 3, "alice:S3cret@");
    std::string shown = url;
    // 13 is the length of "alice:S3cret@": 5 + 1 + 6 + 1.
    shown.replace(shown.find("alice:S3cret@"), 13, HIDDEN);

    auto add = run_quorvel({"calendars", "add", url}, env);
    ASSERT_EQ(add.status, 0) << add.err;
    // The tab before and the newline after pin the masked address as the whole last field of the
    // line.
    EXPECT_NE(add.out.find("\t" + shown + "\n"), std::string::npos) << add.out;
    auto list = run_quorvel({"calendars"}, env);
    EXPECT_NE(list.out.find("\t" + shown + "\n"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("S3cret"), std::string::npos);
    EXPECT_NE(run_quorvel({"calendars", "--json"}, env).out.find("\"url\": \"" + url + "\""),
              std::string::npos);
    // The refusal quotes the address back, so an error message has to mask the password as well.
    auto refused = run_quorvel({"calendars", "add", "ftp://alice:S3cret@x/a.ics"}, env);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("ftp://" + HIDDEN + "x/a.ics"), std::string::npos) << refused.err;

    // A calendar that fails: its message, on the terminal and in the bar's tooltip.
    feed.serve("/cal.ics", "gone", 404);
    auto events = run_quorvel({"events", "--feed", url}, env);
    EXPECT_EQ(events.status, 1);
    EXPECT_EQ(events.err.find("S3cret"), std::string::npos) << events.err;
    // No --feed here: the bar reads the calendar stored by the add above, which now answers 404.
    auto bar = run_quorvel({"bar", "--once", "--format", "waybar"}, env);
    EXPECT_EQ(bar.out.find("S3cret"), std::string::npos) << bar.out;
}

TEST(Shown, DirectionalAndZeroWidthCharactersLeaveEventsAndBarLines) {
    TempHome home;
    FeedServer feed;
    // Between % and {F} sits a zero-width space; dropping it joins them into %{F}, which polybar
    // reads as a formatting tag.
    feed.serve("/cal.ics",
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:d1\r\n"
               "DTSTART:20261215T100000Z\r\nDTEND:20261215T103000Z\r\n"
               // 21 characters: the title's cut to 22 leaves it whole.
               "SUMMARY:Pay \u202Egnp.exe\u202C\u2066%\u200B{F}\u2069\uFEFF\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n");
    // Now is one hour before the 10:00Z start, hence "1h 00m" in the bar lines.
    std::vector<std::string> at = {"--feed", feed.url("/cal.ics"), "--now", "2026-12-15T09:00:00Z"};
    struct Case {
        std::vector<std::string> verb;
        std::string out;
    } cases[] = {
        {{"events"}, "Today\n  11:00 \u2013 11:30  Pay gnp.exe%{F}  [Feed 1]  upcoming\n"},
        {{"bar", "--once"}, "  Pay gnp.exe%{F} \u00b7 1h 00m\n"},
        // The polybar guard is the one zero-width space left.
        {{"bar", "--once", "--format", "polybar"}, "  Pay gnp.exe%\u200b{F} \u00b7 1h 00m\n"},
    };
    for (auto& c : cases) {
        c.verb.insert(c.verb.end(), at.begin(), at.end());
        auto r = run_quorvel(c.verb, env_for(home));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.verb[0];
    }
}

// Names in config.json are written by hand or come from a Google calendar's summary.
TEST(Shown, StoredNamesLeaveTheCalendarsListingAsOneCleanLine) {
    TempHome home;
    home.write_app_file(
        "config.json",
        R"({"calendars": [{"id": "a1", "kind": "ics", "name": "Team\u2028\u001b[2J\u202Ex",)"
        R"( "source": "S\u2029s", "color": "#8FB4FF", "enabled": true, "url": "https://a/b.ics"}]})");
    auto r = run_quorvel({"calendars"}, env_for(home));
    EXPECT_EQ(r.status, 0) << r.err;
    // The line separator and the escape character each become a space, giving two before "[2J",
    // while the direction override vanishes without one.
    EXPECT_EQ(r.out, "a1\ton\tTeam  [2Jx\tS s\t#8FB4FF\thttps://a/b.ics\n");
}

TEST(Shown, MistakesInTheCommandExitTwoWithOneLineOfHelp) {
    TempHome home;
    // The help named in `says` is that of the deepest verb recognised, so an unknown verb falls
    // back to the program's own.
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--bogus"}, "(see quorvel --help)"},
        {{"calendars", "add"}, "(see quorvel calendars add --help)"},
        {{"calendars", "remove", "a", "b"}, "(see quorvel calendars remove --help)"},
        {{"bar", "--format", "nope"}, "(see quorvel bar --help)"},
        {{"nosuchverb"}, "(see quorvel --help)"},
    };
    for (const auto& c : cases) {
        auto r = run_quorvel(c.args, env_for(home));
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.out, "");
        // Searching backwards from position 0 can match only there, so this tests the prefix.
        EXPECT_EQ(r.err.rfind("quorvel: ", 0), 0u) << r.err;
        // The first newline is the last character, so there is exactly one line. Empty output
        // would pass here, npos equalling the wrapped size() - 1, but fails the prefix check
        // above.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find(c.says + "\n"), std::string::npos) << r.err;
    }
    // Help that was asked for is no mistake: it goes to standard output with status 0.
    auto help = run_quorvel({"calendars", "--help"}, env_for(home));
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("add"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::testing
