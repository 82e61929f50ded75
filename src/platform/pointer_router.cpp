/*
 * Turns pointer, wheel, key and typing input into calls on the views of one tree. Moves, presses
 * and releases first store the position and refresh hover; a press then settles focus and
 * remembers the view it hit, which the release looks up. Hovered and pressed views are held
 * weakly, so one destroyed between events is skipped. Wheel scrolls and those reported by key
 * focus go into one memo by identifier, from which a rebuilt tree gets its offsets back.
 */
#include "platform/pointer_router.h"

#include <algorithm>

#include "platform/scroll_view.h"
#include "platform/text_field.h"
#include "support/text.h"

namespace quorvel::platform {

PointerRouter::PointerRouter(std::shared_ptr<View> root) : m_root(std::move(root)) {
    m_key.set_root(m_root);
    m_key.set_on_reveal([this](ScrollView& sv) { remember_scroll(&sv); });
}

void PointerRouter::set_root(std::shared_ptr<View> root) {
    // Setting the same root again changes nothing: the press, the hover list and the remembered
    // offsets survive.
    if (root == m_root) return;
    // The old tree is gone from under the pointer: let its hovered views leave cleanly.
    for (auto& w : m_hovered)
        if (auto v = w.lock()) v->mouseExited();
    m_hovered.clear();
    m_pressed.reset();
    // Offsets are keyed by identifier alone, so without this a new tree using the same identifiers
    // would inherit them.
    m_scrolled.clear();
    m_root = std::move(root);
    m_key.set_root(m_root);
    if (m_inside) refresh_hover();
}

// The pointer's position and presence are kept while inactive, so activation can enter the views
// under a pointer that has not moved.
void PointerRouter::set_active(bool active) {
    m_active = active;
    refresh_hover();
}

namespace {

bool in_tree(const View* v, const View* root) {
    while (v && v != root) v = v->superview();
    // A null root gives false, even for a null view, where the comparison alone would hold.
    return v == root && root;
}

}  // namespace

void PointerRouter::collect_tracking(View& v, Point p,
                                     std::vector<std::weak_ptr<View>>& out) const {
    // A hidden view rules out its whole subtree. Otherwise children are visited even when the
    // parent misses the point, and parents are appended before children, which the reverse walk in
    // refresh_hover relies on.
    if (v.is_hidden()) return;
    if (v.tracks_hover() && v.visible_rect_in_root().contains(p)) out.push_back(v.weak_from_this());
    for (const auto& child : v.subviews()) collect_tracking(*child, p, out);
}

void PointerRouter::refresh_hover() {
    std::vector<std::weak_ptr<View>> now;
    // With no root, the pointer outside or the window inactive, the list stays empty and every
    // live hovered view is exited.
    if (m_root && m_inside && m_active) collect_tracking(*m_root, m_pointer, now);
    auto holds = [](const std::vector<std::weak_ptr<View>>& list, const std::shared_ptr<View>& v) {
        return std::any_of(list.begin(), list.end(), [&](const auto& w) { return w.lock() == v; });
    };
    // Leaves first (innermost last entered leaves first), so a cursor pushed on entering is
    // popped before the next view pushes its own.
    std::vector<std::weak_ptr<View>> old = m_hovered;
    // With A, B, C hovered before and A, D now, C then B are exited and D is entered; A, if still
    // in the tree, hears nothing.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        auto v = it->lock();
        if (!v) continue;
        bool still = holds(now, v) && in_tree(v.get(), m_root.get());
        if (!still) v->mouseExited();
    }
    for (auto& w : now) {
        auto v = w.lock();
        if (v && !holds(old, v)) v->mouseEntered();
    }
    m_hovered = std::move(now);
}

void PointerRouter::pointer_moved(Point p) {
    m_pointer = p;
    m_inside = true;
    refresh_hover();
}

void PointerRouter::pointer_left() {
    m_inside = false;
    refresh_hover();
}

void PointerRouter::pointer_down(Point p, int click_count) {
    pointer_moved(p);
    if (!m_root) return;
    View* hit = m_root->hitTest(p);
    if (!hit) {
        focus(nullptr);
        return;
    }
    // The control pressed takes the focus (a field to type in, a button); a press beside
    // every control ends editing.
    View* control = hit;
    while (control && !control->accepts_key_focus()) control = control->superview();
    // Beside the controls only an editable field loses focus; a focused button keeps it. A press
    // that hits no view clears either.
    if (control)
        m_key.focus(control);
    else if (focused_field())
        m_key.focus(nullptr);
    // Recorded before mouseDown runs, so a handler that changes the root can still reset it.
    m_pressed = hit->weak_from_this();
    hit->mouseDown({hit->convert_from_root(p), click_count});
}

void PointerRouter::pointer_up(Point p, int click_count) {
    pointer_moved(p);
    auto target = m_pressed.lock();
    // Cleared before delivery, so one press gets at most one mouseUp. The release point may lie
    // outside the view.
    m_pressed.reset();
    if (!target || !in_tree(target.get(), m_root.get())) return;
    target->mouseUp({target->convert_from_root(p), click_count});
}

void PointerRouter::scroll(Point p, double dx, double dy) {
    if (!m_root) return;
    for (View* v = m_root->hitTest(p); v; v = v->superview())
        if (v->scrollWheel(dx, dy)) {
            remember_scroll(v);
            break;
        }
    // The content moved under a still pointer.
    refresh_hover();
}

TextField* PointerRouter::focused_field() const {
    auto* f = dynamic_cast<TextField*>(m_key.focused());
    return f && f->is_editable() ? f : nullptr;
}

void PointerRouter::focus(TextField* field) {
    m_key.focus(field);
}

namespace {
// The byte offset of character `n` of a UTF-8 text.
std::size_t byte_at(const std::string& s, std::size_t n) {
    return support::utf8_take(s, n).size();
}
}  // namespace

void PointerRouter::insert_text(const std::string& text) {
    TextField* f = focused_field();
    if (!f) return;
    const std::string& s = f->string_value();
    // Selection ends count characters and may come in either order. In "héllo" with anchor 3 and
    // caret 1, the range 1 to 3 is bytes 1 to 4; typing "a" gives "halo" and position 2.
    std::size_t from = std::min(f->selection_anchor(), f->caret());
    std::size_t to = std::max(f->selection_anchor(), f->caret());
    std::string edited = s.substr(0, byte_at(s, from)) + text + s.substr(byte_at(s, to));
    f->user_edited(edited, from + support::utf8_length(text));
}

void PointerRouter::delete_backward() {
    TextField* f = focused_field();
    if (!f) return;
    const std::string& s = f->string_value();
    std::size_t from = std::min(f->selection_anchor(), f->caret());
    std::size_t to = std::max(f->selection_anchor(), f->caret());
    if (from == to) {
        // At the start of the text nothing is deleted and no edit is reported.
        if (from == 0) return;
        --from;
    }
    std::string edited = s.substr(0, byte_at(s, from)) + s.substr(byte_at(s, to));
    f->user_edited(edited, from);
}

void PointerRouter::focus_next() {
    m_key.move_in_chain(1);
}

bool PointerRouter::keyDown(const KeyEvent& e) {
    // This weak copy lives on the stack, so it can still be asked after the key's action destroyed
    // the router; then no member is touched.
    std::weak_ptr<int> alive = m_alive;
    bool used = m_key.keyDown(e);
    // Focus may have scrolled the content under a still pointer.
    if (!alive.expired()) refresh_hover();
    return used;
}

void PointerRouter::remember_scroll(View* scrolled) {
    auto* sv = dynamic_cast<ScrollView*>(scrolled);
    // The identifier is the memo's key, so a scroll view without one starts afresh after a
    // rebuild.
    if (!sv || sv->identifier().empty()) return;
    m_scrolled[sv->identifier()] = {sv->offset_follows(), sv->content_offset().y};
}

namespace {
void scroll_views(View& v, std::vector<ScrollView*>& out) {
    if (auto* sv = dynamic_cast<ScrollView*>(&v); sv && !sv->identifier().empty())
        out.push_back(sv);
    for (const auto& c : v.subviews()) scroll_views(*c, out);
}
}  // namespace

void PointerRouter::tree_rebuilt() {
    if (!m_root) return;
    if (!m_scrolled.empty()) {
        std::vector<ScrollView*> found;
        scroll_views(*m_root, found);
        for (ScrollView* sv : found) {
            auto it = m_scrolled.find(sv->identifier());
            // Memos without a matching view are kept, so a scroll view missing from this rebuild
            // can get its offset back in a later one.
            if (it == m_scrolled.end()) continue;
            // What the automatic offset follows changed (a meeting started or ended): it
            // applies again, and the user's scroll is forgotten.
            if (it->second.follows != sv->offset_follows()) {
                m_scrolled.erase(it);
                continue;
            }
            sv->scroll_to_point({0, it->second.offset});
        }
    }
    m_key.rebuilt();
    // Hover comes last because restoring offsets moves views under the pointer.
    refresh_hover();
}

std::vector<View*> PointerRouter::hovered_views() const {
    std::vector<View*> out;
    for (auto& w : m_hovered)
        if (auto v = w.lock()) out.push_back(v.get());
    return out;
}

}  // namespace quorvel::platform
