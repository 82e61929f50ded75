/*
 * Builds the form for adding a calendar out of rows that register themselves. Constructing an
 * AddRow puts its kind, order and builder into one shared list, kept sorted by order. build_add
 * walks that list and lets each row whose kind has a known source draw into the same body, moving
 * place.y down as it goes. Cancel and Add then go below the last row, and the body, begun at a
 * provisional height, gets its real one at the end.
 */
#include <algorithm>

#include "ui/ui.h"
#include "views/add_rows.h"
#include "views/binding.h"
#include "views/parts.h"
#include "views/views.h"

namespace quorvel::views {

using platform::Rect;

namespace {
// A function-local static is built on first use, so an AddRow constructed during static
// initialization finds the list ready, whichever file is initialized first.
std::vector<AddRowEntry>& registered_rows() {
    static std::vector<AddRowEntry> all;
    return all;
}
}  // namespace

AddRow::AddRow(std::string kind, int order, AddRowBuilder build) {
    auto& all = registered_rows();
    AddRowEntry entry{std::move(kind), order, std::move(build)};
    // upper_bound keeps equal orders in registration order: a second 30 lands after the first and
    // before a 40. std::move is a mere cast here, so the search still sees an intact entry.
    all.insert(std::upper_bound(
                   all.begin(), all.end(), entry,
                   [](const AddRowEntry& a, const AddRowEntry& b) { return a.order < b.order; }),
               std::move(entry));
}

const std::vector<AddRowEntry>& add_rows() {
    return registered_rows();
}

Built build_add(const State& state, const Callbacks& callbacks) {
    const double inner = W - 2 * PAD;  // 388

    auto body = std::make_shared<ui::FlippedView>(Rect{0, 0, W, 10});
    title_bar(*body, "Add calendar", callbacks);
    // "Add" reads the name field of this build; there is none until a row makes one.
    AddPlace place{.state = state,
                   .callbacks = callbacks,
                   .body = *body,
                   .inner = inner,
                   .y = 40,
                   .can_add = false,
                   .name_field = nullptr};
    for (const auto& row : add_rows())
        if (const calendar_data::Source* source = calendar_data::find_source(row.kind))
            row.build(place, *source);
    double y = place.y;
    y += 16;
    // The form starts at its first field.
    std::function<platform::View*(platform::View&)> first_field = [&](platform::View& v) {
        auto* f = dynamic_cast<platform::TextField*>(&v);
        if (f && f->accepts_key_focus()) return &v;
        for (const auto& c : v.subviews())
            if (platform::View* found = first_field(*c)) return found;
        return static_cast<platform::View*>(nullptr);
    };
    if (platform::View* field = first_field(*body)) field->set_initial_focus(true);

    auto cancel = std::make_shared<ui::Button>(Rect{PAD, y, 90, 34});
    auto on_cancel = bind_click(callbacks.go_settings);
    // Tested before the move below, which may leave on_cancel empty.
    bool can_cancel = static_cast<bool>(on_cancel);
    cancel->setup(
        "Cancel",
        {.style = ui::ButtonStyle::Ghost, .on_click = std::move(on_cancel), .enabled = can_cancel});
    body->add_subview(cancel);

    auto add = std::make_shared<ui::Button>(Rect{PAD + 98, y, inner - 98, 34});
    std::function<void()> on_add;
    if (callbacks.commit_add)
        on_add = [commit = callbacks.commit_add, field = std::weak_ptr(place.name_field)] {
            auto call = commit;
            // The weak pointer doesn't keep the field alive; once it is gone, or if no row made
            // one, an empty name is passed.
            auto box = field.lock();
            call(box ? box->value() : std::string());
        };
    bool can_add = place.can_add && on_add;
    add->setup(
        "Add",
        {.style = ui::ButtonStyle::Primary, .on_click = std::move(on_add), .enabled = can_add});
    // Enter in a field adds.
    add->set_default_button(true);
    body->add_subview(add);
    y += 48;

    body->set_frame_size({W, y});
    return {body, y};
}

}  // namespace quorvel::views
