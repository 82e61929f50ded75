#include <algorithm>
#include <chrono>
#include <utility>

#include "calendar_data/time_texts.h"
#include "platform/scroll_view.h"
#include "support/instant.h"
#include "ui/ui.h"
#include "views/binding.h"
#include "views/parts.h"
#include "views/symbols.h"
#include "views/views.h"

namespace quorvel::views {

using platform::Rect;
using theme::white;

namespace {

// A whole-width row that reacts to clicks only when its action exists.
void clickable(ui::HoverView& row, std::function<void()> on_click, double radius,
               std::optional<Color> hover = theme::BG_HOVER) {
    // The test comes before the move. Without an action the row also loses its hover fill and hand
    // cursor.
    if (on_click)
        row.configure({.on_click = std::move(on_click),
                       .hover_color = hover,
                       .radius = radius,
                       .hand = true});
    else
        row.configure({.hover_color = ui::NO_FILL, .radius = radius});
}

// The first control of a part, in tree order.
View* first_control(View& v) {
    if (v.accepts_key_focus()) return &v;
    for (const auto& c : v.subviews())
        if (View* f = first_control(*c)) return f;
    return nullptr;
}

// The list element, placed under the previous one with a 1-point gap.
struct Element {
    std::shared_ptr<View> view;
    double height;
};

// Up to this many rows a day list is built whole.
constexpr std::size_t WHOLE_LIST_ROWS = 100;

// The badges of a row, as drawn (text, accent) and as read ("next, clash").
struct Badges {
    std::vector<std::pair<std::string, bool>> shown;
    std::string spoken;
};

Badges row_badges(const Event& event, bool is_next, bool next_day) {
    Badges out;
    if (next_day) return out;
    auto add = [&](const char* text, bool accent) {
        out.shown.emplace_back(text, accent);
        out.spoken += (out.spoken.empty() ? "" : ", ") + std::string(text);
    };
    bool past = event.status == calendar_data::EventStatus::Past;
    // A clash is worth seeing beside NOW or NEXT as well: the user has to pick one.
    if (event.status == calendar_data::EventStatus::Now)
        add("now", true);
    else if (is_next)
        add("next", true);
    if (event.clashes && !past) add("clash", false);
    return out;
}

// A row of the day list that is built only when it comes near sight: a day may hold hundreds
// of meetings, the list shows a dozen, and the popover is rebuilt every second. Unbuilt, it
// carries the row's identifier and stands in for its list item (the name a reader hears,
// its open state, a stop of the keys), so the keyboard and a reader reach every meeting.
class DeferredRow : public ui::FlippedView {
  public:
    DeferredRow(Rect frame, Event event, const State& state, const Callbacks& callbacks,
                bool is_next, bool next_day)
        : ui::FlippedView(frame),
          m_event(std::move(event)),
          m_state(state),
          m_callbacks(callbacks),
          m_is_next(is_next),
          m_next_day(next_day) {
        set_identifier("event:" + m_event.id);
    }
    bool is_deferred() const override { return !m_built; }
    void build_deferred() override {
        if (m_built) return;
        m_built = true;
        // The row's views stand under this one as under the row's own container.
        auto row =
            build_event_row(m_event, m_state, m_callbacks, frame().width, m_is_next, m_next_day)
                .view;
        row->set_identifier({});
        add_subview(row);
    }
    void drawRect(platform::Painter& painter, Rect dirty) override {
        build_deferred();
        ui::FlippedView::drawRect(painter, dirty);
    }

    bool accepts_key_focus() const override { return !m_built && expandable(); }
    bool perform_key_activation() override {
        build_deferred();
        View* first = first_control(*this);
        return first && first->perform_key_activation();
    }
    platform::AccessibleRole accessibility_role() const override {
        return !m_built && expandable() ? platform::AccessibleRole::ListItem
                                        : ui::FlippedView::accessibility_role();
    }
    std::string accessibility_name() const override {
        if (m_built) return ui::FlippedView::accessibility_name();
        return spoken_row(m_event, row_badges(m_event, m_is_next, m_next_day).spoken);
    }
    std::optional<bool> accessibility_expanded() const override {
        if (m_built || !expandable()) return std::nullopt;
        return m_state.expanded_event_id && *m_state.expanded_event_id == m_event.id;
    }

  private:
    // The row is a control (and a list item) when it opens.
    bool expandable() const { return static_cast<bool>(m_callbacks.toggle_event); }

    Event m_event;
    const State& m_state;
    const Callbacks& m_callbacks;
    bool m_is_next, m_next_day;
    bool m_built = false;
};

// The day list's rows: as it is drawn (what shows of it), the rows a screen above and below
// are built too, so that the arrow keys and the wheel always find the next row there.
class DayList : public ui::FlippedView {
  public:
    using ui::FlippedView::FlippedView;
    void drawRect(platform::Painter& painter, Rect dirty) override {
        Rect near{dirty.x, dirty.y - dirty.height, dirty.width, 3 * dirty.height};
        for (const auto& row : subviews())
            if (auto* deferred = dynamic_cast<DeferredRow*>(row.get());
                deferred && row->frame().intersects(near))
                deferred->build_deferred();
        ui::FlippedView::drawRect(painter, dirty);
    }
};

// Fills `body` with an empty state; the button only with both a title and an action.
Built build_empty_state(std::shared_ptr<View> body, const std::string& title,
                        const std::string& subtitle,
                        const std::optional<std::string>& action_title = std::nullopt,
                        std::function<void()> action = {}) {
    double y = 26;
    auto heading = ui::label(title, 15,
                             {.weight = theme::SEMIBOLD,
                              .color = theme::TEXT_PRIMARY,
                              .width = W - 40,
                              .align = platform::TextAlignment::Center});
    heading->set_frame_origin({20, 26});
    // Read as they stand: without them a reader would hear only the button.
    heading->set_accessibility_role(platform::AccessibleRole::Label);
    body->add_subview(heading);
    y += heading->frame().height + 6;

    auto text = ui::wrapping_label(
        subtitle, 12,
        {.weight = theme::REGULAR, .color = theme::TEXT_TERTIARY, .width = W - 80, .max_lines = 3});
    text->set_alignment(platform::TextAlignment::Center);
    text->set_frame_origin({40, y});
    text->set_accessibility_role(platform::AccessibleRole::Label);
    body->add_subview(text);
    y += text->frame().height + 4;

    if (action_title && action) {
        y += 8;
        auto button = std::make_shared<ui::Button>(Rect{(W - 160) / 2, y, 160, 34});
        button->setup(*action_title,
                      {.style = ui::ButtonStyle::Primary, .on_click = std::move(action)});
        body->add_subview(button);
        y += 34;
    }

    y += 22;
    body->set_frame_size({W, y});
    return {body, y};
}

}  // namespace

Built build_day_divider(const std::string& text, double width) {
    auto divider = std::make_shared<ui::FlippedView>(Rect{0, 0, width, 26});
    auto caption = ui::label(
        text, 10, {.weight = theme::SEMIBOLD, .color = white(0.3), .tracking = 0.7, .upper = true});
    double lw = caption->frame().width;
    caption->set_frame_origin({10, 26 - caption->frame().height - 4});
    divider->add_subview(caption);
    divider->add_subview(ui::separator(width - 20 - lw - 10, 10 + lw + 10, 18));
    return {divider, 26};
}

Built build_event_row(const Event& event, const State& state, const Callbacks& callbacks,
                      double width, bool is_next, bool next_day) {
    bool expanded = state.expanded_event_id && *state.expanded_event_id == event.id;
    bool past = event.status == calendar_data::EventStatus::Past;
    bool live = event.status == calendar_data::EventStatus::Now;
    double height = expanded ? ROW_H + 40 : ROW_H;

    auto container = std::make_shared<ui::FlippedView>(Rect{0, 0, width, height});
    // The row and its buttons are known again by the meeting at every rebuild.
    container->set_identifier("event:" + event.id);
    auto row = std::make_shared<ui::HoverView>(Rect{0, 0, width, ROW_H});
    clickable(*row, bind_click(callbacks.toggle_event, event.id), theme::R_ROW);
    if (row->has_click_action()) row->set_expanded(expanded);
    container->add_subview(row);

    Color dot = calendar_color(event.color);
    if (past) dot = dot.with_alpha(0.4);
    row->add_subview(std::make_shared<ui::Dot>(Rect{10, ROW_H / 2 - 3, 6, 6}, dot));

    auto time = ui::label(support::format_local_hm(event.start.utc), 13,
                          {.weight = theme::MEDIUM,
                           .color = white(past ? 0.28 : 0.52),
                           .width = 44,
                           .tabular = true});
    time->set_frame_origin({28, (ROW_H - time->frame().height) / 2});
    row->add_subview(time);

    double allowance = 0;
    if (auto chevron = symbol_image(expanded ? "chevron.down" : "chevron.right", 9, white(0.3))) {
        chevron->set_frame_origin({width - 10 - chevron->frame().width, 12.5});
        allowance = chevron->frame().width + 8;
        row->add_subview(chevron);
    }

    Color right_color = (live || is_next) ? theme::ACCENT : past ? white(0.24) : white(0.36);
    // The row's times follow the clock in place; its phase (and so its look) is the builder's.
    auto shown = std::make_shared<const Event>(event);
    auto right_text = [shown, next_day] {
        return next_day ? calendar_data::relative(shown->start)
                        : calendar_data::status_label(*shown);
    };
    auto right = ui::label(right_text(), 12,
                           {.weight = theme::REGULAR,
                            .color = right_color,
                            .tabular = true,
                            .align = platform::TextAlignment::Right});
    row->add_subview(right);

    Badges marks = row_badges(event, is_next, next_day);
    std::vector<std::shared_ptr<ui::Badge>> badges;
    for (const auto& [text, accent] : marks.shown)
        badges.push_back(std::make_shared<ui::Badge>(text, accent));
    row->set_accessibility_name(spoken_row(event, marks.spoken));
    row->set_clock_follower([shown, lead = spoken_row_lead(event, marks.spoken),
                             said = spoken_status(event)](View& v) mutable {
        std::string now = spoken_status(*shown);
        if (now == said) return true;
        said = std::move(now);
        static_cast<ui::HoverView&>(v).set_accessibility_name(lead + ", " + said);
        return true;
    });
    double badge_allowance = 0;
    for (const auto& b : badges) badge_allowance += b->frame().width + (badge_allowance ? 4 : 8);
    auto title = ui::label(calendar_data::shown_title(event), 13.5,
                           {.weight = (live || is_next) ? theme::MEDIUM : theme::REGULAR,
                            .color = past ? white(0.42) : theme::hexc("#ECEEF1")});
    row->add_subview(title);
    std::vector<View*> badge_views;
    for (const auto& b : badges) {
        row->add_subview(b);
        badge_views.push_back(b.get());
    }
    // The times stand at the right edge, the title takes the room they leave and the badges
    // follow it: as built, and again when the clock gives the times another width.
    auto place = [width, allowance, badge_allowance, right = right.get(), title = title.get(),
                  badge_views](platform::Size right_size) {
        right->set_frame({width - 10 - allowance - right_size.width,
                          (ROW_H - right_size.height) / 2, right_size.width, right_size.height});
        double title_space = width - 10 - allowance - right_size.width - 10 - 82;
        double title_h = title->frame().height;
        title->set_frame(
            {82, (ROW_H - title_h) / 2, std::max(40.0, title_space - badge_allowance), title_h});
        double bx = 82 + title->frame().width + 8;
        for (View* b : badge_views) {
            b->set_frame_origin({bx, (ROW_H - 16) / 2});
            bx += b->frame().width + 4;
        }
    };
    place(right->frame().size());
    follow_text(*right, right_text, place);

    if (expanded) {
        double x = 82;
        auto add_button = [&](const std::string& text, ui::ButtonStyle style, double w,
                              std::function<void()> fn) {
            auto button = std::make_shared<ui::Button>(Rect{x, ROW_H + 2, w, 28});
            bool available = static_cast<bool>(fn);
            button->setup(
                text,
                {.style = style, .on_click = std::move(fn), .enabled = available, .size = 12});
            button->set_radius(theme::R_SMALL);
            if (text == "Join")
                button->set_accessibility_name("Join " + calendar_data::shown_title(event));
            container->add_subview(button);
            x += w + 6;
        };
        if (event.join_url && !event.join_url->empty()) {
            add_button("Join", ui::ButtonStyle::Soft, 62,
                       bind_click(callbacks.join, *event.join_url));
            add_button("Copy link", ui::ButtonStyle::Ghost, 74,
                       bind_click(callbacks.copy, *event.join_url));
        }
        add_button("Details", ui::ButtonStyle::Ghost, 62, bind_click(callbacks.details, event));
    }

    return {container, height};
}

support::TimePoint menu_stays_until(const State& state) {
    using std::chrono::days;
    support::TimePoint now = support::now();
    support::TimePoint until = support::from_local(
        std::chrono::year_month_day{std::chrono::sys_days(support::local_date(now)) + days(1)});
    auto take = [&](support::TimePoint t) {
        if (t > now && t < until) until = t;
    };
    // A meeting is just started from its start up to ALERT_HOLD seconds after it, both
    // included: the first instant after that is the one a microsecond later.
    const auto hold = std::chrono::duration_cast<support::Micros>(
                          std::chrono::duration<double>(calendar_data::ALERT_HOLD)) +
                      support::Micros(1);
    for (const Event& e : state.events) {
        take(e.start.utc);
        take(e.end.utc);
        take(e.start.utc + hold);
    }
    return until;
}

Built build_menu(const State& state, const Callbacks& callbacks) {
    auto body = std::make_shared<ui::FlippedView>(Rect{0, 0, W, 10});
    double y = 0;

    if (state.calendars.empty())
        return build_empty_state(body, "No calendars connected",
                                 "Add your calendar's private iCal address to get started.",
                                 "Add calendar", bind_click(callbacks.go_add));
    if (state.error && !state.error->empty() && state.events.empty())
        return build_empty_state(body, "Couldn't reach your calendar", *state.error, "Try again",
                                 bind_click(callbacks.refresh));
    // With every calendar off nothing was read: "no meetings" would not be the reason.
    bool all_off = std::none_of(state.calendars.begin(), state.calendars.end(),
                                [](const auto& c) { return c.enabled(); });
    if (state.events.empty() && all_off)
        return build_empty_state(body, "Your calendars are switched off",
                                 "Switch a calendar on in the settings to see its meetings here.",
                                 "Open settings", bind_click(callbacks.go_settings));
    if (state.events.empty())
        return build_empty_state(body, "Nothing today", "No meetings on your calendars today.");

    // Events are told apart as records of the list, by address.
    const Event* live = nullptr;
    const Event* coming = nullptr;
    std::vector<const Event*> today;
    // The card names what the status title names while a meeting has just started, so the
    // title, the start reminder and the card agree; else the first meeting in progress.
    const Event* started = calendar_data::just_started(state.events);
    if (started && started->status == calendar_data::EventStatus::Now) live = started;
    for (const Event& e : state.events) {
        if (!live && e.status == calendar_data::EventStatus::Now) live = &e;
        if (!coming && e.status == calendar_data::EventStatus::Upcoming) coming = &e;
        if (calendar_data::is_today(e)) today.push_back(&e);
    }
    const Event* next = nullptr;
    for (const Event* e : today)
        if (e->status == calendar_data::EventStatus::Upcoming) {
            next = e;
            break;
        }
    std::optional<Event> tomorrow = calendar_data::first_tomorrow(state.events);
    const Event* focus = live ? live : coming;

    bool focus_set = false;
    if (live) {
        Built card = build_hero_now(*live, callbacks, y);
        card.view->set_identifier("card:" + live->id);
        body->add_subview(card.view);
        y += card.height;
    }
    if (coming) {
        if (live) y += 8;
        Built card = build_hero(*coming, callbacks, y);
        card.view->set_identifier("card:" + coming->id);
        // The popover opens with the keyboard on the coming meeting's Join.
        if (View* join = first_control(*card.view)) {
            join->set_initial_focus(true);
            focus_set = true;
        }
        body->add_subview(card.view);
        y += card.height;
    }
    y += (live || coming) ? 18 : 4;

    auto header = ui::section_header("Today");
    header->set_frame_origin({18, y});
    body->add_subview(header);
    long done = std::count_if(today.begin(), today.end(), [](const Event* e) {
        return e->status == calendar_data::EventStatus::Past;
    });
    std::string count_text = std::to_string(today.size()) + " today";
    if (done > 0) count_text += " \u00b7 " + std::to_string(done) + " done";
    auto count = ui::label(count_text, 11,
                           {.weight = theme::REGULAR,
                            .color = theme::TEXT_MUTED,
                            .align = platform::TextAlignment::Right});
    count->set_frame_origin({W - 18 - count->frame().width, y});
    body->add_subview(count);
    y += header->frame().height + 8;

    if (today.empty() && !tomorrow) {
        y += 4;
        body->set_frame_size({W, y});
        return {body, y};
    }

    // Each row's height is known before it is built.
    struct Entry {
        const Event* event;  // none for the day divider
        bool is_next, next_day;
        double height;
    };
    std::vector<Entry> entries;
    auto row_height = [&](const Event& e) {
        return state.expanded_event_id && *state.expanded_event_id == e.id ? ROW_H + 40 : ROW_H;
    };
    for (const Event* e : today) entries.push_back({e, e == next, false, row_height(*e)});
    if (tomorrow) {
        entries.push_back({nullptr, false, false, 26});
        entries.push_back({&*tomorrow, false, true, row_height(*tomorrow)});
    }
    double total = 0;
    double focus_offset = 0;
    for (const Entry& en : entries) {
        if (en.event == focus) focus_offset = total;
        total += en.height + 1;
    }

    double cap = live ? (MAX_LIST_ROWS - 2) * ROW_H : MAX_LIST_ROWS * ROW_H;
    double visible = std::min(total, cap);
    // A short screen: the list scrolls in less, down to two rows.
    if (state.list_shrink > 0)
        visible = std::min(visible, std::max(2 * ROW_H, visible - state.list_shrink));
    // The focus row one row below the top edge, as far as the list allows.
    double offset = std::clamp(focus_offset - ROW_H, 0.0, std::max(0.0, total - visible));

    // A list of a usual day is built whole (Tab goes through every row). A long one builds
    // the rows within a screen of what shows, and the first (without a coming meeting the
    // keyboard starts there); the others as they come near sight.
    const bool whole = total <= visible || entries.size() <= WHOLE_LIST_ROWS;
    std::vector<Element> elements;
    double row_y = 0;
    for (const Entry& en : entries) {
        // An opened row is made wherever it stands: a reader reaches its buttons.
        bool near = whole || elements.empty() || en.height > ROW_H ||
                    (row_y + en.height > offset - visible && row_y < offset + 2 * visible);
        row_y += en.height + 1;
        if (!en.event) {
            elements.push_back({build_day_divider("Tomorrow", CARD_W).view, en.height});
        } else if (near) {
            elements.push_back(
                {build_event_row(*en.event, state, callbacks, CARD_W, en.is_next, en.next_day).view,
                 en.height});
        } else {
            elements.push_back(
                {std::make_shared<DeferredRow>(Rect{0, 0, CARD_W, en.height}, *en.event, state,
                                               callbacks, en.is_next, en.next_day),
                 en.height});
        }
    }

    std::shared_ptr<View> holder =
        total > visible ? std::make_shared<DayList>(Rect{0, 0, CARD_W, total})
                        : std::make_shared<ui::FlippedView>(Rect{0, 0, CARD_W, total});
    holder->set_navigates_by_arrows(true);
    holder->set_accessibility_role(platform::AccessibleRole::List);
    holder->set_accessibility_label("Today");
    if (!focus_set && !elements.empty())
        if (View* first = first_control(*elements.front().view)) first->set_initial_focus(true);
    double ey = 0;
    for (const Element& el : elements) {
        el.view->set_frame_origin({0, ey});
        holder->add_subview(el.view);
        ey += el.height + 1;
    }

    if (total > visible) {
        auto scroll = std::make_shared<platform::ScrollView>(Rect{CARD_X, y, CARD_W, visible});
        scroll->set_draws_background(false);
        scroll->set_has_vertical_scroller(true);
        scroll->set_autohides_scrollers(true);
        scroll->set_document_view(holder);
        // A scroll by the user holds across rebuilds until the focus row changes.
        scroll->set_identifier("day-list");
        scroll->set_offset_follows(focus ? focus->id : std::string());
        scroll->scroll_to_point({0, offset});
        scroll->reflect_scrolled_clip_view();
        body->add_subview(scroll);
        y += visible;
    } else {
        holder->set_frame_origin({CARD_X, y});
        body->add_subview(holder);
        y += total;
    }

    y += 6;
    body->set_frame_size({W, y});
    return {body, y};
}

}  // namespace quorvel::views
