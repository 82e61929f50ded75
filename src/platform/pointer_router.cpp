/*
 * Keeps the hover, press and keyboard focus of one view tree. Pointer events update the stored
 * state and run refreshHover, which compares the tracking views now under the pointer with the
 * previous list and sends exits, then entries. Presses go to the view that was hit, key edits to
 * the focused field. Views are held weakly, and press and focus are checked against the current
 * tree before use, so a destroyed or detached view drops out.
 */
#include "platform/pointer_router.h"

#include <algorithm>

#include "platform/text_field.h"
#include "support/text.h"

namespace quorvel::platform {

PointerRouter::PointerRouter(std::shared_ptr<View> root) : m_root(std::move(root)) {}

void PointerRouter::setRoot(std::shared_ptr<View> root) {
    if (root == m_root) return;
    // The old tree is gone from under the pointer: let its hovered views leave cleanly.
    for (auto& w : m_hovered)
        if (auto v = w.lock()) v->mouseExited();
    m_hovered.clear();
    m_pressed.reset();
    // This has to come before m_root changes: focusedField finds only fields in the current tree,
    // so afterwards the old field would not be told that editing ended.
    if (auto* f = focusedField()) f->endEditing();
    m_focused.reset();
    m_root = std::move(root);
    if (m_inside) refreshHover();
}

void PointerRouter::setActive(bool active) {
    m_active = active;
    refreshHover();
}

namespace {

// Climbs from the view to the root or to the top of a detached tree. A null root gives false, even
// for a null view.
bool in_tree(const View* v, const View* root) {
    while (v && v != root) v = v->superview();
    return v == root && root;
}

}  // namespace

void PointerRouter::collect_tracking(View& v, Point p,
                                     std::vector<std::weak_ptr<View>>& out) const {
    // A hidden view takes its whole subtree out. Parents are added before their children, so the
    // list runs from outermost to innermost, the order refreshHover relies on.
    if (v.isHidden()) return;
    if (v.tracksHover() && v.visibleRectInRoot().contains(p)) out.push_back(v.weak_from_this());
    for (const auto& child : v.subviews()) collect_tracking(*child, p, out);
}

void PointerRouter::refreshHover() {
    std::vector<std::weak_ptr<View>> now;
    // With the pointer outside or the window inactive the list stays empty, so every view still
    // hovered is told it was left.
    if (m_root && m_inside && m_active) collect_tracking(*m_root, m_pointer, now);
    auto holds = [](const std::vector<std::weak_ptr<View>>& list, const std::shared_ptr<View>& v) {
        return std::any_of(list.begin(), list.end(), [&](const auto& w) { return w.lock() == v; });
    };
    // Leaves first (innermost last entered leaves first), so a cursor pushed on entering is
    // popped before the next view pushes its own.
    std::vector<std::weak_ptr<View>> old = m_hovered;
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        auto v = it->lock();
        if (!v) continue;
        // An earlier exit handler may have changed the tree since the list was gathered, so the
        // view must also still hang from the root.
        bool still = holds(now, v) && in_tree(v.get(), m_root.get());
        if (!still) v->mouseExited();
    }
    for (auto& w : now) {
        auto v = w.lock();
        // A view in both lists gets no call. Moving from row A to row B of one tracking panel
        // exits A and enters B, while the panel hears nothing.
        if (v && !holds(old, v)) v->mouseEntered();
    }
    m_hovered = std::move(now);
}

void PointerRouter::pointerMoved(Point p) {
    m_pointer = p;
    m_inside = true;
    refreshHover();
}

void PointerRouter::pointerLeft() {
    m_inside = false;
    refreshHover();
}

void PointerRouter::pointerDown(Point p, int click_count) {
    // Hover is brought up to date first, so the view under the pointer is entered before it is
    // pressed.
    pointerMoved(p);
    if (!m_root) return;
    View* hit = m_root->hitTest(p);
    if (!hit) {
        focus(nullptr);
        return;
    }
    auto* field = dynamic_cast<TextField*>(hit);
    if (field && field->isEditable())
        focus(field);
    else
        focus(nullptr);
    // Stored before the call, so a mouseDown handler that swaps the root also clears this press.
    m_pressed = hit->weak_from_this();
    hit->mouseDown({hit->convertFromRoot(p), click_count});
}

void PointerRouter::pointerUp(Point p, int click_count) {
    pointerMoved(p);
    auto target = m_pressed.lock();
    m_pressed.reset();
    // The release may land outside the pressed view, but one that has left the tree since the
    // press gets none.
    if (!target || !in_tree(target.get(), m_root.get())) return;
    target->mouseUp({target->convertFromRoot(p), click_count});
}

void PointerRouter::scroll(Point p, double dx, double dy) {
    if (!m_root) return;
    // The wheel climbs from the view that was hit until one accepts it; a ScrollView with nothing
    // to scroll declines, so an outer one gets its turn.
    for (View* v = m_root->hitTest(p); v; v = v->superview())
        if (v->scrollWheel(dx, dy)) break;
    // The content moved under a still pointer.
    refreshHover();
}

TextField* PointerRouter::focusedField() const {
    auto v = m_focused.lock();
    if (!v || !in_tree(v.get(), m_root.get())) return nullptr;
    // The cast holds because focus() is the one place that stores a view in m_focused, and it
    // takes a TextField.
    return static_cast<TextField*>(v.get());
}

void PointerRouter::focus(TextField* field) {
    TextField* current = focusedField();
    // Clicking the field that already has the focus must not end and restart its editing.
    if (current == field) return;
    if (current) current->endEditing();
    m_focused.reset();
    if (field) {
        m_focused = field->weak_from_this();
        field->beginEditing();
    }
}

void PointerRouter::insertText(const std::string& text) {
    if (TextField* f = focusedField()) f->userEdited(f->stringValue() + text);
}

void PointerRouter::deleteBackward() {
    TextField* f = focusedField();
    // Empty text stops here, which keeps the length minus one below from dropping under zero.
    if (!f || f->stringValue().empty()) return;
    const std::string& s = f->stringValue();
    f->userEdited(support::utf8_take(s, support::utf8_length(s) - 1));
}

namespace {
void editable_fields(View& v, std::vector<TextField*>& out) {
    if (v.isHidden()) return;
    if (auto* f = dynamic_cast<TextField*>(&v); f && f->isEditable()) out.push_back(f);
    for (const auto& c : v.subviews()) editable_fields(*c, out);
}
}  // namespace

void PointerRouter::focusNext() {
    if (!m_root) return;
    std::vector<TextField*> fields;
    editable_fields(*m_root, fields);
    if (fields.empty()) return;
    auto it = std::find(fields.begin(), fields.end(), focusedField());
    // With fields A, B and C, focus on A moves to B, and focus on C wraps to A. Without a focused
    // field the search finds nothing and the first field is taken.
    focus(it == fields.end() || std::next(it) == fields.end() ? fields.front() : *std::next(it));
}

std::vector<View*> PointerRouter::hoveredViews() const {
    std::vector<View*> out;
    for (auto& w : m_hovered)
        if (auto v = w.lock()) out.push_back(v.get());
    return out;
}

}  // namespace quorvel::platform
