// Reminders end to end: `quorvel bar --notify` against a small notification service on a
// private session bus, and without one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/reminder_notices.h"
#include "desktop_session.h"
#include "feed_server.h"
#include "notification_service.h"
#include "platform/desktop_notifier.h"
#include "platform/headless/headless.h"
#include "support/files.h"
#include "support/process.h"
#include "temp_home.h"
#include "update_host.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const NOTIFY_INNER_FLAG = "QUORVEL_E2E_NOTIFY_BUS";
const char* const NOTIFY_SCENARIO = "Notifications.BarRemindsThroughTheSessionBus";
const char* const ONCE_INNER_FLAG = "QUORVEL_E2E_ONCE_BUS";
const char* const ONCE_SCENARIO = "Notifications.OncePerMeetingTheyStayThenGo";

// Moves on by one character after each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void run_notify_scenario() {
    TempHome home;
    home.write_app_file("preferences.json", R"({"remind_minutes_before": 1})");
    FeedServer server;
    server.serve("/work.ics",
                 "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:r\r\n"
                 "DTSTART:20240502T083000Z\r\nDTEND:20240502T090000Z\r\nSUMMARY:Review\r\n"
                 "DESCRIPTION:Join at https://meet.google.com/abc-defg-hij.\r\nEND:VEVENT\r\n"
                 "END:VCALENDAR\r\n");
    const fs::path settings = home.path() / "settings.json";
    const fs::path tools_log = home.path() / "tools.log";
    std::ofstream(settings) << support::dump_json({{"open", (fake_tools_dir() / "open").string()}});
    // The first threshold (10:29) lies 55 s before the bar starts: still within the minute.
    auto bar_argv = [&] {
        return std::vector<std::string>{"env",
                                        "QUORVEL_SETTINGS=" + settings.string(),
                                        "FAKE_TOOLS_LOG=" + tools_log.string(),
                                        QUORVEL_BINARY,
                                        "bar",
                                        "--notify",
                                        "--feed",
                                        server.url("/work.ics"),
                                        "--now",
                                        "2024-05-02T10:29:55+02:00"};
    };
    const std::string unavailable = "Reminders are not shown: no desktop notification service";

    // Without a service: nothing else changes, and one line in error.log.
    {
        Child bar(bar_argv(), 60s, home.path() / "bar1.log");
        std::this_thread::sleep_for(8s);  // past both reminders' moments
        EXPECT_FALSE(bar.wait_exit(0ms)) << "the bar ended";
        bar.terminate();
    }
    std::string errors = home.read_app_file("error.log");
    EXPECT_EQ(count_of(errors, unavailable), 1u) << errors;
    std::string bar_out = support::read_file(home.path() / "bar1.log").value_or("");
    EXPECT_NE(bar_out.find("Review"), std::string::npos) << bar_out;

    NotificationService service;
    ASSERT_TRUE(wait_until([&] { return service.owns_name(); }, 5000ms, [&] { service.pump(); }));
    Child bar(bar_argv(), 60s, home.path() / "bar2.log");
    ASSERT_TRUE(wait_until([&] { return service.notified().size() >= 2; }, 20000ms,
                           [&] { service.pump(); }))
        << service.notified().size()
        << " notifications; bar: " << support::read_file(home.path() / "bar2.log").value_or("");
    const auto before = service.notified()[0];
    const auto start = service.notified()[1];
    EXPECT_EQ(before.app_name, "Quorvel");
    EXPECT_EQ(before.replaces_id, 0u);
    EXPECT_EQ(before.summary, "Review");
    EXPECT_EQ(before.body, "in 1 min \u00b7 10:30 \u2013 11:00 \u00b7 Feed 1");
    // The bar has no popover: Join alone.
    EXPECT_EQ(before.actions, (std::vector<std::string>{"join", "Join"}));
    EXPECT_EQ(before.urgency, 1);
    // It stays until the start; this service keeps nothing, so no resident hint.
    EXPECT_EQ(before.expire_timeout, 0);
    EXPECT_EQ(before.resident, -1);
    EXPECT_EQ(start.replaces_id, before.id);
    EXPECT_EQ(start.summary, "Review is starting");
    EXPECT_EQ(start.body, "10:30 \u2013 11:00 \u00b7 Feed 1");
    EXPECT_EQ(start.urgency, 2);
    EXPECT_EQ(start.expire_timeout, 0);
    EXPECT_EQ(start.actions, (std::vector<std::string>{"join", "Join"}));

    // The user picks Join: the link opens and the notification goes.
    service.invoke(start.id, "join");
    std::string opened;
    EXPECT_TRUE(wait_until(
        [&] {
            opened = support::read_file(tools_log).value_or("");
            // The opener writes its record in pieces: whole once the line ends.
            return !opened.empty() && opened.back() == '\n' && !service.closed().empty();
        },
        10000ms, [&] { service.pump(); }));
    EXPECT_EQ(opened, "open\thttps://meet.google.com/abc-defg-hij\n");
    EXPECT_EQ(service.closed(), std::vector<std::uint32_t>{start.id});
    EXPECT_EQ(service.notified().size(), 2u) << "once per meeting and kind";
    bar.terminate();
    EXPECT_EQ(count_of(home.read_app_file("error.log"), unavailable), 1u);
}

TEST(Notifications, BarRemindsThroughTheSessionBus) {
    for (const char* tool : {"dbus-run-session", "timeout"})
        if (!find_program(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
    // The scenario runs in a child of its own session bus.
    in_own_session_bus(NOTIFY_INNER_FLAG, NOTIFY_SCENARIO, std::chrono::seconds(120),
                       run_notify_scenario);
}

calendar_data::Event copy_of(const std::string& uid, const std::string& calendar,
                             const std::string& title, const std::string& start,
                             const std::string& end) {
    calendar_data::Event e;
    e.uid = uid;
    e.calendar_id = calendar;
    e.calendar_name = calendar;
    e.summary = title;
    e.start = *support::parse_iso("2024-05-02T" + start + ":00+02:00");
    e.end = *support::parse_iso("2024-05-02T" + end + ":00+02:00");
    e.id = calendar + ":" + support::format_iso(e.start) + ":" + title;
    e.join_url = "https://meet.google.com/abc-defg-hij";
    return e;
}

// The reminders of the app through the real notifier to a service that keeps notifications:
// once per meeting through calendar toggles, a second calendar's copy and an edited title;
// no expiry; the start's reminder replaces the earlier one and goes after five minutes.
void run_once_scenario() {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    auto clock_at = [](const std::string& hhmmss) {
        support::fix_clock(support::parse_iso("2024-05-02T" + hhmmss + "+02:00")->utc);
    };
    clock_at("10:27:50");
    NotificationService service({"actions", "body", "persistence"});
    ASSERT_TRUE(wait_until([&] { return service.owns_name(); }, 5000ms, [&] { service.pump(); }));
    platform::headless::HeadlessApplication application;
    platform::DesktopNotifier notifier(application);
    app::ReminderNotices notices(
        notifier, [](const std::string&) {}, [] {});
    auto pump = [&] {
        service.pump();
        application.run_pending();
    };
    const auto work = copy_of("r1@acme", "Work", "Review", "10:30", "11:00");
    const auto home = copy_of("r1@acme", "Home", "Review", "10:30", "11:00");
    auto renamed = work;
    renamed.summary = "Review (moved room)";
    auto look = [&](const std::string& when, const std::vector<calendar_data::Event>& events) {
        clock_at(when);
        notices.look(events, {2, true});
        // Whatever the look sent has reached the service by then.
        for (int i = 0; i < 20; ++i) {
            pump();
            std::this_thread::sleep_for(10ms);
        }
    };

    look("10:28:00", {work});
    ASSERT_TRUE(wait_until([&] { return service.notified().size() == 1; }, 5000ms, pump));
    const auto before = service.notified()[0];
    EXPECT_EQ(before.summary, "Review");
    EXPECT_EQ(before.expire_timeout, 0);
    EXPECT_EQ(before.resident, 1);
    look("10:28:20", {home});           // Work switched off, the Home copy stays
    look("10:28:40", {work, home});     // Work on again: two copies
    look("10:28:50", {renamed, home});  // a refresh brings an edited title
    EXPECT_EQ(service.notified().size(), 1u) << service.notified().back().summary;
    EXPECT_TRUE(service.closed().empty());
    // The start's reminder takes its place, once for both copies.
    look("10:30:00", {work, home});
    ASSERT_TRUE(wait_until([&] { return service.notified().size() == 2; }, 5000ms, pump));
    const auto start = service.notified()[1];
    EXPECT_EQ(start.summary, "Review is starting");
    EXPECT_EQ(start.replaces_id, before.id);
    EXPECT_EQ(start.expire_timeout, 0);
    EXPECT_EQ(start.resident, 1);
    // Both calendars off and on again: withdrawn, and not sent again.
    look("10:31:00", {});
    ASSERT_TRUE(wait_until([&] { return service.closed().size() == 1; }, 5000ms, pump));
    EXPECT_EQ(service.closed()[0], start.id);
    look("10:31:30", {home, work});
    EXPECT_EQ(service.notified().size(), 2u);

    // Another meeting: its start reminder stays its first five minutes, then goes.
    const auto sync = copy_of("s1@acme", "Work", "Sync", "10:40", "11:30");
    look("10:40:00", {work, sync});
    ASSERT_TRUE(wait_until([&] { return service.notified().size() == 3; }, 5000ms, pump));
    EXPECT_EQ(service.notified()[2].summary, "Sync is starting");
    EXPECT_EQ(service.notified()[2].replaces_id, 0u);
    look("10:44:59", {work, sync});
    EXPECT_EQ(service.closed().size(), 1u);
    look("10:45:00", {work, sync});
    ASSERT_TRUE(wait_until([&] { return service.closed().size() == 2; }, 5000ms, pump));
    EXPECT_EQ(service.closed()[1], service.notified()[2].id);
    EXPECT_EQ(service.notified().size(), 3u);
    support::reset_clock();
}

TEST(Notifications, OncePerMeetingTheyStayThenGo) {
    if (!find_program("dbus-run-session"))
        GTEST_SKIP() << "dbus-run-session is not installed (scripts/bootstrap installs it)";
    in_own_session_bus(ONCE_INNER_FLAG, ONCE_SCENARIO, std::chrono::seconds(60), run_once_scenario);
}

}  // namespace
}  // namespace quorvel::testing
