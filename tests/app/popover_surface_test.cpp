// The popover as the user works it: what they set survives the per-second rebuild, the
// keyboard reaches every control, and the item's tooltip keeps out of the way.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

#include "app_fixture.h"
#include "calendars/calendars.h"
#include "platform/scroll_view.h"
#include "platform/text_field.h"
#include "ui/ui.h"
#include "views/views.h"

namespace quorvel::app {

using platform::Key;
using platform::View;

namespace {

View* find_view(View& v, const std::function<bool(View&)>& match) {
    if (match(v)) return &v;
    for (auto& c : v.subviews())
        if (View* f = find_view(*c, match)) return f;
    return nullptr;
}

View* by_identifier(View& root, const std::string& id) {
    return find_view(root, [&](View& v) { return v.identifier() == id; });
}

// The meeting a view belongs to: the identifier of its row or card.
std::string owner_of(const View* v) {
    for (; v; v = v->superview())
        if (!v->identifier().empty()) return v->identifier();
    return "";
}

platform::Point centre(View& v) {
    platform::Rect r = v.frame_in_root();
    return {r.x + r.width / 2, r.y + r.height / 2};
}

}  // namespace

class PopoverSurfaceTest : public AppTest {
  protected:
    // A long day: a meeting every half hour from 08:00, each 25 minutes, all with a link; at
    // T0 (10:00) the fifth has just started.
    AppDelegate& start_day(int meetings = 16) {
        for (int k = 0; k < meetings; ++k) {
            calendar_data::Event e = meeting("M" + std::to_string(k), -7200 + k * 1800.0, 25);
            e.join_url = "https://meet.example.com/m" + std::to_string(k);
            day.push_back(e);
        }
        return start();
    }
    // A day far longer than the list builds at once: a meeting every 3 minutes from 08:00,
    // each 2 minutes long (at 10:00, 40 are past and the 41st is on), then tomorrow's first.
    AppDelegate& start_long_day(int meetings) {
        for (int k = 0; k < meetings; ++k)
            day.push_back(meeting("M" + std::to_string(k), -7200 + k * 180.0, 2));
        day.push_back(meeting("Tomorrow", 24 * 3600.0));
        return start();
    }
    AppDelegate& start() {
        calendars::CalendarList list{calendars::CalendarEntry(
            support::ordered_json{{"id", "cal"},
                                  {"kind", calendars::ICS_KIND},
                                  {"name", "Work"},
                                  {"url", "https://example.com/work.ics"}})};
        AppOptions o;
        o.calendars = list;
        o.start_loops = false;
        o.fetch = [this](const calendars::CalendarList&) {
            return calendar_data::FetchResult{day, {}};
        };
        delegate = std::make_unique<AppDelegate>(*backend, o);
        delegate->applicationDidFinishLaunching();
        settle();
        return *delegate;
    }
    platform::headless::HeadlessPopover& popover() { return *backend->last_popover(); }
    View& root() { return *delegate->controller().view(); }
    platform::KeyFocus& focus() { return popover().window().router().key_focus(); }
    View* focused() { return focus().focused(); }
    platform::ScrollView* day_list() {
        return dynamic_cast<platform::ScrollView*>(by_identifier(root(), "day-list"));
    }
    void key(Key k, bool shift = false) {
        popover().press_key(k, shift);
        backend->application().run_pending();
    }
    // One tick of the open popover's timer, then a rebuild of the content as a refresh's
    // result brings one: what the user set survives both.
    void tick() {
        backend->application().advance(1.0);
        int before = delegate->controller().render_count();
        delegate->popover().rerender();
        ASSERT_GT(delegate->controller().render_count(), before);
    }
    // The rows of the list not made yet.
    int unmade_rows() {
        int n = 0;
        find_view(root(), [&](View& v) {
            n += v.is_deferred() && v.identifier().starts_with("event:");
            return false;
        });
        return n;
    }
    bool focus_shows() {
        return focused() && focused()->visible_rect_in_root().height == focused()->frame().height;
    }
    // Tab until the focused control's accessible name holds `text`; false after a round.
    bool tab_to(const std::string& text) {
        for (int i = 0; i < 60; ++i) {
            if (focused() && focused()->accessibility_name().find(text) != std::string::npos)
                return true;
            key(Key::Tab);
        }
        return false;
    }

    std::vector<calendar_data::Event> day;
};

TEST_F(PopoverSurfaceTest, TheUsersScrollHoldsOverTicksUntilTheFocusRowChanges) {
    auto& d = start_day();
    item().click();
    ASSERT_NE(day_list(), nullptr);
    const double automatic = day_list()->content_offset().y;
    // The focus row (the meeting now) one row below the top edge.
    EXPECT_EQ(automatic, 4 * (views::ROW_H + 1) - views::ROW_H);

    popover().window().scroll(centre(*day_list()), 200);
    const double scrolled = day_list()->content_offset().y;
    ASSERT_EQ(scrolled, automatic + 200);
    for (int i = 0; i < 3; ++i) {
        std::weak_ptr<View> before = day_list()->weak_from_this();
        tick();
        ASSERT_TRUE(before.expired()) << "the list was not rebuilt";
        EXPECT_EQ(day_list()->content_offset().y, scrolled) << "tick " << i;
    }
    // A click lands on the row that the user scrolled to.
    View* row = popover().window().router().root()->hitTest(centre(*day_list()));
    std::string under = owner_of(row);
    popover().window().click(centre(*day_list()));
    EXPECT_EQ("event:" + d.state().expanded_event_id.value_or(""), under);
    EXPECT_EQ(day_list()->content_offset().y, scrolled);
    d.callbacks().toggle_event(*d.state().expanded_event_id);

    // The meeting ends (10:25): the next one is the focus row, and the offset follows it.
    at(25 * 60 + 1);
    tick();
    EXPECT_EQ(day_list()->content_offset().y, 5 * (views::ROW_H + 1) - views::ROW_H);

    // Scrolled again, then closed and opened: the automatic offset.
    popover().window().scroll(centre(*day_list()), -100);
    item().click();
    item().click();
    EXPECT_EQ(day_list()->content_offset().y, 5 * (views::ROW_H + 1) - views::ROW_H);
}

TEST_F(PopoverSurfaceTest, FocusHoverAndExpandedRowSurviveTicks) {
    auto& d = start_day();
    item().click();
    // Opening focuses the coming meeting's Join.
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->accessibility_name(), "Join M5");
    EXPECT_EQ(owner_of(focused()), "card:cal:M5");

    key(Key::Tab);  // the first row of the day
    key(Key::Down);
    key(Key::Down);
    ASSERT_EQ(owner_of(focused()), "event:cal:M2");
    key(Key::Right);
    EXPECT_EQ(d.state().expanded_event_id, "cal:M2");
    key(Key::Tab);  // the expanded row's Join
    ASSERT_EQ(focused()->accessibility_name(), "Join M2");
    ASSERT_EQ(owner_of(focused()), "event:cal:M2");

    // The pointer rests on a row of the header's refresh button.
    auto* refresh = dynamic_cast<ui::HoverView*>(find_view(root(), [](View& v) {
        auto* b = dynamic_cast<ui::IconButton*>(&v);
        return b && b->icon() && b->icon()->image() &&
               b->icon()->image()->symbol_name() == "arrow.clockwise";
    }));
    ASSERT_NE(refresh, nullptr);
    popover().window().move(centre(*refresh));
    ASSERT_TRUE(refresh->is_hovered());

    for (int i = 0; i < 3; ++i) {
        std::weak_ptr<View> before = focused()->weak_from_this();
        tick();
        ASSERT_NE(focused(), nullptr);
        EXPECT_NE(focused(), before.lock().get()) << "the views were not rebuilt";
        EXPECT_TRUE(focused()->has_key_focus());
        EXPECT_EQ(focused()->accessibility_name(), "Join M2");
        EXPECT_EQ(owner_of(focused()), "event:cal:M2");
        EXPECT_EQ(d.state().expanded_event_id, "cal:M2");
        auto hovered = popover().window().router().hovered_views();
        ASSERT_FALSE(hovered.empty());
        auto* now = dynamic_cast<ui::IconButton*>(hovered.back());
        ASSERT_NE(now, nullptr);
        EXPECT_TRUE(now->is_hovered());
    }
    // Only one control draws as focused.
    int rings = 0;
    find_view(root(), [&](View& v) {
        rings += v.has_key_focus();
        return false;
    });
    EXPECT_EQ(rings, 1);
}

TEST_F(PopoverSurfaceTest, WithoutAComingMeetingTheFirstRowHasTheFocus) {
    start_day(5);  // the last of the day is on now, nothing is to come
    item().click();
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(owner_of(focused()), "event:cal:M0");
    EXPECT_EQ(focused()->accessibility_role(), platform::AccessibleRole::ListItem);
}

TEST_F(PopoverSurfaceTest, ATypedTextKeepsItsCaretAndSelectionThroughARebuild) {
    auto& d = start_day();
    item().click();
    d.callbacks().go_add();
    ASSERT_EQ(d.state().view, views::PopoverView::Add);
    // The form opens on its address field.
    auto* field = dynamic_cast<platform::TextField*>(focused());
    ASSERT_NE(field, nullptr);
    popover().window().type("https://example.org/feed");
    // Typing a web address may have rebuilt the form ("Checking…" under the field).
    field = dynamic_cast<platform::TextField*>(focused());
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->caret(), 24u);
    field->set_selection(8, 15);  // "example"
    d.popover().rerender();
    auto* again = dynamic_cast<platform::TextField*>(focused());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, field);
    EXPECT_TRUE(again->has_editor());
    EXPECT_EQ(again->string_value(), "https://example.org/feed");
    EXPECT_EQ(again->selection_anchor(), 8u);
    EXPECT_EQ(again->caret(), 15u);
    // Typing replaces the selection there.
    popover().window().type("sample");
    EXPECT_EQ(d.state().draft["url"], "https://sample.org/feed");
    popover().window().backspace();
    EXPECT_EQ(d.state().draft["url"], "https://sampl.org/feed");
}

TEST_F(PopoverSurfaceTest, EveryViewFitsAShortScreen) {
    start_day();
    backend->set_screen_room(300);
    item().click();
    EXPECT_LE(popover().content_size().height, 300);
    delegate->popover().show_view(views::PopoverView::Settings);
    EXPECT_LE(popover().content_size().height, 300);
    // The body scrolls between header and footer, which stay whole.
    auto* body = dynamic_cast<platform::ScrollView*>(by_identifier(root(), "body"));
    ASSERT_NE(body, nullptr);
    EXPECT_GT(body->max_offset_y(), 0);
    auto parts = root().subviews();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]->frame().height, 48);
    EXPECT_EQ(parts[2]->frame().height, 36);
    EXPECT_EQ(parts[2]->frame().max_y(), popover().content_size().height);
}

TEST_F(PopoverSurfaceTest, NoToolTipWhileThePopoverIsShown) {
    auto& d = start_day();
    ASSERT_FALSE(item().tooltip_suppressed());
    item().click();
    EXPECT_TRUE(item().tooltip_suppressed());
    tick();
    EXPECT_TRUE(item().tooltip_suppressed());
    // A view switch passes through a closed popover: the tooltip stays away.
    d.popover().show_view(views::PopoverView::Settings);
    EXPECT_TRUE(item().tooltip_suppressed());
    item().click();
    EXPECT_FALSE(item().tooltip_suppressed());
    EXPECT_FALSE(item().tooltip_text().empty());
    // Closed by a click elsewhere, or by Escape.
    item().click();
    popover().click_outside();
    EXPECT_FALSE(item().tooltip_suppressed());
    item().click();
    key(Key::Escape);
    EXPECT_FALSE(popover().is_shown());
    EXPECT_FALSE(item().tooltip_suppressed());
}

TEST_F(PopoverSurfaceTest, EscapeGoesBackOneStep) {
    auto& d = start_day();
    item().click();
    key(Key::Tab);
    key(Key::Return);  // Enter on a row expands it
    ASSERT_TRUE(d.state().expanded_event_id);
    key(Key::Escape);
    EXPECT_FALSE(d.state().expanded_event_id);
    EXPECT_TRUE(popover().is_shown());
    for (auto view : {views::PopoverView::Settings, views::PopoverView::Add}) {
        d.popover().show_view(view);
        key(Key::Escape);
        EXPECT_EQ(d.state().view, views::PopoverView::Menu);
        EXPECT_TRUE(popover().is_shown());
    }
    key(Key::Escape);
    EXPECT_FALSE(popover().is_shown());
}

TEST_F(PopoverSurfaceTest, TabGoesInReadingOrderAndArrowsKeepRowsInView) {
    start_day();
    item().click();
    std::vector<std::string> names;
    for (View* v : focus().tab_chain()) names.push_back(v->accessibility_name());
    // Header icons, the cards' Joins, each row, then Quit.
    ASSERT_GE(names.size(), 2u + 2 + 16 + 1);
    EXPECT_EQ(dynamic_cast<ui::IconButton*>(focus().tab_chain()[0])->icon()->image()->symbol_name(),
              "arrow.clockwise");
    EXPECT_EQ(names[2], "Join M4");
    EXPECT_EQ(owner_of(focus().tab_chain()[2]), "card:cal:M4");
    EXPECT_EQ(owner_of(focus().tab_chain()[3]), "card:cal:M5");
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(owner_of(focus().tab_chain()[4 + k]), "event:cal:M" + std::to_string(k));
    EXPECT_EQ(names.back(), "Quit");

    // Down to the last row: each one scrolled into view.
    key(Key::Tab);
    for (int k = 1; k < 16; ++k) {
        key(Key::Down);
        ASSERT_EQ(owner_of(focused()), "event:cal:M" + std::to_string(k));
        platform::Rect row = focused()->visible_rect_in_root();
        EXPECT_EQ(row.height, views::ROW_H) << k;
    }
    key(Key::Down);  // the last stays
    EXPECT_EQ(owner_of(focused()), "event:cal:M15");
    // The scroll the keyboard made holds like the wheel's.
    double offset = day_list()->content_offset().y;
    tick();
    EXPECT_EQ(day_list()->content_offset().y, offset);
    // Shift+Tab goes back, Tab wraps around to the header.
    key(Key::Tab);
    EXPECT_EQ(focused()->accessibility_name(), "Quit");
    key(Key::Tab);
    EXPECT_EQ(focused(), focus().tab_chain().front());
    key(Key::Tab, true);
    EXPECT_EQ(focused()->accessibility_name(), "Quit");
}

TEST_F(PopoverSurfaceTest, AKeyboardAloneJoinsTheNextMeetingAndAddsACalendar) {
    auto& d = start_day();
    item().click();
    key(Key::Return);  // on the coming meeting's Join
    EXPECT_EQ(backend->system().opened().back(), "https://meet.example.com/m5");
    EXPECT_FALSE(popover().is_shown());

    item().click();
    ASSERT_TRUE(tab_to("")) << "no focus";
    key(Key::Tab, true);  // back from the Join to the header
    key(Key::Tab, true);
    key(Key::Tab, true);
    ASSERT_NE(dynamic_cast<ui::IconButton*>(focused()), nullptr);
    key(Key::Tab);  // the settings button, right of refresh
    key(Key::Space);
    ASSERT_EQ(d.state().view, views::PopoverView::Settings);
    ASSERT_TRUE(tab_to("Add calendar"));
    key(Key::Return);
    ASSERT_EQ(d.state().view, views::PopoverView::Add);

    // address → name → colours → Cancel → Add
    const std::string url =
        "https://calendar.google.com/calendar/ical/team%40example.com/basic.ics";
    popover().window().type(url);
    ASSERT_TRUE(calendars::is_valid_ics(d.state().draft["url"]));
    key(Key::Tab);
    auto* name = dynamic_cast<platform::TextField*>(focused());
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->string_value().empty());
    popover().window().type("Team days");
    key(Key::Tab);
    auto* swatch = dynamic_cast<ui::Swatch*>(focused());
    ASSERT_NE(swatch, nullptr);
    EXPECT_TRUE(swatch->is_selected());
    const std::string first_colour = d.state().draft["color"];
    key(Key::Right);  // picks the next colour
    swatch = dynamic_cast<ui::Swatch*>(focused());
    ASSERT_NE(swatch, nullptr);
    EXPECT_TRUE(swatch->is_selected());
    EXPECT_NE(d.state().draft["color"], first_colour);
    const std::string colour = d.state().draft["color"];
    // The other sources' sections, below the address's, come before Cancel in reading order.
    key(Key::Tab);
    ASSERT_TRUE(tab_to("Cancel"));
    key(Key::Tab);
    EXPECT_EQ(focused()->accessibility_name(), "Add");
    auto in_name_field = [&] {
        auto* field = dynamic_cast<platform::TextField*>(focused());
        return field && field->string_value() == "Team days";
    };
    for (int i = 0; i < 60 && !in_name_field(); ++i) key(Key::Tab, true);
    ASSERT_TRUE(in_name_field());  // back in the name field: Enter adds
    key(Key::Return);
    settle();
    EXPECT_EQ(d.state().view, views::PopoverView::Settings);
    auto list = calendars::load();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().name(), "Team days");
    EXPECT_EQ(list.back().color(), colour);
}

TEST_F(PopoverSurfaceTest, SettingsSwitchesAndChoicesByKeys) {
    auto& d = start_day();
    item().click();
    d.popover().show_view(views::PopoverView::Settings);
    key(Key::Down);  // the first key shows the focus on the first control
    auto* toggle = dynamic_cast<ui::Switch*>(focused());
    ASSERT_NE(toggle, nullptr);
    bool was = d.state().launch_at_login;
    key(Key::Space);
    EXPECT_NE(d.state().launch_at_login, was);
    key(was ? Key::Right : Key::Left);
    EXPECT_EQ(d.state().launch_at_login, was);
    // A choice row: Left and Right step through its values, Space opens its menu.
    View* choice = nullptr;
    for (View* v : focus().tab_chain())
        if (dynamic_cast<ui::HoverView*>(v) && find_view(*v, [](View& c) {
                auto* img = dynamic_cast<platform::ImageView*>(&c);
                return img && img->image() && img->image()->symbol_name() == "chevron.down";
            }))
            choice = v;
    ASSERT_NE(choice, nullptr);
    focus().focus(choice);
    std::string before = choice->accessibility_name();
    key(Key::Right);
    ASSERT_NE(focused(), nullptr);
    EXPECT_NE(focused()->accessibility_name(), before);
    key(Key::Left);
    EXPECT_EQ(focused()->accessibility_name(), before);
    key(Key::Space);
    ASSERT_TRUE(d.state().open_choice_menu);
    key(Key::Down);  // into the menu
    key(Key::Escape);
    EXPECT_FALSE(d.state().open_choice_menu);
    EXPECT_EQ(d.state().view, views::PopoverView::Settings);
}

// Each second only what follows the clock changes in the open menu, and only there is it
// drawn again: a render kept and repainted where the views asked stays the picture a whole
// new render gives, and the texts are those a rebuild gives.
TEST_F(PopoverSurfaceTest, ATickDrawsAgainOnlyWhatChanged) {
    auto& d = start_day();
    item().click();
    auto& window = popover().window();
    std::optional<platform::headless::Rendering> kept(window.render(2));

    // Every view with its text and where it shows, in tree order.
    struct Seen {
        std::string text;
        platform::Rect at;
    };
    auto look = [&] {
        std::vector<Seen> out;
        find_view(root(), [&](View& v) {
            auto* f = dynamic_cast<platform::TextField*>(&v);
            out.push_back({f ? f->string_value() : "", v.visible_rect_in_root()});
            return false;
        });
        return out;
    };
    auto names = [&] {
        std::vector<std::string> out;
        find_view(root(), [&](View& v) {
            out.push_back(v.accessibility_name());
            return false;
        });
        return out;
    };
    auto listed = [](const std::vector<platform::Rect>& rects, platform::Rect r) {
        return std::find(rects.begin(), rects.end(), r) != rects.end();
    };
    // A view that moves with its parent is drawn again with the parent.
    auto covered = [](const std::vector<platform::Rect>& rects, platform::Rect r) {
        return std::any_of(rects.begin(), rects.end(), [&](platform::Rect d) {
            return d.x <= r.x && d.y <= r.y && d.max_x() >= r.max_x() && d.max_y() >= r.max_y();
        });
    };

    // Pixels that differ by more than the rounding between a shape kept and composited and
    // the same shape drawn in place where a clip cuts it (2 of 255 on an antialiased edge).
    auto differing = [](const platform::headless::Rendering& a,
                        const platform::headless::Rendering& b) {
        if (a.width_px() != b.width_px() || a.height_px() != b.height_px()) return -1;
        int n = 0;
        for (int y = 0; y < a.height_px(); ++y)
            for (int x = 0; x < a.width_px(); ++x) {
                auto p = a.at_px(x, y), q = b.at_px(x, y);
                n += std::abs(p.r - q.r) > 2 || std::abs(p.g - q.g) > 2 ||
                     std::abs(p.b - q.b) > 2 || std::abs(p.a - q.a) > 2;
            }
        return n;
    };
    // The kept picture is the whole one, and the followed views stand, read and draw as
    // freshly built ones.
    auto check_against_rebuild = [&](int second) {
        platform::headless::Rendering whole = window.render(2);
        EXPECT_EQ(differing(*kept, whole), 0) << "repainted picture at second " << second;
        std::vector<Seen> followed = look();
        std::vector<std::string> followed_names = names();
        d.popover().rerender();
        std::vector<Seen> built = look();
        EXPECT_EQ(followed_names, names()) << "what a reader hears at second " << second;
        ASSERT_EQ(followed.size(), built.size()) << "second " << second;
        for (std::size_t i = 0; i < built.size(); ++i) {
            EXPECT_EQ(followed[i].text, built[i].text) << "second " << second;
            EXPECT_EQ(followed[i].at, built[i].at) << "second " << second << ", view " << i;
        }
        kept.emplace(window.render(2));
        EXPECT_EQ(differing(whole, *kept), 0) << "followed views draw otherwise at " << second;
    };

    std::vector<int> rebuilt_at;
    for (int second = 1; second <= 1510; ++second) {
        std::vector<Seen> before = look();
        int renders = d.controller().render_count();
        backend->application().advance(1.0);
        if (d.controller().render_count() != renders) {
            rebuilt_at.push_back(second);
            kept.emplace(window.render(2));
            continue;
        }
        std::vector<Seen> after = look();
        ASSERT_EQ(after.size(), before.size()) << "second " << second;
        std::vector<platform::Rect> changed;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i].text == before[i].text && after[i].at == before[i].at) continue;
            for (platform::Rect r : {before[i].at, after[i].at})
                if (r.width > 0 && r.height > 0) changed.push_back(r);
        }
        // The cards' seconds move every second.
        ASSERT_FALSE(changed.empty()) << "nothing followed the clock at second " << second;
        for (platform::Rect r : window.damage())
            EXPECT_TRUE(listed(changed, r)) << "second " << second << ": damage at " << r.x << ","
                                            << r.y << " " << r.width << "x" << r.height;
        for (platform::Rect r : changed)
            EXPECT_TRUE(covered(window.damage(), r))
                << "second " << second << ": undamaged " << r.x << "," << r.y;
        window.repaint(*kept);
        if (second % 100 == 0 || second == 1510) {
            int renders_before = d.controller().render_count();
            check_against_rebuild(second);
            ASSERT_GT(d.controller().render_count(), renders_before);
        }
    }
    // Texts that change their width ("in 1h 00m" at once, "2h ago" at 10:01) move their
    // neighbours in place. Rebuilt only as the clock changes more: the started meeting's
    // five minutes end, then the meeting itself.
    EXPECT_EQ(rebuilt_at, (std::vector<int>{301, 1500}));
}

}  // namespace quorvel::app

namespace quorvel::app {

// A long day's list makes only the rows near sight; the keys still reach every meeting, each
// made and scrolled into view as the focus comes to it, and go on past the last.
TEST_F(PopoverSurfaceTest, UpDownAndTabReachRowsOfALongDayNotYetMade) {
    const int n = 300;
    start_long_day(n);
    item().click();
    ASSERT_GT(unmade_rows(), n / 2) << "the list was built whole";
    for (int i = 0; i < 12 && owner_of(focused()) != "event:cal:M0"; ++i) key(Key::Tab);
    ASSERT_EQ(owner_of(focused()), "event:cal:M0");

    for (int k = 1; k <= n; ++k) {
        key(Key::Down);
        const std::string want = k < n ? "event:cal:M" + std::to_string(k) : "event:cal:Tomorrow";
        ASSERT_EQ(owner_of(focused()), want);
        ASSERT_NE(dynamic_cast<ui::HoverView*>(focused()), nullptr) << want << " is not made";
        ASSERT_TRUE(focus_shows()) << want << " is not in view";
        if (k == n / 2) {
            // A rebuild makes the list anew around its automatic offset: the row keeps the
            // focus and stays in view.
            tick();
            ASSERT_EQ(owner_of(focused()), want);
            ASSERT_TRUE(focused()->has_key_focus());
            ASSERT_TRUE(focus_shows());
        }
    }
    key(Key::Down);  // tomorrow's row is the last
    EXPECT_EQ(owner_of(focused()), "event:cal:Tomorrow");
    key(Key::Tab);
    EXPECT_EQ(focused()->accessibility_name(), "Quit");
    key(Key::Tab, true);
    EXPECT_EQ(owner_of(focused()), "event:cal:Tomorrow");
    key(Key::Tab, true);
    EXPECT_EQ(owner_of(focused()), "event:cal:M" + std::to_string(n - 1));
    EXPECT_TRUE(focus_shows());
}

// Shift+Tab from the footer back through every row, into an opened row out of sight by its
// last button first (an opened row is made wherever it stands); Tab from the first row
// forward to the footer.
TEST_F(PopoverSurfaceTest, TabBothWaysThroughALongDayNotYetMade) {
    const int n = 300;
    auto& d = start_long_day(n);
    item().click();
    d.callbacks().toggle_event("cal:M200");
    ASSERT_GT(unmade_rows(), n / 2);
    View* opened = by_identifier(root(), "event:cal:M200");
    ASSERT_NE(opened, nullptr);
    EXPECT_FALSE(opened->is_deferred());
    ASSERT_TRUE(by_identifier(root(), "event:cal:M199")->is_deferred());
    // Back from the card's Join over the header, around to the footer.
    for (int i = 0; i < 12 && !(focused() && focused()->accessibility_name() == "Quit"); ++i)
        key(Key::Tab, true);
    ASSERT_EQ(focused()->accessibility_name(), "Quit");

    key(Key::Tab, true);
    ASSERT_EQ(owner_of(focused()), "event:cal:Tomorrow");
    for (int k = n - 1; k >= 0; --k) {
        const std::string want = "event:cal:M" + std::to_string(k);
        key(Key::Tab, true);
        if (k == 200) {
            ASSERT_EQ(focused()->accessibility_name(), "Details");
            ASSERT_EQ(owner_of(focused()), want);
            key(Key::Tab, true);
        }
        ASSERT_EQ(owner_of(focused()), want);
        ASSERT_NE(dynamic_cast<ui::HoverView*>(focused()), nullptr) << want << " is not made";
        ASSERT_TRUE(focus_shows()) << want << " is not in view";
    }

    item().click();
    item().click();
    if (d.state().expanded_event_id) d.callbacks().toggle_event(*d.state().expanded_event_id);
    for (int i = 0; i < 12 && owner_of(focused()) != "event:cal:M0"; ++i) key(Key::Tab);
    ASSERT_EQ(owner_of(focused()), "event:cal:M0");
    for (int k = 1; k <= n; ++k) {
        key(Key::Tab);
        const std::string want = k < n ? "event:cal:M" + std::to_string(k) : "event:cal:Tomorrow";
        ASSERT_EQ(owner_of(focused()), want);
        ASSERT_TRUE(focus_shows()) << want << " is not in view";
    }
    key(Key::Tab);
    EXPECT_EQ(focused()->accessibility_name(), "Quit");
}

}  // namespace quorvel::app
