// The add view with an address only its answer can tell as a feed: "Checking…", one read once
// the typing stops, then the detection card with the feed's own name, or the reason; an
// address the list has already is refused under the field.
#include <functional>

#include "app_fixture.h"
#include "feed_server.h"
#include "platform/text_field.h"
#include "ui/button.h"

namespace quorvel::app {
namespace {

class AddFeedTest : public AppTest {
  protected:
    quorvel::testing::FeedServer server;
    // Every shown text of the popover as it is now.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        std::function<void(platform::View&)> walk = [&](platform::View& v) {
            if (auto* tf = dynamic_cast<platform::TextField*>(&v))
                out.push_back(tf->is_editable() ? "field: " + tf->placeholder_string()
                                                : tf->displayed_text());
            for (auto& child : v.subviews()) walk(*child);
        };
        walk(*delegate->controller().view());
        return out;
    }
    bool shows(const std::string& text) {
        auto all = shown();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    bool add_enabled() {
        std::function<ui::Button*(platform::View&)> find = [&](platform::View& v) -> ui::Button* {
            if (auto* b = dynamic_cast<ui::Button*>(&v);
                b && b->title_field() && b->title_field()->string_value() == "Add")
                return b;
            for (auto& child : v.subviews())
                if (auto* b = find(*child)) return b;
            return nullptr;
        };
        ui::Button* add = find(*delegate->controller().view());
        return add && add->is_enabled();
    }
};

TEST_F(AddFeedTest, AnAddressIsCheckedOnceThenAddedByItsFeedsName) {
    server.serve("/remote.php/dav/public-calendars/Tk3n",
                 "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nX-WR-CALNAME:Team "
                 "holidays\\, 2026\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART:20260310T090000Z\r\n"
                 "SUMMARY:Off\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    server.serve("/about", "<!doctype html><title>About</title>");
    auto& d = start();
    item().click();
    d.callbacks().go_add();
    const std::string feed = server.url("/remote.php/dav/public-calendars/Tk3n") + "?export";

    // Typed key by key: "Checking…" all along, and one read once it stands still.
    std::string typed;
    for (char c : feed) {
        typed += c;
        d.callbacks().draft_url(typed);
    }
    EXPECT_TRUE(shows("Checking\u2026"));
    EXPECT_FALSE(add_enabled());
    EXPECT_EQ(server.hits("/remote.php/dav/public-calendars/Tk3n"), 0);
    backend->application().advance(1);
    // The detection card, its name field suggesting the feed's own name.
    ASSERT_TRUE(
        run_until([&] { return shows("field: Team holidays, 2026"); }, std::chrono::seconds(10)))
        << ::testing::PrintToString(shown());
    EXPECT_EQ(server.hits("/remote.php/dav/public-calendars/Tk3n"), 1);
    EXPECT_FALSE(shows("Checking\u2026"));
    EXPECT_TRUE(add_enabled());
    d.callbacks().commit_add("");
    ASSERT_EQ(d.state().calendars.size(), 1u);
    EXPECT_EQ(d.state().calendars[0].name(), "Team holidays, 2026");
    EXPECT_EQ(d.state().calendars[0].url(), feed);
    settle();

    // The same address again: refused under the field, nothing read for it.
    const int reads = server.hits("/remote.php/dav/public-calendars/Tk3n");  // the refresh's too
    d.callbacks().go_add();
    d.callbacks().draft_url(feed);
    EXPECT_TRUE(shows("Already in your calendars as Team holidays, 2026"));
    EXPECT_FALSE(add_enabled());
    d.callbacks().commit_add("");
    EXPECT_EQ(d.state().calendars.size(), 1u);
    backend->application().advance(1);
    EXPECT_EQ(server.hits("/remote.php/dav/public-calendars/Tk3n"), reads);

    // A page that is no feed: the reason, and no Add.
    d.callbacks().draft_url(server.url("/about"));
    backend->application().advance(1);
    ASSERT_TRUE(run_until(
        [&] {
            for (const auto& t : shown())
                if (t.rfind("Not an iCal feed: ", 0) == 0) return true;
            return false;
        },
        std::chrono::seconds(10)))
        << ::testing::PrintToString(shown());
    EXPECT_FALSE(add_enabled());
}

}  // namespace
}  // namespace quorvel::app
