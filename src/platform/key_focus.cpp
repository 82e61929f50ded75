#include "platform/key_focus.h"

#include <algorithm>
#include <typeinfo>

#include "platform/scroll_view.h"
#include "platform/text_field.h"

namespace quorvel::platform {

namespace {

bool in_tree(const View* v, const View* root) {
    while (v && v != root) v = v->superview();
    return root && v == root;
}

// A control with where it stands for ordering: the part of the content (the root's child)
// and its place in document coordinates, scroll offsets left out.
struct Stop {
    View* view;
    std::size_t part;
    bool late;
    Rect place;
};

void collect(View& v, std::size_t part, Point at, std::vector<Stop>& out) {
    if (v.is_hidden()) return;
    Rect place{at.x + v.frame().x, at.y + v.frame().y, v.frame().width, v.frame().height};
    if (v.accepts_key_focus()) out.push_back({&v, part, v.is_late_in_tab_order(), place});
    for (const auto& c : v.subviews()) collect(*c, part, place.origin(), out);
}

// Every control that takes focus, with its place.
std::vector<Stop> stops(View& root) {
    std::vector<Stop> out;
    auto parts = root.subviews();
    for (std::size_t i = 0; i < parts.size(); ++i) collect(*parts[i], i, {0, 0}, out);
    return out;
}

// Reading order: by part, then line by line. Controls whose tops lie above the middle of a
// line's first control share that line and go left to right.
void reading_order(std::vector<Stop>& list) {
    std::stable_sort(list.begin(), list.end(), [](const Stop& a, const Stop& b) {
        if (a.part != b.part) return a.part < b.part;
        if (a.late != b.late) return !a.late;
        return a.place.y < b.place.y;
    });
    for (std::size_t i = 0; i < list.size();) {
        std::size_t j = i + 1;
        double middle = list[i].place.y + list[i].place.height / 2;
        while (j < list.size() && list[j].part == list[i].part && list[j].late == list[i].late &&
               list[j].place.y < middle)
            ++j;
        std::stable_sort(list.begin() + static_cast<long>(i), list.begin() + static_cast<long>(j),
                         [](const Stop& a, const Stop& b) { return a.place.x < b.place.x; });
        i = j;
    }
}

View* first_focusable(View& v) {
    if (v.is_hidden()) return nullptr;
    if (v.accepts_key_focus()) return &v;
    for (const auto& c : v.subviews())
        if (View* f = first_focusable(*c)) return f;
    return nullptr;
}

View* find_identified(View& v, const std::string& id) {
    if (v.identifier() == id) return &v;
    for (const auto& c : v.subviews())
        if (View* f = find_identified(*c, id)) return f;
    return nullptr;
}

View* initial_in(View& v) {
    if (v.is_hidden()) return nullptr;
    if (v.is_initial_focus() && v.accepts_key_focus()) return &v;
    for (const auto& c : v.subviews())
        if (View* f = initial_in(*c)) return f;
    return nullptr;
}

}  // namespace

void KeyFocus::set_root(std::shared_ptr<View> root) {
    if (root == m_root) return;
    if (m_view) m_view->set_has_key_focus(false);
    if (auto* f = dynamic_cast<TextField*>(m_view.get())) f->end_editing();
    m_view.reset();
    m_identity = {};
    m_root = std::move(root);
    if (m_root) focus_initial(false);
}

View* KeyFocus::focused() const {
    return m_view && in_tree(m_view.get(), m_root.get()) ? m_view.get() : nullptr;
}

KeyFocus::Identity KeyFocus::identify(View& v) const {
    Identity id;
    Point at{v.frame().x, v.frame().y};
    View* p = v.superview();
    for (; p && p != m_root.get() && p->identifier().empty(); p = p->superview())
        at = {at.x + p->frame().x, at.y + p->frame().y};
    if (p && p != m_root.get()) id.anchor = p->identifier();
    id.place = {at.x, at.y, v.frame().width, v.frame().height};
    id.kind = typeid(v).name();
    id.valid = true;
    return id;
}

View* KeyFocus::find(const Identity& id) const {
    if (!m_root || !id.valid) return nullptr;
    View* anchor = id.anchor.empty() ? m_root.get() : find_identified(*m_root, id.anchor);
    if (!anchor) return nullptr;
    // The rebuilt list may hold the user's row unmade, out of the automatic offset's sight.
    if (anchor->is_deferred()) anchor->build_deferred();
    View* found = nullptr;
    std::function<void(View&, Point)> walk = [&](View& v, Point at) {
        for (const auto& c : v.subviews()) {
            if (found) return;
            if (c->is_hidden()) continue;
            Rect place{at.x + c->frame().x, at.y + c->frame().y, c->frame().width,
                       c->frame().height};
            if (c->accepts_key_focus() && place == id.place && typeid(*c).name() == id.kind) {
                found = c.get();
                return;
            }
            // A view with a name of its own holds those below it by that name.
            if (c->identifier().empty()) walk(*c, place.origin());
        }
    };
    walk(*anchor, {0, 0});
    return found;
}

void KeyFocus::set(std::shared_ptr<View> view, bool reveal_it) {
    std::shared_ptr<View> old = m_view;
    if (old == view) {
        if (view && reveal_it) reveal(*view);
        return;
    }
    if (old) {
        old->set_has_key_focus(false);
        if (auto* f = dynamic_cast<TextField*>(old.get())) f->end_editing();
    }
    m_view = view;
    m_identity = view ? identify(*view) : Identity{};
    if (view) {
        view->set_has_key_focus(true);
        if (auto* f = dynamic_cast<TextField*>(view.get())) f->begin_editing();
        if (reveal_it) reveal(*view);
    }
    for (auto& fn : m_on_change) fn(view.get());
}

void KeyFocus::focus(View* view, bool reveal_it) {
    if (view && !in_tree(view, m_root.get())) return;
    if (view && view->is_deferred()) {
        view->build_deferred();
        view = first_focusable(*view);
        if (!view) return;
    }
    if (view && !view->accepts_key_focus()) return;
    set(view ? view->shared_from_this() : nullptr, reveal_it);
}

void KeyFocus::focus_initial(bool or_first) {
    if (!m_root) return;
    View* pick = initial_in(*m_root);
    if (!pick && or_first) {
        // The body's first control, else the first of all.
        auto all = stops(*m_root);
        reading_order(all);
        for (const Stop& s : all)
            if (s.part == 1 && s.view->is_tab_stop()) {
                pick = s.view;
                break;
            }
        for (const Stop& s : all)
            if (!pick && s.view->is_tab_stop()) pick = s.view;
    }
    focus(pick);
}

std::vector<View*> KeyFocus::tab_chain() const {
    std::vector<View*> out;
    if (!m_root) return out;
    auto all = stops(*m_root);
    reading_order(all);
    for (const Stop& s : all)
        if (s.view->is_tab_stop()) out.push_back(s.view);
    return out;
}

void KeyFocus::move_in_chain(int step) {
    if (!m_root) return;
    View* now = focused();
    for (;;) {
        // The Tab stops, and the focused control in its place even when Tab skips it (a
        // swatch reached by the arrows).
        auto all = stops(*m_root);
        reading_order(all);
        std::vector<View*> order;
        for (const Stop& s : all)
            if (s.view->is_tab_stop() || s.view == now) order.push_back(s.view);
        if (order.empty()) return;
        std::size_t n = order.size();
        auto it = std::find(order.begin(), order.end(), now);
        std::size_t next;
        if (it == order.end())
            next = step > 0 ? 0 : n - 1;
        else
            next = (static_cast<std::size_t>(it - order.begin()) + (step > 0 ? 1 : n - 1)) % n;
        if (order[next] == now && n > 1) return;
        if (!order[next]->is_deferred()) {
            focus(order[next], true);
            return;
        }
        // Made, then looked at again: its content may hold several stops, and Shift+Tab
        // goes to the last.
        View* deferred = order[next];
        deferred->build_deferred();
        if (deferred->is_deferred()) return;
    }
}

bool KeyFocus::move_in_list(View& list, int step) {
    View* now = focused();
    if (!now) return false;
    auto items = list.subviews();
    auto holds = [&](const View& item) {
        for (const View* v = now; v; v = v->superview())
            if (v == &item) return true;
        return false;
    };
    auto at = std::find_if(items.begin(), items.end(), [&](const auto& c) { return holds(*c); });
    if (at == items.end()) return false;
    for (long i = (at - items.begin()) + step; i >= 0 && i < static_cast<long>(items.size());
         i += step)
        if (View* f = first_focusable(*items[static_cast<std::size_t>(i)])) {
            focus(f, true);
            break;
        }
    return true;
}

bool KeyFocus::keyDown(const KeyEvent& e) {
    if (!m_root) return false;
    if (!focused() && e.key != Key::Escape && e.key != Key::Tab) {
        // The first key of a keyboard user shows where the focus is.
        focus_initial(true);
        return focused() != nullptr;
    }
    View* now = focused();
    auto* field = dynamic_cast<TextField*>(now);
    bool editing = field && field->is_editable();
    if (e.key == Key::Tab) {
        move_in_chain(e.shift ? -1 : 1);
        return true;
    }
    if (editing) {
        // In a field Enter is the form's default button; the other keys edit the text.
        if (e.key != Key::Return) return false;
        auto all = stops(*m_root);
        for (const Stop& s : all)
            if (s.view->is_default_button()) return s.view->perform_key_activation();
        return false;
    }
    // The focused view, then its superviews (a list takes Up and Down for its rows).
    std::shared_ptr<View> keep = now ? now->shared_from_this() : nullptr;
    for (View* v = now; v; v = v->superview())
        if (v->keyDown(e, *this)) return true;
    if (now && (e.key == Key::Return || e.key == Key::Space)) return now->perform_key_activation();
    return false;
}

void KeyFocus::reveal(View& v) {
    Rect r = v.frame();  // in the superview's bounds coordinates
    for (View* p = v.superview(); p; p = p->superview()) {
        if (auto* sv = dynamic_cast<ScrollView*>(p)) {
            double before = sv->content_offset().y;
            sv->scroll_rect_to_visible(r);
            if (sv->content_offset().y != before && m_on_reveal) m_on_reveal(*sv);
        }
        r = r.offset(p->frame().x - p->bounds().x, p->frame().y - p->bounds().y);
    }
}

void KeyFocus::rebuilt() {
    if (!m_root) return;
    if (focused()) return;
    std::shared_ptr<View> old = m_view;
    View* again = find(m_identity);
    if (!again && m_identity.valid && !m_identity.anchor.empty())
        if (View* anchor = find_identified(*m_root, m_identity.anchor))
            again = first_focusable(*anchor);
    if (!again) {
        // Only a focus the content had is given a new place.
        if (!m_identity.valid) return;
        Identity keep = m_identity;
        focus_initial(true);
        if (!focused()) m_identity = keep;
        return;
    }
    auto* before = dynamic_cast<TextField*>(old.get());
    auto* after = dynamic_cast<TextField*>(again);
    // The identity of the control stays the one the user gave it.
    Identity keep = m_identity;
    set(again->shared_from_this(), false);
    m_identity = keep;
    if (before && after && before->string_value() == after->string_value())
        after->set_selection(before->selection_anchor(), before->caret());
}

}  // namespace quorvel::platform
