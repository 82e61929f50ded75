/*
 * Lays out the body for choosing an account's calendars: title bar, account name, a list of
 * checkbox rows and one button that commits the choice. A running y carries the bottom of each
 * piece to the next and ends as the body's height. Ticks and the button's count are read from the
 * selected ids in the state, while clicks leave through the callbacks, so nothing is selected
 * here.
 */
#include <algorithm>

#include "platform/scroll_view.h"
#include "ui/ui.h"
#include "views/binding.h"
#include "views/parts.h"
#include "views/views.h"

namespace quorvel::views {

using platform::Rect;

namespace {

constexpr double PICK_ROW_H = 34;
// Seven rows show at once; an eighth makes the list 272 points high, and it then scrolls inside
// 238.
constexpr double PICK_LIST_MAX = 7 * PICK_ROW_H;  // 238

std::shared_ptr<View> pick_row(const google_auth::AccountCalendar& cal, const State& state,
                               const Callbacks& callbacks, double width) {
    auto row = std::make_shared<ui::HoverView>(Rect{0, 0, width, PICK_ROW_H});
    // The row itself takes no click and shows no hover fill: the checkbox is the control.
    row->configure({.hover_color = ui::NO_FILL, .radius = theme::R_ROW});

    auto check = std::make_shared<ui::Checkbox>(Rect{6, 8.5, 17, 17});
    auto on_toggle = bind_toggle(callbacks.toggle_pick, cal.id);
    bool available = static_cast<bool>(on_toggle);
    check->setup(state.pick_selected.count(cal.id) > 0, theme::ACCENT, std::move(on_toggle));
    if (!available) check->make_inert();
    check->set_accessibility_name(cal.summary.empty() ? cal.id : cal.summary);
    row->add_subview(check);

    // A calendar without a summary goes by its id, here as in the checkbox's spoken name. The
    // label starts at 30, so width - 34 leaves 4 points free at the right.
    auto name =
        ui::label(cal.summary.empty() ? cal.id : cal.summary, 13,
                  {.weight = theme::REGULAR, .color = theme::hexc("#ECEEF1"), .width = width - 34});
    name->set_frame_origin({30, (PICK_ROW_H - name->frame().height) / 2});
    row->add_subview(name);
    return row;
}

std::string add_title(std::size_t n) {
    if (n == 0) return "Add";
    if (n == 1) return "Add 1 calendar";
    return "Add " + std::to_string(n) + " calendars";
}

}  // namespace

Built build_pick(const State& state, const Callbacks& callbacks) {
    const double inner = W - 2 * PAD;  // 388
    auto body = std::make_shared<ui::FlippedView>(Rect{0, 0, W, 10});
    title_bar(*body, "Choose calendars", callbacks);
    double y = 30;

    auto account =
        ui::label(state.pick_account.value_or(""), 12,
                  {.weight = theme::REGULAR, .color = theme::TEXT_TERTIARY, .width = inner});
    account->set_frame_origin({PAD + 26, 30});
    body->add_subview(account);
    y += account->frame().height + 12;

    double total = PICK_ROW_H * static_cast<double>(state.pick_calendars.size());
    double visible = std::min(total, PICK_LIST_MAX);
    auto holder = std::make_shared<ui::FlippedView>(Rect{0, 0, inner, total});
    double ry = 0;
    for (const auto& cal : state.pick_calendars) {
        auto row = pick_row(cal, state, callbacks, inner);
        row->set_frame_origin({0, ry});
        holder->add_subview(row);
        ry += PICK_ROW_H;
    }
    // An empty list has total 0 and takes the other branch, adding a holder of no height.
    if (total > visible) {
        auto scroll = std::make_shared<platform::ScrollView>(Rect{PAD, y, inner, visible});
        scroll->set_draws_background(false);
        scroll->set_has_vertical_scroller(true);
        scroll->set_autohides_scrollers(true);
        scroll->set_document_view(holder);
        scroll->scroll_to_point({0, 0});
        scroll->reflect_scrolled_clip_view();
        body->add_subview(scroll);
        y += visible;
    } else {
        holder->set_frame_origin({PAD, y});
        body->add_subview(holder);
        y += total;
    }
    y += 14;

    std::size_t n = state.pick_selected.size();
    auto add = std::make_shared<ui::Button>(Rect{PAD, y, inner, 36});
    auto on_commit = bind_click(callbacks.commit_pick);
    // The button needs both a selection and an action. With nothing selected it still stands
    // there, disabled and reading "Add". Worked out before on_commit is moved into the setup.
    bool enabled = n > 0 && on_commit;
    add->setup(
        add_title(n),
        {.style = ui::ButtonStyle::Primary, .on_click = std::move(on_commit), .enabled = enabled});
    body->add_subview(add);
    // The button's 36 points and a margin of 14 under it.
    y += 50;

    body->set_frame_size({W, y});
    return {body, y};
}

}  // namespace quorvel::views
