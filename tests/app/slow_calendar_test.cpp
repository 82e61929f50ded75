// One slow server delays nobody's other meetings: once the calendars that answered have
// waited out the deadline they are shown, and the slow ones come in as they answer.
#include "app_fixture.h"
#include "feed_server.h"

namespace quorvel::app {

namespace {

std::string slow_test_feed(const std::string& summary, const std::string& start_utc) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" +
           summary + "\r\nDTSTAMP:20260301T000000Z\r\nDTSTART:" + start_utc +
           "\r\nDURATION:PT30M\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::vector<std::string> summaries(const std::vector<calendar_data::Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.summary);
    return out;
}

}  // namespace

// Six calendars whose servers wait 3 s before answering (more than the refresh reads at
// once), and behind them in the list one that answers at once. Its meeting is shown after
// the deadline while the others still read, the title counts down to it, and each slow one
// comes in as it answers; a later refresh keeps a slow calendar's meetings until it answers.
TEST_F(AppTest, TheCalendarsThatAnsweredAreShownOnceTheSlowOnesPassTheDeadline) {
    quorvel::testing::FeedServer slow, quick;
    calendars::CalendarList list;
    for (int i = 0; i < 6; ++i) {
        std::string path = "/slow" + std::to_string(i) + ".ics";
        quorvel::testing::FeedAnswer a;
        a.body =
            slow_test_feed("Slow " + std::to_string(i), "20260310T1" + std::to_string(i) + "0000Z");
        a.delay = std::chrono::milliseconds(3000);
        slow.serve(path, a);
        list.push_back(calendars::blank_entry(slow.url(path), list));
    }
    quick.serve("/quick.ics", slow_test_feed("Standup", "20260310T093000Z"));
    list.push_back(calendars::blank_entry(quick.url("/quick.ics"), list));

    AppOptions o;
    o.calendars = list;
    o.start_loops = false;
    o.partial_deadline = std::chrono::milliseconds(300);
    delegate = std::make_unique<AppDelegate>(*backend, o);
    delegate->applicationDidFinishLaunching();
    auto& d = *delegate;

    ASSERT_TRUE(run_until([&] { return !d.state().events.empty(); }, std::chrono::seconds(2)));
    EXPECT_TRUE(d.refresh_cycle().is_fetching());  // the slow ones are still being read
    EXPECT_EQ(summaries(d.state().events), std::vector<std::string>{"Standup"});
    EXPECT_FALSE(d.state().error);
    EXPECT_FALSE(d.state().last_synced);  // not every calendar has answered yet
    EXPECT_NE(item().title().find("Standup"), std::string::npos) << item().title();

    ASSERT_TRUE(
        run_until([&] { return !d.refresh_cycle().is_fetching(); }, std::chrono::seconds(20)));
    EXPECT_EQ(summaries(d.state().events),
              (std::vector<std::string>{"Standup", "Slow 0", "Slow 1", "Slow 2", "Slow 3", "Slow 4",
                                        "Slow 5"}));
    EXPECT_TRUE(d.state().last_synced);
    // Every calendar was read at once past the deadline, none queued behind a slow one.
    EXPECT_EQ(slow.max_in_flight(), 6);

    // Again: the slow calendars' meetings stay while they read, the quick one's are new.
    quick.serve("/quick.ics", slow_test_feed("Retro", "20260310T094500Z"));
    d.refresh_cycle().refresh();
    ASSERT_TRUE(run_until(
        [&] { return d.state().events.size() == 7 && d.state().events[0].summary == "Retro"; },
        std::chrono::seconds(2)));
    EXPECT_TRUE(d.refresh_cycle().is_fetching());
    ASSERT_TRUE(
        run_until([&] { return !d.refresh_cycle().is_fetching(); }, std::chrono::seconds(20)));
    EXPECT_EQ(d.state().events.size(), 7u);
}

}  // namespace quorvel::app
