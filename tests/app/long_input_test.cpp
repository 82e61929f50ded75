// Megabyte texts where the desktop application reads an address, a link or a title: the
// stored list at start-up, the add view's check on every keystroke, the title, the popover's
// rows and the Join action. Each of these once crashed on a few ten thousand characters.
#include "app_fixture.h"

namespace quorvel::app {

using calendar_data::Event;

class LongInputTest : public AppTest {
  protected:
    // Starts the application on the stored list; a refresh gives back what `events` holds.
    AppDelegate& start_stored(std::vector<Event> events = {}) {
        AppOptions o;
        o.start_loops = false;
        o.fetch = [events](const calendars::CalendarList&) {
            return calendar_data::FetchResult{events, {}};
        };
        delegate = std::make_unique<AppDelegate>(*backend, o);
        delegate->applicationDidFinishLaunching();
        settle();
        return *delegate;
    }
    platform::headless::RecordingSystem& sys() { return backend->system(); }

    const std::string run = std::string(1024 * 1024, 'a');
};

TEST_F(LongInputTest, StoredAddressTitleRowsAndJoin) {
    // A Google-style address without a name: the loader names it from the address at start-up.
    home.write_app_file("config.json",
                        R"({"calendars": [{"id": "long00000000", "kind": "ics", "url": )"
                        R"("https://calendar.google.com/calendar/ical/)" +
                            run + R"(%40x.org/private-1/basic.ics"}]})");
    const std::string link = "https://meet.google.com/" + run;
    Event e = meeting(run, 120);
    e.calendar_name = run;
    e.location = run;
    e.join_url = link;
    auto& d = start_stored({e});
    ASSERT_EQ(d.state().calendars.size(), 1u);
    EXPECT_EQ(d.state().calendars[0].name(), run);
    ASSERT_EQ(d.state().events.size(), 1u);
    EXPECT_EQ(item().title(), "  \u25cf " + run.substr(0, 21) + "\u2026 \u00b7 2m 00s");

    item().click();
    d.callbacks().toggle_event(d.state().events[0].id);
    EXPECT_TRUE(backend->last_popover()->is_shown());
    d.callbacks().join(link);
    ASSERT_FALSE(sys().opened().empty());
    EXPECT_EQ(sys().opened().back(), link);
    size_t opened = sys().opened().size();
    d.callbacks().join(link + " x");
    EXPECT_EQ(sys().opened().size(), opened);
}

TEST_F(LongInputTest, AddViewChecksEveryKeystroke) {
    auto& d = start_stored();
    item().click();
    d.callbacks().go_add();
    int renders = d.controller().render_count();
    const std::string url = "https://long.example/" + run + ".ics";
    // Pasted whole, then one more character that makes it invalid, then a line break inside.
    d.callbacks().draft_url(url);
    EXPECT_EQ(d.controller().render_count(), renders + 1);
    d.callbacks().draft_url(url + "x");
    EXPECT_EQ(d.controller().render_count(), renders + 2);
    d.callbacks().draft_url("https://long.example/" + run + "\n.ics");
    EXPECT_EQ(d.controller().render_count(), renders + 3);
    d.callbacks().draft_url(url);
    d.callbacks().commit_add("");
    ASSERT_EQ(d.state().calendars.size(), 1u);
    EXPECT_EQ(d.state().calendars[0].url(), url);
    EXPECT_EQ(d.state().calendars[0].name(), "long.example");
}

}  // namespace quorvel::app
