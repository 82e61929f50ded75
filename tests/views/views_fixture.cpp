/*
 * Gives the view tests a repeatable world and the tools to inspect it. SetUp pins the time zone,
 * clock and headless backend, and at() and meeting() then place events relative to that moment, so
 * they belong after it. Recorder::table() fills the callbacks with functions that append to the
 * recorder's calls, turning arguments into Arg values through the to_arg overloads. The finders
 * share one depth-first walk, and those that promise a single view throw when they find none or
 * several.
 */
#include "views_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "support/instant.h"
#include "support/settings.h"
#include "theme/theme.h"
#include "ui/card.h"
#include "views/settings_preferences.h"
#include "views/symbols.h"

namespace quorvel::views::testing {

namespace {
// The to_arg overloads are chosen by each callback's parameter types when table() fills its slots.
// A callback with a new parameter type may need an overload here.
Arg to_arg(const std::string& s) {
    return s;
}
Arg to_arg(bool b) {
    return b;
}
// A preference's value as the file holds it: its text, or the JSON of a number or a flag.
Arg to_arg(const support::ordered_json& value) {
    // Text is taken without JSON quotes, while flags and integers keep their own type, so a test
    // can compare with false or 5. Other values, such as fractions, lists or null, are recorded
    // through dump_json.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<int>();
    return support::dump_json(value);
}
Arg to_arg(const Event& e) {
    return e;
}
Arg to_arg(const std::optional<std::string>& s) {
    // No value becomes the monostate, which arg_text() prints as "none"; a present but empty
    // string stays a string.
    return s ? Arg(*s) : Arg();
}
}  // namespace

support::TimePoint at(int hour, int minute, int day_offset) {
    using namespace std::chrono;
    // The offset is added to a day count, so it crosses month ends correctly: -2 gives 30 April.
    year_month_day day{sys_days(year{2024} / May / 2) + days(day_offset)};
    return support::from_local(day, hour, minute);
}

// The calendar fields are the same for every meeting, to go with an ics_entry whose id is "work".
// Start and end share one day_offset.
Event meeting(const std::string& id, const std::string& summary, int h1, int m1, int h2, int m2,
              int day_offset) {
    Event e;
    e.id = id;
    e.calendar_id = "work";
    e.calendar_name = "Work";
    e.color = "#8FE0C0";
    e.summary = summary;
    e.start = support::local_instant(at(h1, m1, day_offset));
    e.end = support::local_instant(at(h2, m2, day_offset));
    // Worked out once, from the clock at this moment. Moving the clock later does not update it,
    // so a test that does so has to create its meetings again.
    e.status = calendar_data::status_at(e.start, e.end, support::now());
    return e;
}

calendars::CalendarEntry ics_entry(const std::string& id, const std::string& name,
                                   const std::string& color) {
    // The JSON library turns a braced list of pairs into an object when every pair starts with a
    // string.
    support::ordered_json j = {
        {"id", id},
        {"kind", "ics"},
        {"name", name},
        {"source", "Google Calendar"},
        {"color", color},
        {"url", "https://calendar.google.com/calendar/ical/a%40b.com/private-x/basic.ics"},
        {"enabled", true}};
    return calendars::CalendarEntry(j);
}

// Written out by hand in the order of the record() calls in table(); a new callback has to be
// added in both places under the same name. It does not depend on what was recorded or left out.
std::vector<std::string> Recorder::names() const {
    return {"refresh",
            "toggle_settings",
            "go_settings",
            "go_add",
            "quit",
            "toggle_event",
            "details",
            "toggle_login",
            "toggle_calendar",
            "remove_calendar",
            "rename_calendar",
            "draft_url",
            "draft_name",
            "draft_color",
            "toggle_help",
            "commit_add",
            "join",
            "copy",
            "help",
            "sign_in",
            "draft_caldav",
            "connect_caldav",
            "add_desktop",
            "toggle_pick",
            "commit_pick",
            "check_updates",
            "toggle_choice_menu",
            "set_preference"};
}

// The filled slots keep a pointer to this Recorder, so it must stay in place and outlive the
// returned Callbacks. A name in leave_out that matches no slot has no effect.
Callbacks Recorder::table(const std::vector<std::string>& leave_out) {
    auto offered = [&](const std::string& name) {
        return std::find(leave_out.begin(), leave_out.end(), name) == leave_out.end();
    };
    // Each slot records its own name and its arguments as Args.
    auto record = [&]<class... Params>(std::function<void(Params...)>& slot,
                                       const std::string& name) {
        // Leaves the slot an empty std::function, which tests as false.
        if (!offered(name)) return;
        slot = [this, name](Params... args) {
            std::vector<Arg> list;
            (list.push_back(to_arg(args)), ...);
            calls.push_back({name, std::move(list)});
        };
    };
    Callbacks c;
    record(c.refresh, "refresh");
    record(c.toggle_settings, "toggle_settings");
    record(c.go_settings, "go_settings");
    record(c.go_add, "go_add");
    record(c.quit, "quit");
    record(c.toggle_event, "toggle_event");
    record(c.details, "details");
    record(c.toggle_login, "toggle_login");
    record(c.toggle_calendar, "toggle_calendar");
    record(c.remove_calendar, "remove_calendar");
    record(c.rename_calendar, "rename_calendar");
    record(c.draft_url, "draft_url");
    record(c.draft_name, "draft_name");
    record(c.draft_color, "draft_color");
    record(c.toggle_help, "toggle_help");
    record(c.commit_add, "commit_add");
    record(c.join, "join");
    record(c.copy, "copy");
    record(c.help, "help");
    record(c.sign_in, "sign_in");
    record(c.draft_caldav, "draft_caldav");
    record(c.connect_caldav, "connect_caldav");
    record(c.add_desktop, "add_desktop");
    record(c.toggle_pick, "toggle_pick");
    record(c.commit_pick, "commit_pick");
    record(c.check_updates, "check_updates");
    record(c.toggle_choice_menu, "toggle_choice_menu");
    record(c.set_preference, "set_preference");
    return c;
}

// Strings are returned without quotes, so the string "true" and the flag true give the same text.
std::string arg_text(const Arg& arg) {
    if (auto* s = std::get_if<std::string>(&arg)) return *s;
    if (auto* b = std::get_if<bool>(&arg)) return *b ? "true" : "false";
    if (auto* n = std::get_if<int>(&arg)) return std::to_string(*n);
    if (auto* e = std::get_if<Event>(&arg)) return "event:" + e->id;
    return "none";
}

namespace {
// Adds a view before its subviews, and siblings in their stored order. The results of the finders
// inherit this order.
void walk(View& v, std::vector<View*>& out) {
    out.push_back(&v);
    for (auto& sub : v.subviews()) walk(*sub, out);
}
}  // namespace

std::vector<View*> all_views(View& root) {
    std::vector<View*> out;
    walk(root, out);
    return out;
}

std::vector<TextField*> texts(View& root, const std::string& t) {
    std::vector<TextField*> out;
    for (View* v : all_views(root))
        if (auto* tf = dynamic_cast<TextField*>(v); tf && tf->displayed_text() == t)
            out.push_back(tf);
    return out;
}

ui::Button& button_titled(View& root, const std::string& title) {
    std::vector<ui::Button*> found;
    // Buttons without a title field are skipped. GoogleTest reports the exception below as a
    // failure of the running test, so callers can use the reference without checking it.
    for (auto* b : all_of<ui::Button>(root))
        if (b->title_field() && b->title_field()->string_value() == title) found.push_back(b);
    if (found.size() != 1)
        throw std::runtime_error("expected one button \"" + title + "\", found " +
                                 std::to_string(found.size()));
    return *found.front();
}

ui::IconButton& icon_button_showing(View& root, const std::string& symbol) {
    std::vector<ui::IconButton*> found;
    for (auto* b : all_of<ui::IconButton>(root))
        if (b->icon() && b->icon()->image() && b->icon()->image()->symbol_name() == symbol)
            found.push_back(b);
    if (found.size() != 1)
        throw std::runtime_error("expected one icon button \"" + symbol + "\", found " +
                                 std::to_string(found.size()));
    return *found.front();
}

TextField& text(View& root, const std::string& t) {
    auto found = texts(root, t);
    if (found.size() != 1)
        throw std::runtime_error("expected one label \"" + t + "\", found " +
                                 std::to_string(found.size()));
    return *found.front();
}

std::vector<std::string> all_texts(View& root) {
    std::vector<std::string> out;
    for (View* v : all_views(root))
        if (auto* tf = dynamic_cast<TextField*>(v); tf && !tf->is_editable())
            out.push_back(tf->displayed_text());
    return out;
}

Rect in_root(const View& v, const View& root) {
    Rect r = v.frame();
    // Each step moves the frame into the next view up, taking off that view's bounds origin, which
    // is not zero when it is scrolled. A view at x 10 in a parent at x 20 with bounds x 5 ends at
    // 25. The root's own frame and bounds are not counted, and the size is unchanged.
    for (const View* p = v.superview(); p && p != &root; p = p->superview()) {
        r.x += p->frame().x - p->bounds().x;
        r.y += p->frame().y - p->bounds().y;
    }
    return r;
}

double preference_rows_height() {
    // A row is 46 high; a list's row has its 30-point field and 8 points under it.
    double height = 0;
    // Two plain rows and one list row give 46 + 46 + 84 = 176.
    for (const PreferenceRow& row : PREFERENCE_ROWS)
        height += std::holds_alternative<const preferences::TextList*>(row) ? 46 + 38 : 46;
    return height;
}

// Compares with a small tolerance because the channels are floating-point numbers. Each channel is
// a separate EXPECT, so one failure does not hide the others.
void expect_color(const Color& actual, const Color& expected, const std::string& what) {
    EXPECT_NEAR(actual.r, expected.r, 1e-6) << what;
    EXPECT_NEAR(actual.g, expected.g, 1e-6) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-6) << what;
    EXPECT_NEAR(actual.a, expected.a, 1e-6) << what;
}

// Stacks the three parts by the heights passed in, which must match the views' real ones: only
// origins are set here, not sizes. Heights of 50, 200 and 40 put the body at 50 and the footer at
// 250 in a root 290 high.
std::shared_ptr<View> compose(const std::shared_ptr<View>& header, double hh,
                              const std::shared_ptr<View>& body, double bh,
                              const std::shared_ptr<View>& footer, double fh) {
    auto root = std::make_shared<ui::Card>(Rect{0, 0, W, hh + bh + fh});
    root->configure({.fill = theme::BG_POPOVER, .radius = 0});
    header->set_frame_origin({0, 0});
    body->set_frame_origin({0, hh});
    footer->set_frame_origin({0, hh + bh});
    root->add_subview(header);
    root->add_subview(body);
    root->add_subview(footer);
    return root;
}

std::filesystem::path render_dir() {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "quorvel-view-renders";
    if (const char* d = std::getenv("QUORVEL_RENDER_DIR")) dir = d;
    // Creates missing parent folders too, and accepts a folder that already exists.
    std::filesystem::create_directories(dir);
    return dir;
}

void ViewsTest::SetUp() {
    // The zone has to be set before at() is called below, since 10:30 is converted from local
    // time. tzset() makes the C library read the new value.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    support::reset_settings();
    support::fix_clock(at(10, 30));
    backend = &platform::headless::install();
    set_symbol_source({});
}

// Runs before the fixture's members are destroyed, so home still exists while the settings are
// reset. The clock is released so that the pinned time does not carry over into other tests.
void ViewsTest::TearDown() {
    set_symbol_source({});
    support::reset_settings();
    support::reset_clock();
}

// The default empty list gives a state with no calendars. The version is a constant, so views that
// show it do not vary between builds.
State ViewsTest::make_state(calendars::CalendarList list) {
    State s(std::move(list), false);
    s.version = "1.4.2";
    return s;
}

}  // namespace quorvel::views::testing
