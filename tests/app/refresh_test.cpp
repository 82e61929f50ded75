#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/constants.h"
#include "app_fixture.h"
#include "platform/text_field.h"
#include "support/files.h"
#include "support/paths.h"

namespace quorvel::app {

namespace fs = std::filesystem;

// A loopback feed whose answer the test controls.
class FeedServer {
  public:
    FeedServer() {
        // Runs on a server thread, so status, body and hits are touched under the lock.
        server.Get("/cal.ics", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            ++hits;
            res.status = status;
            res.set_content(body, "text/calendar");
        });
        // The system picks a free port. Binding comes before the thread starts, so the port is
        // known by the time url() is asked.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FeedServer() {
        // Stopping first makes the listening call return; without it the join would wait forever,
        // and a thread left unjoined would end the process.
        server.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/cal.ics"; }
    calendars::CalendarList list() const {
        calendars::CalendarEntry e = calendars::blank_entry(url(), {});
        // The entry's name comes back as calendar_name on each event read from this feed.
        e.set("name", "Work");
        return {e};
    }
    // Takes effect from the next request on. Both values change under one lock, so no answer mixes
    // a new status with an old body.
    void set(int s, std::string b) {
        std::lock_guard lock(mutex);
        status = s;
        body = std::move(b);
    }
    // The server thread counts under the lock; so does the test that reads the count.
    int hit_count() {
        std::lock_guard lock(mutex);
        return hits;
    }
    // A calendar with one half-hour event. The start is pasted in as it is, so it must be in the
    // compact UTC form; T0 would be 20260310T090000Z.
    static std::string one_meeting(const std::string& summary, const std::string& start_utc) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:u1\r\n"
               "DTSTAMP:20260301T000000Z\r\nDTSTART:" +
               start_utc + "\r\nDURATION:PT30M\r\nSUMMARY:" + summary +
               "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }

    httplib::Server server;
    std::thread thread;
    std::mutex mutex;
    int port = 0;
    int status = 200;
    std::string body;
    int hits = 0;
};

TEST_F(AppTest, StartUpFetchCrossesThreadsAndSetsTheTitle) {
    FeedServer feed;
    feed.set(200, FeedServer::one_meeting("Design review", "20260310T090459Z"));  // 299 s after T0
    auto& d = start(feed.list());
    ASSERT_EQ(d.state().events.size(), 1u);
    EXPECT_EQ(d.state().events[0].calendar_name, "Work");
    EXPECT_FALSE(d.state().error);
    EXPECT_EQ(d.state().last_synced, support::to_seconds(T0));
    // 299 s is 4m 59s, less than the five minutes at which the alert phase begins, hence the dot
    // before the summary.
    EXPECT_EQ(item().title(), "  \u25cf Design review \u00b7 4m 59s");
    EXPECT_EQ(d.refresh_cycle().last_attempt(), support::to_seconds(T0));
}

TEST_F(AppTest, OneFetchAtATime) {
    FeedServer feed;
    feed.set(200, FeedServer::one_meeting("A", "20260310T120000Z"));
    auto& d = start(feed.list());
    at(100);
    d.refresh_cycle().refresh();
    EXPECT_TRUE(d.refresh_cycle().is_fetching());
    at(101);
    d.refresh_cycle().refresh();  // dropped: neither queued nor moving the attempt time
    // Had the second call counted as an attempt, this would be T0 + 101.
    EXPECT_EQ(d.refresh_cycle().last_attempt(), support::to_seconds(T0) + 100);
    settle();
    // One request at start-up and one from the refresh at 100 s.
    EXPECT_EQ(feed.hit_count(), 2);
}

TEST_F(AppTest, FailedRefreshKeepsShownMeetings) {
    FeedServer feed;
    feed.set(200, FeedServer::one_meeting("Standup", "20260310T093000Z"));
    auto& d = start(feed.list());
    ASSERT_EQ(d.state().events.size(), 1u);
    double synced = *d.state().last_synced;

    feed.set(500, "down");
    // The clock moves first, so a failed refresh that wrongly set the sync time would give a
    // different value from the one saved.
    at(200);
    d.refresh_cycle().refresh();
    settle();
    EXPECT_EQ(d.state().events.size(), 1u);
    ASSERT_TRUE(d.state().error);
    EXPECT_NE(d.state().error->find("500"), std::string::npos);
    EXPECT_EQ(d.state().last_synced, synced);
    EXPECT_EQ(d.state().synced_label(), "Couldn't refresh \u00b7 showing last update");
    // The next fetch is due 60 s after the failed one started.
    EXPECT_EQ(d.refresh_cycle().fetch_interval(), RETRY_SECS);
}

TEST_F(AppTest, FooterNamesEveryCalendarThatFailed) {
    FeedServer feed;
    feed.set(200, FeedServer::one_meeting("Standup", "20260310T093000Z"));
    calendars::CalendarList list = feed.list();
    for (std::string name : {"Team", "Home"}) {
        // Nothing listens on port 1: the connection is refused at once.
        calendars::CalendarEntry e =
            calendars::blank_entry("http://127.0.0.1:1/" + name + ".ics", list);
        e.set("name", name);
        list.push_back(e);
    }
    auto& d = start(list);
    EXPECT_EQ(d.state().events.size(), 1u);
    EXPECT_FALSE(d.state().error);  // meetings came: the menu shows them
    EXPECT_EQ(d.state().failing_calendars, (std::vector<std::string>{"Team", "Home"}));
    EXPECT_EQ(d.state().synced_label(), "Couldn't read Team, Home");

    // Names past the footer's room end in an ellipsis.
    d.state().failing_calendars = {std::string(30, 'a'), std::string(30, 'b')};
    // The names and their separator would take 62 characters. They are cut after 43 (30 + 2 + 11),
    // and the ellipsis makes 44.
    EXPECT_EQ(d.state().synced_label(),
              "Couldn't read " + std::string(30, 'a') + ", " + std::string(11, 'b') + "\u2026");

    // Read again without failures: the time of the sync again.
    d.refresh_cycle().apply_result({meeting("Standup", 600)}, std::nullopt);
    // The failing names written by hand above are gone too, since applying a result replaces them.
    EXPECT_EQ(d.state().synced_label(), "Updated just now");
}

TEST_F(AppTest, FailedRefreshWithNothingShown) {
    FeedServer feed;
    feed.set(404, "");
    auto& d = start(feed.list());
    EXPECT_TRUE(d.state().events.empty());
    EXPECT_TRUE(d.state().error);
    EXPECT_FALSE(d.state().last_synced);
    EXPECT_EQ(item().title(), " \u26a0");
    // With no sync to fall back on, the label says so instead of speaking of a last update, even
    // though an error is set.
    EXPECT_EQ(d.state().synced_label(), "Not synced yet");
}

TEST_F(AppTest, NoEnabledCalendarIsASuccessfulEmptyRefresh) {
    auto& d = start();
    EXPECT_TRUE(d.state().events.empty());
    EXPECT_FALSE(d.state().error);
    // An empty calendar list still counts as synced, so the title stays blank and shows no warning
    // sign.
    EXPECT_TRUE(d.state().last_synced);
    EXPECT_EQ(item().title(), "");
}

TEST_F(AppTest, FetchIntervalBoundaries) {
    auto& d = start();
    // A meeting is near up to and including 1800 s ahead. One that has already begun does not
    // count, but it does not hide a near one behind it either.
    struct Case {
        std::vector<calendar_data::Event> events;
        double interval;
    } cases[] = {
        {{meeting("Near", 1800)}, NEAR_SECS},
        {{meeting("Far", 1801)}, IDLE_SECS},
        {{meeting("In progress", -600, 60)}, IDLE_SECS},
        {{meeting("In progress", -600, 60), meeting("Near", 60)}, NEAR_SECS},
        {{}, IDLE_SECS},
    };
    for (auto& c : cases) {
        // Replaces the events of the case before, so the cases do not add up.
        d.refresh_cycle().apply_result(c.events, std::nullopt);
        EXPECT_EQ(d.refresh_cycle().fetch_interval(), c.interval);
    }
}

TEST_F(AppTest, SyncedLabelBoundaries) {
    auto& d = start();
    struct Case {
        double after;
        const char* label;
    } cases[] = {{59, "Updated just now"},
                 {60, "Updated 1 min ago"},
                 {3599, "Updated 59 min ago"},
                 {3600, "Updated 1h ago"},
                 {172800, "Updated 48h ago"}};
    for (auto& c : cases) {
        at(c.after);
        EXPECT_EQ(d.state().synced_label(), c.label) << c.after;
    }
    d.state().update_status = "Version 2.51 is downloading";
    EXPECT_EQ(d.state().update_subtitle(), "Version 2.51 is downloading");
    d.state().update_status = "";
    EXPECT_EQ(d.state().update_subtitle(), "You're on version dev");
    // This build has no update feed, and the headless system runs no build tree.
    EXPECT_EQ(d.state().update_value(), "Package manager");
    d.state().pending_update = updater::UpdateInfo{"2.51", "https://u/x.dmg", ""};
    EXPECT_EQ(d.state().update_value(), "v2.51 available");
}

TEST_F(AppTest, RefreshTickQueuesTitleAlwaysAndFetchOnlyWhenDue) {
    FeedServer feed;
    feed.set(200, FeedServer::one_meeting("Soon", "20260310T090320Z"));  // 200 s ahead: imminent
    auto& d = start(feed.list());
    ASSERT_TRUE(d.refresh_cycle().is_alerting());
    auto& a = backend->application();
    // The meeting is 200 s after T0, so one second on leaves 199 s, or 3m 19s.
    const char* countdowns[] = {"3m 19s", "3m 18s", "3m 17s"};
    for (int s = 1; s <= 3; ++s) {
        at(s);
        // Called by hand in place of the loop thread. It only queues work, so the title changes in
        // run_pending().
        d.refresh_cycle().refresh_tick();
        a.run_pending();
        EXPECT_FALSE(d.refresh_cycle().is_fetching()) << "fetched before the interval passed";
        EXPECT_EQ(item().title(), std::string("  \u25cf Soon \u00b7 ") + countdowns[s - 1]);
    }
    // The interval counts from the last attempt, which was at T0; the three ticks before it did
    // not move that time.
    at(NEAR_SECS);
    d.refresh_cycle().refresh_tick();
    a.run_pending();
    EXPECT_TRUE(d.refresh_cycle().is_fetching());
    settle();
    EXPECT_EQ(feed.hit_count(), 2);
}

TEST_F(AppTest, InTheLastMinutesTheMainLoopShowsEachSecond) {
    FeedServer feed;
    feed.set(200, FeedServer::one_meeting("Soon", "20260310T090320Z"));  // 200 s ahead: imminent
    auto& d = start(feed.list());
    auto& a = backend->application();
    ASSERT_EQ(item().title(), "  \u25cf Soon \u00b7 3m 20s");
    const int sets = item().title_sets();
    // No loop thread runs here: the main loop's own timer moves the title, once a second.
    for (const char* countdown : {"3m 19s", "3m 18s", "3m 17s"}) {
        a.advance(1);
        EXPECT_EQ(item().title(), std::string("  \u25cf Soon \u00b7 ") + countdown);
    }
    EXPECT_EQ(item().title_sets(), sets + 3);
    // Through to the start, and the started phase times itself on the loop again.
    a.advance(197);
    EXPECT_EQ(item().title(), "  \u25cf Soon \u00b7 started");
    EXPECT_TRUE(d.refresh_cycle().is_alerting());
    const int started_sets = item().title_sets();
    a.advance(5);
    EXPECT_EQ(item().title_sets(), started_sets);
}

// The texts the open popover shows, in order.
std::vector<std::string> popover_texts(platform::View& v) {
    std::vector<std::string> out;
    if (auto* f = dynamic_cast<platform::TextField*>(&v)) out.push_back(f->string_value());
    for (auto& c : v.subviews())
        for (std::string& t : popover_texts(*c)) out.push_back(std::move(t));
    return out;
}

// While the title shows each second its timer is the only one a second: the open menu follows
// it, showing at each second what a rebuild would; once the title holds (the start) the menu
// has a timer of its own again, until it closes.
TEST_F(AppTest, InTheLastMinutesTheOpenMenuFollowsTheTitlesTimer) {
    FeedServer feed;
    feed.set(200, FeedServer::one_meeting("Soon", "20260310T090320Z"));  // 200 s ahead: imminent
    auto& d = start(feed.list());
    auto& a = backend->application();
    ASSERT_TRUE(d.refresh_cycle().times_the_seconds());
    // The app's other timers, and the title's.
    const auto others = a.live_timers() - 1;
    item().click();
    ASSERT_TRUE(d.popover().is_shown());
    EXPECT_EQ(a.live_timers(), others + 1);
    platform::View& root = *d.controller().view();
    auto follows_each_second = [&](const char* when, bool moves) {
        for (int s = 0; s < 3; ++s) {
            const std::vector<std::string> before = popover_texts(root);
            const std::string title = item().title();
            a.advance(1);
            const std::vector<std::string> followed = popover_texts(root);
            if (moves) {
                EXPECT_NE(followed, before) << when << ": the menu stood still";
            }
            d.popover().rerender();
            EXPECT_EQ(followed, popover_texts(root)) << when << ": unlike a rebuild";
            if (d.refresh_cycle().times_the_seconds()) {
                EXPECT_NE(item().title(), title) << when;
            }
        }
    };
    follows_each_second("before the start", true);
    EXPECT_EQ(a.live_timers(), others + 1);

    a.advance(197);
    settle();
    ASSERT_EQ(item().title(), "  \u25cf Soon \u00b7 started");
    ASSERT_FALSE(d.refresh_cycle().times_the_seconds());
    EXPECT_EQ(a.live_timers(), others + 1);
    follows_each_second("after the start", false);

    item().click();
    EXPECT_FALSE(d.popover().is_shown());
    EXPECT_EQ(a.live_timers(), others);
}

TEST_F(AppTest, InTheLastMinutesTheSecondsTickStartsTheFetchAndTheLoopSleepsToTheStart) {
    FeedServer feed;
    feed.set(200, FeedServer::one_meeting("Soon", "20260310T090320Z"));  // 200 s ahead: imminent
    auto& d = start(feed.list(), true);
    auto& a = backend->application();
    ASSERT_TRUE(d.refresh_cycle().is_alerting());
    // Past the fetch interval, still before the start: the loop thread queues nothing.
    at(NEAR_SECS + 1);
    EXPECT_FALSE(a.wait_for_post(std::chrono::milliseconds(200)));
    // The next second's tick starts the fetch.
    a.advance(1);
    EXPECT_TRUE(d.refresh_cycle().is_fetching());
    settle();
    EXPECT_EQ(feed.hit_count(), 2);
    EXPECT_EQ(item().title(), "  \u25cf Soon \u00b7 1m 18s");
}

TEST_F(AppTest, AStartedMeetingWakesTheLoopOnlyAtTheEndOfItsPhase) {
    FeedServer feed;
    feed.set(200, FeedServer::one_meeting("Live", "20260310T085950Z"));  // started 10 s ago
    auto& d = start(feed.list(), true);
    auto& a = backend->application();
    ASSERT_EQ(item().title(), "  \u25cf Live \u00b7 started");
    const int sets = item().title_sets();
    // "started" reads the same all through the phase: the loop thread sleeps through it.
    for (int s = 1; s <= 5; ++s) {
        at(s);
        a.wait_for_post(std::chrono::milliseconds(20));
        a.run_pending();
    }
    EXPECT_EQ(item().title_sets(), sets);
    at(291);
    EXPECT_TRUE(run_until([&] { return item().title() != "  \u25cf Live \u00b7 started"; },
                          std::chrono::seconds(5)));
    EXPECT_FALSE(d.refresh_cycle().is_alerting());
}

TEST_F(AppTest, LoopThreadTicksOnTheClock) {
    auto& d = start({}, true);
    auto& a = backend->application();
    // Title sets are counted because the text itself stays empty without calendars and would show
    // no change.
    int sets_before = item().title_sets();
    // The loop thread sleeps on the fixed clock: each move of it by a tick wakes it once.
    for (int i = 1; i <= 200 && item().title_sets() == sets_before; ++i) {
        // The loop thread answers in real time, so each step waits up to 20 ms for its post. The
        // 200 steps bound the whole wait to about four seconds.
        at(i * TICK_SECS);
        a.wait_for_post(std::chrono::milliseconds(20));
        a.run_pending();
    }
    EXPECT_GT(item().title_sets(), sets_before);
    (void)d;
}

TEST_F(AppTest, FailuresGoToTheErrorLogAndNoFurther) {
    auto& d = start();
    // The wrapper catches what the action throws and logs it under the given action name; an
    // exception that got out would fail the test at the call.
    auto boom = safe(std::function<void()>([] { throw std::runtime_error("kaput"); }), "explode");
    boom();
    // Work queued for the main thread is guarded in the same way, and it has to run before the log
    // is read.
    d.on_main([] { throw support::IOError("disk gone"); });
    backend->application().run_pending();
    std::string log = *support::read_file(support::app_support_dir() / "error.log");
    // The record starts with the fixed clock's local time, without an offset.
    EXPECT_NE(log.find("2026-03-10T10:00:00\nRuntimeError: kaput\n  in action explode\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("IOError: disk gone"), std::string::npos);

    // An application-support "folder" that is a file: records are lost silently.
    fs::remove_all(support::app_support_dir());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next failure is logged.
    std::ofstream(support::app_support_dir()) << "not a folder";
    boom();
    // Logging neither threw nor replaced the file with a folder.
    EXPECT_TRUE(fs::is_regular_file(support::app_support_dir()));
}

}  // namespace quorvel::app
