#include <gtest/gtest.h>

#include "calendars/calendars.h"
#include "small_stack.h"

namespace quorvel::calendars {

TEST(IsValidIcs, Table) {
    struct Case {
        std::optional<std::string> url;
        bool valid;
    } cases[] = {
        {"https://example.com/cal.ics", true},
        {"http://example.com/CAL.ICS", true},
        {"HTTPS://example.com/a.ics?key=1&x=.ics", true},
        {"  https://example.com/a.ics \n", true},
        {"webcal://example.com/a.ics", true},  // read as https
        {"webcals://example.com/a.ics", true},
        {"ftp://example.com/a.ics", false},
        {"https://example.com/a.ics#frag", false},
        {"https://example.com/feed?format=ics", false},
        {"https://.ics", false},
        {"https://exa\nmple.com/a.ics", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_ics(c.url), c.valid) << c.url.value_or("<null>");
}

// The addresses services give: webcal read as https, any http address worth a look, and the
// list's own addresses in either form.
TEST(FeedAddresses, WebcalWebAddressesAndTheListsOwn) {
    EXPECT_EQ(feed_address(" webcal://p01-caldav.icloud.com/published/2/Ab "),
              "https://p01-caldav.icloud.com/published/2/Ab");
    EXPECT_EQ(feed_address("WebCalS://x.example/c"), "https://x.example/c");
    EXPECT_EQ(feed_address("https://x.example/webcal://y"), "https://x.example/webcal://y");
    struct Case {
        std::string url;
        bool web;
    } cases[] = {
        {"https://cloud.example/remote.php/dav/public-calendars/TOKEN?export", true},
        {"http://127.0.0.1:8080/feed", true},
        {"webcal://p01-caldav.icloud.com/published/2/Ab", true},
        {"https://", false},
        {"https://exa mple.com/x", false},
        {"https://example.com/a\nb", false},
        {"mailto:ann@example.com", false},
        {"calendar.example.com/feed", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_web_address(c.url), c.web) << c.url;

    CalendarList list = {blank_entry("https://cal.example.com/team.ics", {})};
    list[0].set("name", "Team");
    EXPECT_EQ(already_listed(list, " webcal://cal.example.com/team.ics"), "Team");
    EXPECT_EQ(already_listed(list, "https://cal.example.com/other.ics"), std::nullopt);
    EXPECT_EQ(already_listed_text("Team"), "Already in your calendars as Team");
}

TEST(Describe, Table) {
    struct Case {
        std::optional<std::string> url;
        Description want;
    } cases[] = {
        {"https://calendar.google.com/calendar/ical/jane.doe_x%40example.com/private-0a1b2c/"
         "basic.ics",
         {"jane.doe_x@example.com", "Google Calendar \u00b7 private address", "jane doe x"}},
        {"https://calendar.google.com/calendar/ical/en.usa%23holiday%40group.v.calendar.google.com/"
         "public/basic.ics",
         {"en.usa#holiday@group.v.calendar.google.com", "Google Calendar \u00b7 public",
          "en usa#holiday"}},
        {"HTTPS://CALENDAR.GOOGLE.COM/calendar/ical/team%40x.org/PUBLIC/basic.ics",
         {"team@x.org", "Google Calendar \u00b7 public", "team"}},
        {"https://outlook.example.com/owa/calendar/abc/calendar.ics",
         {"outlook.example.com", "iCal subscription", "outlook.example.com"}},
        {"https://cal.example.com:8443/a.ics",
         {"cal.example.com:8443", "iCal subscription", "cal.example.com:8443"}},
        {"https://bob:hunter2@cal.example.com/a.ics",
         {"cal.example.com", "iCal subscription", "cal.example.com"}},
        {"", {"calendar", "iCal subscription", "calendar"}},
        {std::nullopt, {"calendar", "iCal subscription", "calendar"}},
    };
    for (const auto& c : cases) {
        Description d = describe(c.url);
        EXPECT_EQ(d.owner, c.want.owner) << c.url.value_or("<null>");
        EXPECT_EQ(d.source, c.want.source) << c.url.value_or("<null>");
        EXPECT_EQ(d.suggested_name, c.want.suggested_name) << c.url.value_or("<null>");
    }
}

// Megabyte addresses, as pasted into the add view or stored in the list, on a 512 KiB stack:
// each rule answers as it would for a short one.
TEST(EntryRules, MegabyteAddresses) {
    testing::run_on_small_stack([] {
        const std::string run(1024 * 1024, 'a');
        struct Case {
            std::string url;
            bool valid;
        } cases[] = {
            {"https://long.example/" + run + ".ics", true},
            {"http://x/" + run + ".ICS?" + run, true},
            {"https://long.example/" + run, false},
            {"https://long.example/" + run + "\n" + run + ".ics", false},
            {"https://long.example/" + run + "\u2028.ics", false},
            {run + ".ics", false},
        };
        for (const auto& c : cases) EXPECT_EQ(is_valid_ics(c.url), c.valid) << c.url.substr(0, 30);

        Description google = describe("https://calendar.google.com/calendar/ical/" + run +
                                      "%40x.org/private-" + run + "/basic.ics");
        EXPECT_EQ(google.owner, run + "@x.org");
        EXPECT_EQ(google.source, "Google Calendar \u00b7 private address");
        EXPECT_EQ(google.suggested_name, run);
        // The owner part may not hold "/": this one is no Google Calendar address.
        EXPECT_EQ(
            describe("https://calendar.google.com/calendar/ical/" + run + "/" + run + "/basic.ics")
                .source,
            "iCal subscription");
        Description host = describe("https://" + run + ".example/feed.ics");
        EXPECT_EQ(host.source, "iCal subscription");
        EXPECT_EQ(host.owner.size(), run.size() + 8);
        EXPECT_EQ(blank_entry("https://x.example/" + run + ".ics", {}).name(), "x.example");
    });
}

TEST(NameFromOwner, Table) {
    EXPECT_EQ(name_from_owner("Jane.Doe@example.com"), "Jane Doe");
    EXPECT_EQ(name_from_owner("._.@example.com"), "._.@example.com");
    EXPECT_EQ(name_from_owner("cal.example.com"), "cal example com");
    EXPECT_EQ(name_from_owner(""), "");
}

TEST(NextFreeColor, Table) {
    auto with = [](std::vector<std::string> colors) {
        CalendarList list;
        for (auto& c : colors) list.emplace_back(ordered_json{{"color", c}});
        return list;
    };
    EXPECT_EQ(next_free_color({}), "#8FB4FF");
    EXPECT_EQ(next_free_color(with({"#8FB4FF", "#FFB37A"})), "#8FE0C0");
    EXPECT_EQ(next_free_color(with({"#8fb4ff"})), "#8FB4FF");  // compared exactly
    EXPECT_EQ(next_free_color(with(
                  {"#8FB4FF", "#8FE0C0", "#FFB37A", "#C79BFF", "#FF9BB0", "#8FB4FF", "#000000"})),
              "#FFB37A");
}

TEST(NewEntries, KeyOrderAndDefaults) {
    CalendarEntry ics = blank_entry("https://cal.example.com/a.ics", {});
    std::vector<std::string> keys;
    for (auto& [k, v] : ics.json().items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "name", "source", "color", "enabled",
                                              "url"}));
    EXPECT_EQ(ics.id().size(), 12u);
    EXPECT_EQ(ics.id().find_first_not_of("0123456789abcdef"), std::string::npos);

    CalendarEntry g = blank_google("pat.lee@corp.com", "primary", "", {ics});
    keys.clear();
    for (auto& [k, v] : g.json().items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "name", "source", "color", "enabled",
                                              "account", "calendar_id"}));
    EXPECT_EQ(g.name(), "pat lee");
    EXPECT_EQ(g.source(), "Google Calendar \u00b7 pat.lee@corp.com");
    EXPECT_EQ(g.color(), "#8FE0C0");
    EXPECT_EQ(blank_google("a@b", "c", "Team", {}).name(), "Team");
}

}  // namespace quorvel::calendars
