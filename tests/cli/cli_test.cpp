// The command line as terminal and status-bar users run it: the real binary, a temporary
// HOME, loopback feeds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "feed_server.h"
#include "support/files.h"
#include "support/process.h"
#include "temp_home.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Drives the verbs calendars, bar and render and compares their exit status, output and stored
// files with exact expectations. Each test makes its own TempHome and passes this environment to
// its runs, so what one run stores in config.json is what the next run of that test reads. The bar
// tests serve a small calendar from a FeedServer and fix the clock with --now, which makes
// countdowns and times predictable. The zone is Berlin, so in these December feeds an event at
// 10:00Z is printed as 11:00.
std::vector<std::string> env_for(const TempHome& home) {
    return {"HOME=" + home.path().string(), "TZ=Europe/Berlin", "XDG_CONFIG_HOME="};
}

TEST(CalendarsVerb, AddListEditAndRefuse) {
    TempHome home;
    auto env = env_for(home);
    auto add = run_quorvel(
        {"calendars", "add",
         "https://calendar.google.com/calendar/ical/jane.doe%40example.com/private-0a1b/basic.ics"},
        env);
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_NE(add.out.find("\ton\tjane doe\tGoogle Calendar \u00b7 private address\t#8FB4FF\t"),
              std::string::npos)
        << add.out;
    ASSERT_EQ(
        run_quorvel(
            {"calendars", "add", "https://cal.example.com/team.ics", "--name", "\u00c9quipe"}, env)
            .status,
        0);
    std::string file = home.read_app_file("config.json");
    EXPECT_NE(file.find("\"source\": \"Google Calendar \\u00b7 private address\""),
              std::string::npos);
    EXPECT_NE(file.find("\"name\": \"\\u00c9quipe\""), std::string::npos);
    EXPECT_NE(file.back(), '\n');
    struct stat st {};
    ASSERT_EQ(::stat((home.app_dir() / "config.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(fs::exists(home.app_dir() / "config.json.bak"));

    auto list = run_quorvel({"calendars"}, env);
    ASSERT_EQ(list.status, 0);
    std::string id = list.out.substr(0, list.out.find('\t'));
    EXPECT_EQ(id.size(), 12u);
    EXPECT_EQ(run_quorvel({"calendars", "disable", id}, env).status, 0);
    EXPECT_NE(run_quorvel({"calendars"}, env).out.find(id + "\toff\t"), std::string::npos);
    EXPECT_EQ(run_quorvel({"calendars", "rename", id, "Jane"}, env).status, 0);
    auto json = run_quorvel({"calendars", "--json"}, env);
    EXPECT_NE(json.out.find("\"name\": \"Jane\""), std::string::npos) << json.out;

    struct Refusal {
        std::vector<std::string> args;
        const char* says;
    } refusals[] = {
        {{"calendars", "add", "ftp://cal.example.com/x.ics"}, "not an iCal address"},
        {{"calendars", "add", "https://cal.example.com/x.ics", "--color", "red"}, "colour"},
        {{"calendars", "remove", "nosuchid0000"}, "no calendar with id nosuchid0000"},
        {{"calendars", "enable", "nosuchid0000"}, "no calendar with id"},
    };
    for (auto& r : refusals) {
        auto res = run_quorvel(r.args, env);
        EXPECT_EQ(res.status, 2) << r.args[1];
        EXPECT_NE(res.err.find(r.says), std::string::npos) << res.err;
    }
    EXPECT_EQ(run_quorvel({"calendars", "remove", id}, env).status, 0);
    EXPECT_EQ(run_quorvel({"calendars"}, env).out.find(id), std::string::npos);
}

// A list written by hand: one entry without an id, and an entry copied with its id. The
// listing shows the ids they were given, and every edit by id then touches one entry only.
TEST(CalendarsVerb, EntriesWrittenWithoutOrWithTheSameIdAreEditedOneByOne) {
    TempHome home;
    auto env = env_for(home);
    home.write_app_file("config.json", R"({"calendars": [
        {"kind": "ics", "name": "No id", "source": "S", "color": "#FFB37A", "url": "https://a/a.ics"},
        {"id": "copied", "kind": "ics", "name": "First", "source": "S", "color": "#FFB37A", "url": "https://a/b.ics"},
        {"id": "copied", "kind": "ics", "name": "Copy", "source": "S", "color": "#FFB37A", "url": "https://a/c.ics"}
    ]})");
    auto ids = [&] {
        std::vector<std::string> out;
        std::string text = run_quorvel({"calendars"}, env).out;
        for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
            out.push_back(text.substr(at, text.find('\t', at) - at));
        return out;
    };
    auto listed = ids();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1], "copied");
    EXPECT_NE(listed[2], "copied");
    EXPECT_EQ(ids(), listed);  // given once, and saved
    for (const auto& [verb, id] : std::vector<std::pair<std::string, std::string>>{
             {"disable", listed[0]}, {"disable", listed[2]}, {"enable", listed[2]}}) {
        auto r = run_quorvel({"calendars", verb, id}, env);
        EXPECT_EQ(r.status, 0) << verb << " " << id << ": " << r.err;
    }
    EXPECT_EQ(run_quorvel({"calendars", "rename", listed[2], "Renamed"}, env).status, 0);
    std::string list = run_quorvel({"calendars"}, env).out;
    EXPECT_NE(list.find(listed[0] + "\toff\tNo id\t"), std::string::npos) << list;
    EXPECT_NE(list.find("copied\ton\tFirst\t"), std::string::npos) << list;
    EXPECT_NE(list.find(listed[2] + "\ton\tRenamed\t"), std::string::npos) << list;
    auto removed = run_quorvel({"calendars", "remove", "copied"}, env);
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(ids(), (std::vector<std::string>{listed[0], listed[2]}));
}

// A full disk: the application folder is a small tmpfs of its own (in a private mount
// namespace), filled up after two calendars were added. The third is refused with the
// reason on the terminal, and the list and its backup stay as they were.
TEST(CalendarsVerb, ASaveOnAFullDiskSaysSoAndChangesNothing) {
    TempHome home;
    auto text_of = [](const fs::path& p) { return support::read_file(p).value_or("?"); };
    if (support::run_program({"unshare", "-rm", "true"}, std::chrono::seconds(10)).exit_code != 0)
        GTEST_SKIP() << "no private mount namespace here";
    fs::create_directories(home.app_dir());
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const std::string script = R"(
        dir=$1; quorvel=$2; out=$3
        mount -t tmpfs -o size=64k,mode=0700 tmpfs "$dir" || exit 77
        "$quorvel" calendars add https://example.com/a.ics >/dev/null || exit 78
        "$quorvel" calendars add https://example.com/b.ics >/dev/null || exit 78
        cp "$dir/config.json" "$out/before.json"; cp "$dir/config.json.bak" "$out/before.bak"
        dd if=/dev/zero of="$dir/filler" bs=1k 2>/dev/null
        "$quorvel" calendars add https://example.com/c.ics >"$out/stdout" 2>"$out/stderr"
        echo $? >"$out/status"
        cp "$dir/config.json" "$out/after.json"; cp "$dir/config.json.bak" "$out/after.bak"
        ls -a "$dir" >"$out/listing")";
    auto r = support::run_program(
        {"/usr/bin/env", "HOME=" + home.path().string(), "XDG_CONFIG_HOME=", "unshare", "-rm", "sh",
         "-c", script, "sh", home.app_dir().string(), QUORVEL_BINARY, out.string()},
        std::chrono::seconds(60));
    if (r.exit_code == 77) GTEST_SKIP() << "tmpfs cannot be mounted here: " << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(text_of(out / "status"), "1\n");
    EXPECT_EQ(text_of(out / "stderr"), "quorvel: " + (home.app_dir() / "config.json").string() +
                                           ": not saved: the disk is full\n");
    EXPECT_EQ(text_of(out / "stdout"), "");
    EXPECT_EQ(text_of(out / "after.json"), text_of(out / "before.json"));
    EXPECT_EQ(text_of(out / "after.bak"), text_of(out / "before.bak"));
    // No temporary file left behind.
    EXPECT_EQ(text_of(out / "listing"),
              ".\n..\nconfig.json\nconfig.json.bak\nconfig.json.lock\nfiller\n");
}

TEST(CalendarsVerb, OlderFormsAreMigratedAndDamagedFilesKept) {
    TempHome home;
    // The older form is a single address under ics_url, here with blanks around it.
    home.write_app_file("config.json", R"({"ics_url": " https://example.com/one.ics "})");
    auto r = run_quorvel({"calendars"}, env_for(home));
    EXPECT_NE(r.out.find("https://example.com/one.ics"), std::string::npos);
    // Listing alone must rewrite the file, since no other verb has run and the old key has to be
    // gone.
    EXPECT_EQ(home.read_app_file("config.json").find("ics_url"), std::string::npos);

    // The array is never closed, so this is not valid JSON.
    home.write_app_file("config.json", "{\"calendars\": [");
    EXPECT_EQ(run_quorvel({"calendars"}, env_for(home)).status, 1);
    // The file must stay byte for byte as it was, so that the user can still repair it by hand.
    // Saving an empty list over it would lose the calendars.
    EXPECT_EQ(home.read_app_file("config.json"), "{\"calendars\": [");
}

// The bar's title for a meeting at several distances from --now.
TEST(BarVerb, OnceGivesTheTitleOfEachPhase) {
    TempHome home;
    FeedServer feed;
    feed.serve("/cal.ics",
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:d1\r\n"
               "DTSTAMP:20261201T000000Z\r\nDTSTART:20261215T100000Z\r\nDTEND:20261215T103000Z\r\n"
               "SUMMARY:Design review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // The meeting starts at 10:00:00Z. At 09:55:01 there are 299 seconds left, shown as 4m 59s
    // with a dot. Two seconds earlier there are 301, shown as 5m with neither dot nor seconds. Ten
    // seconds after the start the countdown gives way to "started". The polybar and waybar rows
    // repeat two of these moments to check the colour and the class.
    struct Case {
        const char* now;
        const char* format;
        std::string line;
    } cases[] = {
        {"2026-12-15T09:55:01Z", "plain", "  \u25cf Design review \u00b7 4m 59s\n"},
        {"2026-12-15T09:54:59Z", "plain", "  Design review \u00b7 5m\n"},
        {"2026-12-15T10:00:10Z", "plain", "  \u25cf Design review \u00b7 started\n"},
        {"2026-12-15T09:55:01Z", "polybar",
         "%{F#FFC24D}  \u25cf Design review \u00b7 4m 59s%{F-}\n"},
        {"2026-12-15T10:00:10Z", "waybar",
         "{\"text\":\"\u25cf Design review \u00b7 started\",\"tooltip\":\"11:00 \u2013 11:30 "
         "\u00b7 Design review \u00b7 Feed 1\","
         "\"class\":\"started\"}\n"},
    };
    for (auto& c : cases) {
        auto r = run_quorvel(
            {"bar", "--once", "--format", c.format, "--feed", feed.url("/cal.ics"), "--now", c.now},
            env_for(home));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.line) << c.now << " " << c.format;
    }
    auto failing =
        run_quorvel({"bar", "--once", "--feed", feed.url("/missing.ics")}, env_for(home));
    // With no meeting to show, a feed that cannot be fetched leaves just the warning sign, still
    // as one complete line.
    EXPECT_EQ(failing.out, " \u26a0\n");
}

// A feed's title can neither drive the terminal, split the bar's line, form a polybar action
// (which runs a command on a click) nor break waybar's markup.
TEST(BarVerb, TitlesFromTheFeedAreInert) {
    TempHome home;
    FeedServer feed;
    // The title holds a polybar action, two markup characters, a raw escape byte that would begin
    // a clear-screen sequence, and the calendar format's escaped newline. In the expected lines
    // the escape byte and the newline have each become a space, so "[2J" remains as harmless text.
    feed.serve("/cal.ics",
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:d1\r\n"
               "DTSTART:20261215T100000Z\r\nDTEND:20261215T103000Z\r\n"
               "SUMMARY:%{A1:x:}&<\x1b[2J\\nX\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // Each format has its own danger. Polybar gets a zero-width space between % and the brace, so
    // that no action tag forms. Waybar and genmon get & and < as entities. The plain and i3blocks
    // rows keep those characters as they are.
    struct Case {
        const char* format;
        std::string line;
    } cases[] = {
        {"plain", "  %{A1:x:}&< [2J X \u00b7 1h 00m\n"},
        {"polybar", "  %\u200b{A1:x:}&< [2J X \u00b7 1h 00m\n"},
        {"waybar",
         "{\"text\":\"%{A1:x:}&amp;&lt; [2J X \u00b7 1h 00m\",\"tooltip\":\"11:00 \u2013 11:30 "
         "\u00b7 %{A1:x:}&amp;&lt; [2J X \u00b7 Feed 1\",\"class\":\"normal\"}\n"},
        {"genmon",
         "<txt>%{A1:x:}&amp;&lt; [2J X \u00b7 1h 00m</txt><tool>11:00 \u2013 11:30 \u00b7 "
         "%{A1:x:}&amp;&lt; [2J X \u00b7 Feed 1</tool><txtclick>quorvel toggle</txtclick>\n"},
        {"i3blocks",
         "{\"full_text\":\"%{A1:x:}&< [2J X \u00b7 1h 00m\",\"short_text\":\"1h 00m\"}\n"},
    };
    for (auto& c : cases) {
        auto r = run_quorvel({"bar", "--once", "--format", c.format, "--feed", feed.url("/cal.ics"),
                              "--now", "2026-12-15T09:00:00Z"},
                             env_for(home));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.line) << c.format;
    }
    auto events = run_quorvel(
        {"events", "--feed", feed.url("/cal.ics"), "--now", "2026-12-15T09:00:00Z"}, env_for(home));
    // The events verb prints to a terminal as well, so the control characters must be replaced
    // here too, while the markup characters stay.
    EXPECT_EQ(events.out, "Today\n  11:00 \u2013 11:30  %{A1:x:}&< [2J X  [Feed 1]  upcoming\n");
}

// U+2028 and U+2029 in a title lay a panel's text out in several lines; like other line
// breaks they become blanks, in every format and in the terminal.
TEST(BarVerb, LineAndParagraphSeparatorsInTitlesAreBlanks) {
    TempHome home;
    FeedServer feed;
    feed.serve("/cal.ics",
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:d1\r\n"
               "DTSTART:20261215T100000Z\r\nDTEND:20261215T103000Z\r\n"
               "SUMMARY:One\u2028two\u2029three\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    struct Case {
        const char* format;
        std::string line;
    } cases[] = {
        {"plain", "  One two three \u00b7 1h 00m\n"},
        {"waybar",
         "{\"text\":\"One two three \u00b7 1h 00m\",\"tooltip\":\"11:00 \u2013 11:30 \u00b7 One "
         "two "
         "three \u00b7 Feed 1\",\"class\":\"normal\"}\n"},
        {"genmon",
         "<txt>One two three \u00b7 1h 00m</txt><tool>11:00 \u2013 11:30 \u00b7 One two three "
         "\u00b7 Feed 1</tool><txtclick>quorvel toggle</txtclick>\n"},
    };
    for (auto& c : cases) {
        auto r = run_quorvel({"bar", "--once", "--format", c.format, "--feed", feed.url("/cal.ics"),
                              "--now", "2026-12-15T09:00:00Z"},
                             env_for(home));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.line) << c.format;
    }
    auto events = run_quorvel(
        {"events", "--feed", feed.url("/cal.ics"), "--now", "2026-12-15T09:00:00Z"}, env_for(home));
    EXPECT_EQ(events.out, "Today\n  11:00 \u2013 11:30  One two three  [Feed 1]  upcoming\n");
}

// The popover draws a title as the terminal shows it: a directional override from the feed
// would draw "evil" as "live", and control characters as boxes. The picture of the raw title
// is the picture of its cleaned text.
TEST(RenderVerb, TitlesAreDrawnWithoutControlsOrOverrides) {
    TempHome home;
    FeedServer feed;
    auto serve = [&](const std::string& path, const std::string& summary) {
        feed.serve(path,
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:d1\r\n"
                   "DTSTART:20261215T100000Z\r\nDTEND:20261215T103000Z\r\nSUMMARY:" +
                       summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    };
    serve("/raw.ics", "Abc \u202Eevil\\nx\u2028y\u2066z");
    serve("/clean.ics", "Abc evil x yz");
    serve("/reversed.ics", "Abc live x yz");
    auto render = [&](const std::string& path) {
        std::string out = (home.path() / (path.substr(1) + ".png")).string();
        auto r = run_quorvel(
            {"render", "--feed", feed.url(path), "--now", "2026-12-15T09:00:00Z", "--out", out},
            env_for(home));
        EXPECT_EQ(r.status, 0) << r.err;
        return support::read_file(out).value_or("");
    };
    std::string raw = render("/raw.ics"), clean = render("/clean.ics");
    ASSERT_FALSE(clean.empty());
    EXPECT_TRUE(raw == clean) << "the raw title is drawn otherwise than its cleaned text";
    EXPECT_FALSE(render("/reversed.ics") == clean);  // the picture does show the title
}

// The panel formats against a day of four meetings: one over, one near (with a title that is
// markup and a meeting link), one later today, one tomorrow. Tooltips list what is left of
// today; genmon and waybar escape their Pango markup, i3blocks and json carry the text as is.
TEST(BarVerb, PanelFormatsGiveTheirExactLines) {
    TempHome home;
    FeedServer feed;
    // The extra text goes in just before END:VEVENT and must bring its own line ending, or it
    // would run into that line.
    auto vevent = [](const char* uid, const char* start, const char* end, const char* summary,
                     const char* extra = "") {
        return std::string("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTART:" + start +
               "\r\nDTEND:" + end + "\r\nSUMMARY:" + summary + "\r\n" + extra + "END:VEVENT\r\n";
    };
    // Early ends at 07:30Z, before the first --now of the table, so it must not appear in any
    // tooltip. Tomorrow is on the next day and must stay out of the tooltips for the 15th.
    feed.serve("/cal.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n" +
                               vevent("d0", "20261215T070000Z", "20261215T073000Z", "Early") +
                               vevent("d1", "20261215T100000Z", "20261215T103000Z", "Q&A <x>",
                                      "URL:https://meet.google.com/abc-defg-hij\r\n") +
                               vevent("d2", "20261215T130000Z", "20261215T140000Z", "Retro") +
                               vevent("d3", "20261216T090000Z", "20261216T093000Z", "Tomorrow") +
                               "END:VCALENDAR\r\n");
    // The tooltip has one line for each meeting, already escaped for Pango. The waybar row swaps
    // the line break for a backslash and an n, because a JSON string cannot hold a raw newline.
    const std::string day =
        "11:00 \u2013 11:30 \u00b7 Q&amp;A &lt;x&gt; \u00b7 Feed 1\n14:00 \u2013 15:00 \u00b7 "
        "Retro \u00b7 Feed 1";
    // This is the common tail of the two json rows that have a meeting. Its times are in UTC,
    // unlike the local times of the tooltips, so a script need not know the zone.
    const std::string q =
        "\"start\":\"2026-12-15T10:00:00+00:00\",\"end\":\"2026-12-15T10:30:00+00:00\","
        "\"calendar\":\"Feed 1\",\"link\":\"https://meet.google.com/abc-defg-hij\","
        "\"error\":null}\n";
    // The rows cover a meeting an hour away, one about to start, one just started, and an evening
    // with nothing left. In json the seconds count down to the start and go negative after it: 299
    // goes with 4m 59s, and -10 means that it began ten seconds ago. With no meeting the same keys
    // remain and hold null, so a reader can rely on them.
    struct Case {
        const char* now;
        const char* format;
        std::string out;
    } cases[] = {
        {"2026-12-15T09:55:01Z", "genmon",
         "<txt><span foreground=\"#FFC24D\">\u25cf Q&amp;A &lt;x&gt; \u00b7 4m 59s</span>"
         "</txt><tool>" +
             std::string(day) + "</tool><txtclick>quorvel toggle</txtclick>\n"},
        {"2026-12-15T09:00:00Z", "genmon",
         "<txt>Q&amp;A &lt;x&gt; \u00b7 1h 00m</txt><tool>" + day +
             "</tool><txtclick>quorvel toggle</txtclick>\n"},
        {"2026-12-16T20:00:00Z", "genmon",
         "<txt></txt><tool>No more meetings today</tool><txtclick>quorvel toggle</txtclick>\n"},
        {"2026-12-15T09:55:01Z", "i3blocks",
         "{\"full_text\":\"\u25cf Q&A <x> \u00b7 4m 59s\",\"short_text\":\"\u25cf 4m "
         "59s\",\"color\":\"#FFC24D\"}\n"},
        {"2026-12-15T10:00:10Z", "i3blocks",
         "{\"full_text\":\"\u25cf Q&A <x> \u00b7 started\",\"short_text\":\"\u25cf "
         "started\",\"color\":\"#7FE0A8\"}\n"},
        {"2026-12-15T09:00:00Z", "i3blocks",
         "{\"full_text\":\"Q&A <x> \u00b7 1h 00m\",\"short_text\":\"1h 00m\"}\n"},
        {"2026-12-15T09:55:01Z", "json",
         "{\"text\":\"\u25cf Q&A <x> \u00b7 4m 59s\",\"phase\":\"imminent\","
         "\"seconds\":299,\"title\":\"Q&A <x>\"," +
             q},
        {"2026-12-15T10:00:10Z", "json",
         "{\"text\":\"\u25cf Q&A <x> \u00b7 started\",\"phase\":\"started\","
         "\"seconds\":-10,\"title\":\"Q&A <x>\"," +
             q},
        {"2026-12-16T20:00:00Z", "json",
         "{\"text\":\"\",\"phase\":\"normal\",\"seconds\":null,\"title\":null,\"start\":null,"
         "\"end\":null,\"calendar\":null,\"link\":null,\"error\":null}\n"},
        // The meeting in progress stays in the tooltip; the one over has left it.
        {"2026-12-15T10:00:10Z", "waybar",
         "{\"text\":\"\u25cf Q&amp;A &lt;x&gt; \u00b7 started\",\"tooltip\":\"" +
             std::string(day).replace(day.find('\n'), 1, "\\n") + "\",\"class\":\"started\"}\n"},
    };
    for (auto& c : cases) {
        auto r = run_quorvel(
            {"bar", "--once", "--format", c.format, "--feed", feed.url("/cal.ics"), "--now", c.now},
            env_for(home));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.now << " " << c.format;
    }
    // A failed refresh with nothing to show: the failure is the tooltip, or json's error.
    auto json = run_quorvel(
        {"bar", "--once", "--format", "json", "--feed", feed.url("/missing.ics")}, env_for(home));
    // rfind with position 0 only matches at the beginning, so this is a test for a prefix.
    EXPECT_EQ(json.out.rfind("{\"text\":\"\u26a0\",\"phase\":\"error\",\"seconds\":null,", 0), 0u)
        << json.out;
    // The message begins with the feed's name, which tells a user with several calendars which of
    // them failed. The text after HTTP is left open.
    EXPECT_NE(json.out.find("\"error\":\"Feed 1: HTTP"), std::string::npos) << json.out;
    auto genmon = run_quorvel(
        {"bar", "--once", "--format", "genmon", "--feed", feed.url("/missing.ics")}, env_for(home));
    EXPECT_EQ(genmon.out.rfind("<txt>\u26a0</txt><tool>Feed 1: HTTP", 0), 0u) << genmon.out;
}

// Before any calendar is added, the bar says once on standard error what to do, and keeps
// its line on standard output for the panel; the panels' tooltips say it too. A list that
// cannot be read, and calendars given by --feed, are no new user's empty list.
TEST(BarVerb, WithNoCalendarTellsTheFirstStepOnce) {
    const std::string hint =
        "No calendars yet: add one with `quorvel calendars add URL` (see `quorvel calendars "
        "--help`)";
    TempHome home;
    auto plain = run_quorvel({"bar", "--once"}, env_for(home));
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "\n");
    EXPECT_EQ(plain.err, hint + "\n");
    auto waybar = run_quorvel({"bar", "--once", "--format", "waybar"}, env_for(home));
    EXPECT_EQ(waybar.out, "{\"text\":\"\",\"tooltip\":\"" + hint + "\",\"class\":\"normal\"}\n");
    auto genmon = run_quorvel({"bar", "--once", "--format", "genmon"}, env_for(home));
    EXPECT_EQ(genmon.out,
              "<txt></txt><tool>" + hint + "</tool><txtclick>quorvel toggle</txtclick>\n");

    // A running bar: once, however long it runs.
    std::vector<std::string> argv = {"/usr/bin/timeout", "3", "/usr/bin/env"};
    for (auto& e : env_for(home)) argv.push_back(e);
    argv.insert(argv.end(), {QUORVEL_BINARY, "bar"});
    auto running = support::run_program(argv, std::chrono::seconds(20));
    EXPECT_EQ(running.out, "\n");
    EXPECT_EQ(running.err, hint + "\n");

    FeedServer feed;
    feed.serve("/empty.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
    auto fed = run_quorvel(
        {"bar", "--once", "--format", "waybar", "--feed", feed.url("/empty.ics")}, env_for(home));
    EXPECT_EQ(fed.err, "");
    EXPECT_NE(fed.out.find("No more meetings today"), std::string::npos) << fed.out;
    home.write_app_file("config.json", "not JSON");
    auto damaged = run_quorvel({"bar", "--once"}, env_for(home));
    EXPECT_EQ(damaged.err.find("No calendars yet"), std::string::npos) << damaged.err;
    EXPECT_EQ(damaged.out, " \u26a0\n");
}

// Running on, the bar prints a new line each second while the countdown shows seconds.
TEST(BarVerb, PrintsEverySecondNearAStart) {
    TempHome home;
    FeedServer feed;
    feed.serve("/cal.ics",
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:d1\r\n"
               "DTSTAMP:20261201T000000Z\r\nDTSTART:20261215T100000Z\r\nDTEND:20261215T103000Z\r\n"
               "SUMMARY:Standup\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // Long enough for the lines checked below on a loaded machine under a sanitizer; the bar
    // runs until the time-out ends it.
    std::vector<std::string> argv = {"/usr/bin/timeout", "8", "/usr/bin/env"};
    // The order matters: timeout takes its seconds and then a command, and env takes its
    // assignments before the program it runs.
    for (auto& e : env_for(home)) argv.push_back(e);
    for (std::string a :
         {std::string(QUORVEL_BINARY), std::string("bar"), std::string("--feed"),
          feed.url("/cal.ics"), std::string("--now"), std::string("2026-12-15T09:58:00Z")})
        argv.push_back(a);
    // This limit is longer than the eight seconds of the inner time-out, so the bar is normally
    // ended by timeout and its output can still be read.
    auto r = support::run_program(argv, std::chrono::seconds(20));
    std::vector<std::string> lines;
    // Only text that ends in a newline counts as a line, so a last line cut off by the time-out is
    // dropped.
    for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r.out.substr(at, nl - at));
    // This must come before lines[0] and lines[1] are read, since a shorter list would make those
    // reads invalid.
    ASSERT_GE(lines.size(), 3u) << r.out;
    // The clock starts 120 seconds before the meeting and runs on from there, and the first title
    // expected already reads 119 seconds.
    EXPECT_EQ(lines[0], "  \u25cf Standup \u00b7 1m 59s");
    // A line is due only when the title changes, so two equal lines in a row would be a needless
    // redraw.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i], lines[i - 1]);
    EXPECT_EQ(lines[1], "  \u25cf Standup \u00b7 1m 58s");

    // json: one object a change, its seconds in step with the title.
    argv.insert(argv.end() - 4, {"--format", "json"});
    // Index 1 is still the duration for timeout, because the new options went in after the verb,
    // near the end of the list. Less time is enough here, as only the first two objects are
    // checked.
    argv[1] = "6";
    auto json = support::run_program(argv, std::chrono::seconds(20));
    auto first = json.out.substr(0, json.out.find('\n'));
    EXPECT_EQ(
        first.rfind(
            "{\"text\":\"\u25cf Standup \u00b7 1m 59s\",\"phase\":\"imminent\",\"seconds\":119,",
            0),
        0u)
        << json.out;
    // The leading newline in the pattern makes sure that the object starts a line of its own.
    EXPECT_NE(
        json.out.find(
            "\n{\"text\":\"\u25cf Standup \u00b7 1m 58s\",\"phase\":\"imminent\",\"seconds\":118,"),
        std::string::npos)
        << json.out;
}

// A bar whose reader has gone ends, however long its title stays the same: here a title that
// next changes in a minute, read by `head -n 1`. Kept running it would outlive the time-out.
TEST(BarVerb, EndsWhenItsReaderHasGone) {
    TempHome home;
    FeedServer feed;
    feed.serve("/cal.ics",
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:d1\r\n"
               "DTSTART:20261215T120000Z\r\nDTEND:20261215T123000Z\r\nSUMMARY:Standup\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n");
    std::string command = "timeout 40 env";
    for (auto& e : env_for(home)) command += " '" + e + "'";
    command += std::string(" '") + QUORVEL_BINARY + "' bar --feed '" + feed.url("/cal.ics") +
               "' --now 2026-12-15T09:58:00Z";
    for (const char* format : {"plain", "waybar"}) {
        SCOPED_TRACE(format);
        auto r = support::run_program(
            {"/bin/bash", "-c",
             command + " --format " + format + " | head -n 1; echo \"bar=${PIPESTATUS[0]}\""},
            std::chrono::seconds(60));
        std::string out = r.out;
        ASSERT_NE(out.find('\n'), std::string::npos) << out << r.err;
        EXPECT_NE(out.substr(0, out.find('\n')).find("Standup"), std::string::npos) << out;
        // 1: the bar ended by itself (124 would be the time-out's doing).
        EXPECT_NE(out.find("bar=1\n"), std::string::npos) << out << r.err;
    }
}

TEST(RenderVerb, DemoWritesThePopover) {
    TempHome home;
    fs::path out = home.path() / "menu.png";
    auto r = run_quorvel({"render", "--demo", "--scale", "2", "--now", "2026-12-15T11:10:00+01:00",
                          "--out", out.string()},
                         env_for(home));
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the path and the width are fixed. The height is left open, as it depends on the
    // content.
    EXPECT_EQ(r.out.rfind(out.string() + ": 420 x ", 0), 0u) << r.out;
    ASSERT_TRUE(fs::exists(out));
    // The lower limit catches an image file that was created but is empty or nearly so.
    EXPECT_GT(fs::file_size(out), 10000u);
    auto bad = run_quorvel({"render", "--view", "nope"}, env_for(home));
    EXPECT_NE(bad.status, 0);
    // The message must name the option at fault, so that the user can tell which argument was
    // refused.
    EXPECT_NE(bad.err.find("--view"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace quorvel::testing
