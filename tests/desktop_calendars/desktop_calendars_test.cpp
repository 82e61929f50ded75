// The desktop's calendars through the real binary and the real Evolution Data Server, on a
// session bus of their own: its services are started by the bus, in a temporary home, and a
// calendar and its meetings are made through its own API (eds_calendar.py), as a desktop's
// calendar app makes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "feed_server.h"
#include "support/files.h"
#include "support/process.h"
#include "temp_home.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::ordered_json;

const char* INNER_FLAG = "QUORVEL_DESKTOP_CALENDARS_SCENARIO";
const char* SCENARIO = "DesktopCalendars.Scenario";
const char* NOW = "2027-01-04T08:00:00+01:00";

std::string eds_calendar(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", QUORVEL_EDS_HELPER};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = support::run_program(argv, std::chrono::seconds(60));
    EXPECT_EQ(r.exit_code, 0) << args.front() << ": " << r.err;
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

fs::path app_dir() {
    return fs::path(std::getenv("XDG_CONFIG_HOME")) / "Quorvel";
}

void write_calendars(const ordered_json& calendars) {
    fs::create_directories(app_dir());
    std::ofstream(app_dir() / "config.json") << ordered_json{{"calendars", calendars}}.dump(2);
}

ordered_json entry(const std::string& kind, const std::string& key, const std::string& value) {
    return ordered_json{
        {"id", "c0ffee000001"}, {"kind", kind},    {"name", "Work"}, {"source", "Personal"},
        {"color", "#3366CC"},   {"enabled", true}, {key, value}};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// `quorvel bar`, running, its output gathered in a file.
class RunningBar {
  public:
    explicit RunningBar(const fs::path& log) : m_log(log) {
        std::vector<std::string> argv = {"timeout", "-k",       "5",    "120",   QUORVEL_BINARY,
                                         "bar",     "--format", "json", "--now", NOW};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out, 1);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(out);
    }
    ~RunningBar() {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    std::string output() const { return support::read_file(m_log).value_or(""); }
    // Whether a line holding `text` came within `limit`.
    bool prints(const std::string& text, std::chrono::milliseconds limit) const {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return output().find(text) != std::string::npos;
    }

  private:
    fs::path m_log;
    pid_t m_pid = -1;
};

// The height `quorvel render --view add` reports.
double add_view_height(const fs::path& png) {
    auto r = run_quorvel({"render", "--view", "add", "--now", NOW, "--out", png.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    auto x = r.out.find(" x ");
    return x == std::string::npos ? 0 : std::stod(r.out.substr(x + 3));
}

void run_scenario() {
    const std::string uid = eds_calendar({"create", "Work", "#3366cc", "me@example.com"});
    ASSERT_FALSE(uid.empty());
    eds_calendar({"import", uid, test_data("desktop/day.ics")});

    // Listed, with its account and colour, not added yet.
    auto listed = run_quorvel({"calendars", "desktop", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    ordered_json calendars = ordered_json::parse(listed.out);
    ordered_json work;
    for (const auto& c : calendars)
        if (c["uid"] == uid) work = c;
    EXPECT_EQ(work, (ordered_json{{"uid", uid},
                                  {"name", "Work"},
                                  {"account", "Personal"},
                                  {"color", "#3366CC"},
                                  {"added", false}}));
    auto plain = run_quorvel({"calendars", "desktop"});
    EXPECT_NE(plain.out.find(uid + "\tWork\tPersonal\t#3366CC\tnot added\n"), std::string::npos)
        << plain.out;

    // Added by its UID, with its own name and colour, once however often it is asked.
    auto unknown = run_quorvel({"calendars", "add-desktop", "no-such-uid"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "quorvel: no calendar on this computer with UID no-such-uid\n");
    for (int i = 0; i < 2; ++i) {
        auto added = run_quorvel({"calendars", "add-desktop", uid});
        EXPECT_EQ(added.status, 0) << added.err;
        EXPECT_NE(added.out.find("\ton\tWork\tPersonal\t#3366CC\t" + uid + "\n"), std::string::npos)
            << added.out;
    }
    auto mine = run_quorvel(
        {"calendars", "add-desktop", "system-calendar", "--name", "Mine", "--color", "#FF9BB0"});
    EXPECT_EQ(mine.status, 0) << mine.err;
    ordered_json stored = ordered_json::parse(run_quorvel({"calendars", "--json"}).out);
    ASSERT_EQ(stored.size(), 2u) << stored.dump();
    std::vector<std::string> keys;
    for (auto it = stored[0].begin(); it != stored[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "name", "source", "color", "enabled",
                                              "source_uid"}));
    EXPECT_EQ(stored[0]["kind"], "desktop");
    EXPECT_EQ(stored[0]["source_uid"], uid);
    EXPECT_EQ(stored[1]["name"], "Mine");
    EXPECT_EQ(stored[1]["color"], "#FF9BB0");
    EXPECT_EQ(ordered_json::parse(run_quorvel({"calendars", "desktop", "--json"}).out)
                  .at(0)
                  .value("added", false),
              true)
        << "the personal calendar, listed first, is added now";

    // The meetings are exactly those of the same VCALENDAR read as a feed of the same user.
    write_calendars(ordered_json::array({entry("desktop", "source_uid", uid)}));
    auto from_desktop = run_quorvel({"events", "--json", "--now", NOW});
    ASSERT_EQ(from_desktop.status, 0) << from_desktop.err;
    FeedServer feeds;
    const std::string path =
        "/calendar.google.com/calendar/ical/me%40example.com/private-1/basic.ics";
    feeds.serve_fixture(path, "desktop/day.ics");
    write_calendars(ordered_json::array({entry("ics", "url", feeds.url(path))}));
    auto from_feed = run_quorvel({"events", "--json", "--now", NOW});
    ASSERT_EQ(from_feed.status, 0) << from_feed.err;
    EXPECT_EQ(from_desktop.out, from_feed.out);
    // The series' override and its own occurrence, the zoned meeting and a plain one; the
    // exception, the declined and the cancelled meetings stay out.
    auto events = lines_of(from_desktop.out);
    ASSERT_EQ(events.size(), 4u) << from_desktop.out;
    EXPECT_NE(events[0].find("\"summary\":\"Standup\""), std::string::npos);
    EXPECT_NE(events[1].find("\"summary\":\"Team sync (moved)\""), std::string::npos);
    EXPECT_NE(events[2].find("\"start\":\"2027-01-04T09:00:00-05:00\""), std::string::npos);
    EXPECT_NE(events[3].find("\"summary\":\"Planning\""), std::string::npos);
    for (const char* left_out : {"Budget review", "Lunch and learn", "2027-01-05T10:00"})
        EXPECT_EQ(from_desktop.out.find(left_out), std::string::npos) << left_out;

    // The add view lists the desktop's calendars: one row fewer once one is gone.
    write_calendars(ordered_json::array({entry("desktop", "source_uid", uid)}));
    fs::path scratch = fs::path(std::getenv("HOME")) / "renders";
    fs::create_directories(scratch);
    double with_work = add_view_height(scratch / "add.png");

    // A running bar hears of a change as it is made.
    RunningBar bar(scratch / "bar.log");
    ASSERT_TRUE(bar.prints("\"title\":\"Standup\"", 20s)) << bar.output();
    eds_calendar({"retitle", uid, "standup@quorvel.test", "Standup in the big room"});
    EXPECT_TRUE(bar.prints("\"title\":\"Standup in the big room\"", 2s)) << bar.output();
    // And so it does of the next, once its watch has long stood.
    std::this_thread::sleep_for(1s);
    eds_calendar({"retitle", uid, "standup@quorvel.test", "Standup, room 2"});
    EXPECT_TRUE(bar.prints("\"title\":\"Standup, room 2\"", 2s)) << bar.output();

    // Removed from the desktop: the entry says so, and reads nothing.
    eds_calendar({"remove", uid});
    EXPECT_TRUE(bar.prints("\"title\":null", 2s)) << bar.output();
    auto after = run_quorvel({"calendars"});
    EXPECT_NE(after.out.find("\ton\tWork\tRemoved from this computer\t#3366CC\t" + uid + "\n"),
              std::string::npos)
        << after.out;
    auto nothing = run_quorvel({"events", "--json", "--now", NOW});
    EXPECT_EQ(nothing.status, 0) << nothing.err;
    EXPECT_EQ(nothing.out, "");
    EXPECT_EQ(add_view_height(scratch / "add-after.png"), with_work - 30);
}

TEST(DesktopCalendars, Scenario) {
    if (!std::getenv(INNER_FLAG))
        GTEST_SKIP() << "runs on a session bus of its own (DesktopCalendars.OnTheirOwnBus)";
    run_scenario();
}

bool python_has_the_api() {
    auto r = support::run_program(
        {"/usr/bin/python3", "-c",
         "import gi; gi.require_version('ECal', '2.0'); gi.require_version('EDataServer', "
         "'1.2'); from gi.repository import ECal, EDataServer"},
        std::chrono::seconds(30));
    return r.exit_code == 0;
}

TEST(DesktopCalendars, OnTheirOwnBus) {
    for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/libexec/evolution-source-registry",
                             "/usr/libexec/evolution-calendar-factory", "/usr/bin/python3"})
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is missing (scripts/bootstrap test)";
    if (!python_has_the_api()) GTEST_SKIP() << "python3-gi with gir1.2-ecal-2.0 is missing";
    fs::path binary = fs::path(QUORVEL_BINARY).parent_path();
    if (!fs::exists(binary / "quorvel-eds.so")) GTEST_SKIP() << "this build has no quorvel-eds.so";

    // The bus starts the services with its own environment: the temporary home is theirs too.
    TempHome home;
    std::string h = home.path().string();
    fs::path self = fs::read_symlink("/proc/self/exe");
    auto r = support::run_program(
        {"timeout", "-k", "5", "200", "env", std::string(INNER_FLAG) + "=1", "HOME=" + h,
         "XDG_CONFIG_HOME=" + h + "/.config", "XDG_DATA_HOME=" + h + "/.local/share",
         "XDG_CACHE_HOME=" + h + "/.cache", "dbus-run-session", "--", self.string(),
         std::string("--gtest_filter=") + SCENARIO},
        std::chrono::seconds(210));
    std::cout << r.out << r.err << std::endl;
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << "the scenario did not run";
}

// Without the service (here: no session bus at all) the desktop says why, a desktop entry
// fails with that reason, and the other calendars are read as before.
TEST(DesktopCalendars, WithoutTheServiceEachSaysWhy) {
    TempHome home;
    const std::vector<std::string> no_bus = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    auto listing = run_quorvel({"calendars", "desktop"}, no_bus);
    EXPECT_EQ(listing.status, 1);
    EXPECT_EQ(listing.err,
              "No calendars on this computer (Evolution Data Server is not running)\n");
    EXPECT_EQ(listing.out, "");

    home.write_app_file(
        "config.json",
        ordered_json{{"calendars", ordered_json::array({entry("desktop", "source_uid", "gone")})}}
            .dump(2));
    auto events = run_quorvel({"events", "--now", NOW}, no_bus);
    EXPECT_EQ(events.status, 1);
    EXPECT_NE(events.err.find("Work: Evolution Data Server is not running"), std::string::npos)
        << events.err;

    FeedServer feeds;
    feeds.serve_fixture("/day.ics", "desktop/day.ics");
    ordered_json feed = entry("ics", "url", feeds.url("/day.ics"));
    feed["id"] = "feed00000001";
    home.write_app_file(
        "config.json",
        ordered_json{
            {"calendars", ordered_json::array({entry("desktop", "source_uid", "gone"), feed})}}
            .dump(2));
    auto both = run_quorvel({"events", "--json", "--now", NOW}, no_bus);
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(lines_of(both.out).size(), 5u) << both.out << "the declined one too: not the owner's";
}

// The module and libecal are loaded by the verbs that read a desktop calendar and by no
// other: the dynamic loader names every library it maps.
TEST(DesktopCalendars, OnlyADesktopCalendarLoadsTheLibrary) {
    TempHome home;
    FeedServer feeds;
    feeds.serve_fixture("/day.ics", "desktop/day.ics");
    const std::vector<std::string> watched = {"LD_DEBUG=files",
                                              "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"events", "--feed", feeds.url("/day.ics"), "--now", NOW},
             {"bar", "--once", "--feed", feeds.url("/day.ics"), "--now", NOW},
             {"join", "--print", "--next", "--feed", feeds.url("/day.ics"), "--now", NOW}}) {
        auto r = run_quorvel(args, watched);
        EXPECT_NE(r.err.find("file="), std::string::npos) << "the loader said nothing";
        EXPECT_EQ(r.err.find("quorvel-eds.so"), std::string::npos) << args.front();
        EXPECT_EQ(r.err.find("libecal"), std::string::npos) << args.front();
    }
    home.write_app_file(
        "config.json",
        ordered_json{{"calendars", ordered_json::array({entry("desktop", "source_uid", "gone")})}}
            .dump(2));
    auto r = run_quorvel({"events", "--now", NOW}, watched);
    EXPECT_NE(r.err.find("quorvel-eds.so"), std::string::npos);
    EXPECT_NE(r.err.find("libecal"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::testing
