#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/services.h"
#include "app_fixture.h"
#include "calendar_data/desktop_calendars.h"
#include "google_auth/token_store.h"
#include "platform/text_field.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/settings.h"

namespace quorvel::app {

namespace fs = std::filesystem;
using calendar_data::Event;

// The fake system behind sys() keeps the opened links and the login item, and can be told to fail.
class ActionsTest : public AppTest {
  protected:
    platform::headless::RecordingSystem& sys() { return backend->system(); }
};

// Checks the lines of the details alert: time range and length first, then the calendar, place or
// attendees. Empty ones are left out, without blank lines.
TEST_F(ActionsTest, DetailsLines) {
    auto with = [](double minutes, std::vector<std::string> attendees = {}, std::string cal = "",
                   std::optional<std::string> loc = std::nullopt) {
        // The event starts 3600 s before the fixture's present, 10:00, so at 09:00; minutes is its
        // length.
        Event e = meeting("M", -3600, minutes);  // starts 09:00 local
        e.calendar_name = cal;
        e.attendees = attendees;
        e.location = loc;
        return MeetingActions::details_lines(e);
    };
    EXPECT_EQ(with(90, {}, "Work", "Room 4"),
              (std::vector<std::string>{"09:00 \u2013 10:30  (1h 30m)", "Work", "Room 4"}));
    EXPECT_EQ(with(60), (std::vector<std::string>{"09:00 \u2013 10:00  (1h 00m)"}));
    // Minutes beside hours have two digits, 125 = 2h 05m; below an hour the hours are left out, as
    // in 45m.
    EXPECT_EQ(with(125)[0], "09:00 \u2013 11:05  (2h 05m)");
    EXPECT_EQ(with(45)[0], "09:00 \u2013 09:45  (45m)");
    // Five names are shown and the rest counted: seven give "+2", exactly five give no suffix.
    // Index 1 is the attendee line, as no calendar or place was given.
    EXPECT_EQ(with(30, {"Ann", "Bob", "Cleo", "Dan", "Eve", "Fay", "Gus"})[1],
              "Ann, Bob, Cleo, Dan, Eve +2");
    EXPECT_EQ(with(30, {"Ann", "Bob", "Cleo", "Dan", "Eve"})[1], "Ann, Bob, Cleo, Dan, Eve");
}

TEST_F(ActionsTest, DetailsClosesThePopoverAndShowsAnAlert) {
    auto& d = start();
    item().click();
    Event e = meeting("Planning", -600, 45);
    e.calendar_name = "Work";
    d.callbacks().details(e);
    EXPECT_FALSE(backend->last_popover()->is_shown());
    ASSERT_EQ(backend->alerts().size(), 1u);
    EXPECT_EQ(backend->alerts()[0].message_text, "Planning");
    EXPECT_EQ(backend->alerts()[0].informative_text, "09:50 \u2013 10:35  (45m)\nWork");
    EXPECT_EQ(backend->alerts()[0].buttons, std::vector<std::string>{"OK"});
}

// One id holds the expanded row, so opening "b" closes "a", and a second toggle of "b" closes it.
TEST_F(ActionsTest, ExpandingRows) {
    auto& d = start();
    d.callbacks().toggle_event(std::string("a"));
    EXPECT_EQ(d.state().expanded_event_id, "a");
    d.callbacks().toggle_event(std::string("b"));
    EXPECT_EQ(d.state().expanded_event_id, "b");
    d.callbacks().toggle_event(std::string("b"));
    EXPECT_FALSE(d.state().expanded_event_id);
}

TEST_F(ActionsTest, OpeningLinksAndTheGuide) {
    auto& d = start();
    EXPECT_EQ(sys().opened().size(), 1u);  // no calendars: the setup guide opened at start-up
    EXPECT_NE(sys().opened()[0].find("setup_guide.html"), std::string::npos);
    for (const char* bad :
         {"", "-oProxyCommand=x", "javascript:alert(1)", "file:///etc/passwd", "zoommtg://x"})
        d.callbacks().join(std::string(bad));
    d.callbacks().join(std::nullopt);
    EXPECT_EQ(sys().opened().size(), 1u);
    item().click();
    d.callbacks().join(std::string("https://meet.google.com/abc-defg-hij"));
    EXPECT_EQ(sys().opened().back(), "https://meet.google.com/abc-defg-hij");
    EXPECT_FALSE(backend->last_popover()->is_shown());

    backend->clipboard().set_string("kept");
    d.callbacks().copy(std::string(""));
    EXPECT_EQ(backend->clipboard().string(), "kept");
    d.callbacks().copy(std::string("https://zoom.us/j/1"));
    EXPECT_EQ(backend->clipboard().string(), "https://zoom.us/j/1");
}

TEST_F(ActionsTest, LoginItem) {
    auto& d = start();
    EXPECT_FALSE(d.state().launch_at_login);
    d.callbacks().toggle_login(true);
    EXPECT_TRUE(d.state().launch_at_login);
    EXPECT_TRUE(sys().is_login_item());
    sys().fail_login_item(true);
    d.callbacks().toggle_login(false);
    EXPECT_TRUE(d.state().launch_at_login);  // the failure leaves the old value
}

TEST(DesktopLoginItem, XdgAutostartEntry) {
    quorvel::testing::TempHome home;
    platform::DesktopSystem desktop;
    fs::path file = home.path() / ".config" / "autostart" / "quorvel.desktop";
    EXPECT_EQ(platform::DesktopSystem::autostart_file(), file);
    EXPECT_FALSE(desktop.is_login_item());
    desktop.set_login_item(true);
    EXPECT_TRUE(desktop.is_login_item());
    std::string entry = *support::read_file(file);
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Quorvel\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\""), std::string::npos);
    std::ofstream(file, std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(desktop.is_login_item());
    desktop.set_login_item(false);
    EXPECT_FALSE(fs::exists(file));
}

// The login item is a copy of the installed desktop entry that starts the installed program:
// by name when the search path finds this very program, else by its absolute path.
TEST(DesktopLoginItem, CopiesTheInstalledEntry) {
    quorvel::testing::TempHome home;
    auto executable = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n";
        fs::permissions(file, fs::perms::owner_all);
    };
    fs::path prefix = home.path() / "my apps";
    fs::path program = prefix / "bin" / "quorvel";
    executable(program);
    std::string id = platform::DesktopSystem::APP_ID;
    fs::path desktop_file = platform::DesktopSystem::DESKTOP_FILE;
    EXPECT_EQ(desktop_file.stem(), id);
    fs::path installed = platform::DesktopSystem::installed_entry(program);
    EXPECT_EQ(installed, prefix / "share" / "applications" / desktop_file);
    fs::create_directories(installed.parent_path());
    // The entry an install puts there, from the packaging folder.
    std::string source =
        *support::read_file(fs::path(QUORVEL_RESOURCES_DIR) / ".." / "packaging" / desktop_file);
    support::atomic_replace(installed,
                            source + "Hidden=true\n\n[Desktop Action Other]\nExec=other\n");
    fs::path elsewhere = home.path() / "elsewhere" / "quorvel";
    executable(elsewhere);
    fs::create_directories(home.path() / "linked");
    fs::create_symlink(program, home.path() / "linked" / "quorvel");

    std::string bin = (prefix / "bin").string();
    std::string quoted = "\"" + program.string() + "\"";
    struct Case {
        std::string path_env, exec;
    } cases[] = {
        {"/nonexistent:" + bin + ":/usr/bin", "quorvel"},
        {(home.path() / "linked").string(), "quorvel"},  // a link to this program is this program
        {(home.path() / "elsewhere").string() + ":" + bin, quoted},  // another quorvel comes first
        {"", quoted},
        {"my apps/bin", quoted},  // a relative folder is never searched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path_env);
        std::string entry = platform::DesktopSystem::autostart_entry(program, c.path_env);
        EXPECT_NE(entry.find("\nExec=" + c.exec + "\n"), std::string::npos) << entry;
        // Everything else of the installed entry, switched on for autostart.
        for (const char* kept :
             {"[Desktop Entry]\n", "\nName=Quorvel\n", "\nIcon=", "\nCategories=",
              "\nX-GNOME-Autostart-enabled=true\n[Desktop Action Other]\nExec=other\n"})
            EXPECT_NE(entry.find(kept), std::string::npos) << kept;
        EXPECT_EQ(entry.find("Hidden="), std::string::npos);
        size_t execs = 0;
        for (size_t at = entry.find("\nExec="); at != std::string::npos;
             at = entry.find("\nExec=", at + 1))
            ++execs;
        EXPECT_EQ(execs, 2u);  // one in the main group, the action's own
    }

    // A build tree: no install around the program, the entry's copy beside it.
    fs::path built = home.path() / "build" / "quorvel";
    executable(built);
    // The quorvel on the path is the installed one, another program: the path it is then.
    std::string built_exec = "\nExec=\"" + built.string() + "\"\n";
    std::string entry = platform::DesktopSystem::autostart_entry(built, bin);
    EXPECT_NE(entry.find(built_exec), std::string::npos) << entry;
    EXPECT_EQ(entry.find("\nIcon="), std::string::npos);  // no entry found: the plain one
    support::atomic_replace(built.parent_path() / desktop_file, source);
    entry = platform::DesktopSystem::autostart_entry(built, bin);
    EXPECT_NE(entry.find(built_exec), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" + id + "\n"), std::string::npos);
    // This test program runs from the build tree.
    EXPECT_TRUE(platform::DesktopSystem().login_item_is_build());
}

TEST_F(ActionsTest, CalendarEditsThroughTheActions) {
    auto& d = start();
    d.state().draft["url"] = "";
    // Typing an address re-renders when it becomes a web address (to be checked), when its form
    // shows a feed, and when it stops doing so.
    item().click();
    d.callbacks().go_add();
    int renders = d.controller().render_count();
    std::string typed;
    for (char c : std::string("https://cal.example.com/team.ics")) {
        typed += c;
        d.callbacks().draft_url(typed);
    }
    EXPECT_EQ(d.controller().render_count(), renders + 2);
    d.callbacks().draft_url(typed + "#");
    EXPECT_EQ(d.controller().render_count(), renders + 3);
    d.callbacks().draft_url(typed);

    d.callbacks().draft_color(std::string("#C79BFF"));
    d.callbacks().commit_add("");
    ASSERT_EQ(d.state().calendars.size(), 1u);
    EXPECT_EQ(d.state().calendars[0].name(), "cal.example.com");  // no name typed: the suggestion
    EXPECT_EQ(d.state().calendars[0].color(), "#C79BFF");
    EXPECT_EQ(d.state().view, views::PopoverView::Settings);
    EXPECT_EQ(d.state().draft["url"], "");
    settle();

    // With an empty draft name, the name field's text is taken.
    d.callbacks().go_add();
    d.callbacks().draft_url(std::string("https://b.example.com/b.ics"));
    d.callbacks().commit_add("From the field");
    ASSERT_EQ(d.state().calendars.size(), 2u);
    EXPECT_EQ(d.state().calendars[1].name(), "From the field");
    settle();

    // An invalid address adds nothing.
    d.callbacks().draft_url(std::string("ftp://x/y.ics"));
    d.callbacks().commit_add("");
    EXPECT_EQ(d.state().calendars.size(), 2u);

    std::string id = d.state().calendars[0].id();
    d.callbacks().toggle_calendar(id, false);
    EXPECT_FALSE(d.state().calendars[0].enabled());
    EXPECT_FALSE(calendars::load()[0].enabled());
    settle();

    // Rename: spaces or cancel change nothing; a name is stored trimmed.
    backend->script_alerts({{1000, "   "}, {1001, "Ignored"}, {1000, "  Team  "}});
    for (int i = 0; i < 3; ++i) d.callbacks().rename_calendar(id);
    settle();
    EXPECT_EQ(d.state().calendars[0].name(), "Team");
    ASSERT_EQ(backend->alerts().size(), 3u);
    EXPECT_EQ(backend->alerts()[0].message_text, "Rename calendar");
    EXPECT_EQ(backend->alerts()[0].informative_text,
              "Shown next to each meeting from this calendar.");
    EXPECT_EQ(backend->alerts()[0].accessory_text, "cal.example.com");
    EXPECT_EQ(backend->alerts()[0].buttons, (std::vector<std::string>{"Save", "Cancel"}));
    d.callbacks().rename_calendar(std::string("no-such-id"));
    EXPECT_EQ(backend->alerts().size(), 3u);
}

// An edit on a full disk: the application folder is a small tmpfs, filled up; switching a
// calendar off tells why it was not saved. The test runs itself again in a mount namespace
// of its own (unshare), where the tmpfs is mounted, and reads the alerts it reports.
TEST_F(ActionsTest, AnEditOnAFullDiskSaysSoInTheAlert) {
    const char* const FLAG = "QUORVEL_FULL_DISK_REPORT";
    if (const char* report = std::getenv(FLAG)) {
        const fs::path dir = home.app_dir();
        fs::create_directories(dir);
        std::ofstream out(report);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
            out << "no tmpfs: " << std::strerror(errno) << "\n";
            return;
        }
        auto& d = start(calendars::add("https://cal.example.com/team.ics"));
        {
            std::ofstream filler(dir / "filler", std::ios::binary);
            std::string block(1024, '\0');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        d.callbacks().toggle_calendar(d.state().calendars[0].id(), false);
        for (const auto& a : backend->alerts())
            out << a.message_text << "|" << a.informative_text << "\n";
        out << (d.state().calendars[0].enabled() ? "on" : "off") << "|"
            << (calendars::load()[0].enabled() ? "on" : "off") << "\n";
        ::umount2(dir.c_str(), MNT_DETACH);
        return;
    }
    const fs::path report = home.path() / "report.txt";
    auto r = support::run_program(
        {"unshare", "-rm", "/usr/bin/env", std::string(FLAG) + "=" + report.string(),
         fs::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=ActionsTest.AnEditOnAFullDiskSaysSoInTheAlert"},
        std::chrono::seconds(60));
    std::string got = support::read_file(report).value_or("");
    if (r.exit_code != 0 && got.empty()) GTEST_SKIP() << "no mount namespace here: " << r.err;
    if (got.starts_with("no tmpfs")) GTEST_SKIP() << got;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(std::regex_match(got, std::regex("Couldn't change your calendars\\|/.*/"
                                                 "\\.config/Quorvel/config\\.json: not saved: "
                                                 "the disk is full\non\\|on\n")))
        << got;
}

TEST_F(ActionsTest, RemovingAnAccountsLastCalendarSignsItOut) {
    // A token store with one account, and a revocation endpoint that refuses connections.
    // Every Google endpoint refuses connections: the refreshes fail at once, offline.
    support::mutable_settings().revoke_endpoint = "http://127.0.0.1:9/revoke";
    support::mutable_settings().token_endpoint = "http://127.0.0.1:9/token";
    support::mutable_settings().calendar_api_base = "http://127.0.0.1:9/calendar/v3";
    // An expires_at of 0 makes the stored access token long expired.
    home.write_app_file(
        "google_tokens.json",
        R"({"pat@corp.com": {"refresh_token": "r", "access_token": "a", "expires_at": 0}})");
    calendars::add_google("pat@corp.com", "primary", "Pat");
    calendars::add_google("pat@corp.com", "team@group", "Team");
    auto& d = start(calendars::load());
    // Ids are taken first, because removing the first entry moves the second to index 0.
    auto first = d.state().calendars[0].id(), second = d.state().calendars[1].id();

    d.callbacks().remove_calendar(first);
    d.wait_for_workers();
    // One calendar still uses the account, so it stays signed in; after the second removal none
    // does, and the account goes even though the revocation endpoint refuses.
    EXPECT_EQ(google_auth::accounts(), std::vector<std::string>{"pat@corp.com"});
    d.callbacks().remove_calendar(second);
    d.wait_for_workers();
    EXPECT_TRUE(google_auth::accounts().empty());
    EXPECT_TRUE(d.state().calendars.empty());
    settle();
    // The settings are shared by the whole process; the dead endpoints must not reach later tests.
    support::reset_settings();
}

// The add view asks the desktop for its calendars (this test program has no module to ask
// with: it hears that the service is not running); choosing one adds it as listed.
TEST_F(ActionsTest, TheAddViewListsTheDesktopsCalendarsAndAddsOne) {
    auto& d = start();
    item().click();
    d.callbacks().go_add();
    ASSERT_TRUE(run_until([&] { return d.state().desktop_calendars.has_value(); },
                          std::chrono::seconds(10)));
    EXPECT_EQ(d.state().desktop_calendars->problem, "Evolution Data Server is not running");

    d.state().desktop_calendars = calendar_data::DesktopListing{
        .calendars = {{"team-uid", "Team", "ann@example.com \u2014 Google", "#3366CC"}},
        .problem = ""};
    d.callbacks().add_desktop(std::string("no-such-uid"));
    EXPECT_TRUE(d.state().calendars.empty());
    d.callbacks().add_desktop(std::string("team-uid"));
    ASSERT_EQ(d.state().calendars.size(), 1u);
    const auto& added = d.state().calendars[0];
    EXPECT_EQ(added.kind_text(), "desktop");
    EXPECT_EQ(added.name(), "Team");
    EXPECT_EQ(added.color(), "#3366CC");
    EXPECT_EQ(added.source(), "ann@example.com \u2014 Google");
    EXPECT_EQ(added.text("source_uid"), "team-uid");
    EXPECT_EQ(d.state().view, views::PopoverView::Settings);
    EXPECT_EQ(calendars::load(), d.state().calendars);
    settle();
}

}  // namespace quorvel::app
