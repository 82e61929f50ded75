#include "platform/pointer_router.h"

#include <algorithm>

#include "platform/scroll_view.h"
#include "platform/text_field.h"
#include "support/text.h"

namespace quorvel::platform {

PointerRouter::PointerRouter(std::shared_ptr<View> root) : m_root(std::move(root)) {
    m_key.setRoot(m_root);
    m_key.setOnReveal([this](ScrollView& sv) { remember_scroll(&sv); });
}

void PointerRouter::setRoot(std::shared_ptr<View> root) {
    if (root == m_root) return;
    // The old tree is gone from under the pointer: let its hovered views leave cleanly.
    for (auto& w : m_hovered)
        if (auto v = w.lock()) v->mouseExited();
    m_hovered.clear();
    m_pressed.reset();
    m_scrolled.clear();
    m_root = std::move(root);
    m_key.setRoot(m_root);
    if (m_inside) refreshHover();
}

void PointerRouter::setActive(bool active) {
    m_active = active;
    refreshHover();
}

namespace {

bool in_tree(const View* v, const View* root) {
    while (v && v != root) v = v->superview();
    return v == root && root;
}

}  // namespace

void PointerRouter::collect_tracking(View& v, Point p,
                                     std::vector<std::weak_ptr<View>>& out) const {
    if (v.isHidden()) return;
    if (v.tracksHover() && v.visibleRectInRoot().contains(p)) out.push_back(v.weak_from_this());
    for (const auto& child : v.subviews()) collect_tracking(*child, p, out);
}

void PointerRouter::refreshHover() {
    std::vector<std::weak_ptr<View>> now;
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
        bool still = holds(now, v) && in_tree(v.get(), m_root.get());
        if (!still) v->mouseExited();
    }
    for (auto& w : now) {
        auto v = w.lock();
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
    pointerMoved(p);
    if (!m_root) return;
    View* hit = m_root->hitTest(p);
    if (!hit) {
        focus(nullptr);
        return;
    }
    // The control pressed takes the focus (a field to type in, a button); a press beside
    // every control ends editing.
    View* control = hit;
    while (control && !control->acceptsKeyFocus()) control = control->superview();
    if (control)
        m_key.focus(control);
    else if (focusedField())
        m_key.focus(nullptr);
    m_pressed = hit->weak_from_this();
    hit->mouseDown({hit->convertFromRoot(p), click_count});
}

void PointerRouter::pointerUp(Point p, int click_count) {
    pointerMoved(p);
    auto target = m_pressed.lock();
    m_pressed.reset();
    if (!target || !in_tree(target.get(), m_root.get())) return;
    target->mouseUp({target->convertFromRoot(p), click_count});
}

void PointerRouter::scroll(Point p, double dx, double dy) {
    if (!m_root) return;
    for (View* v = m_root->hitTest(p); v; v = v->superview())
        if (v->scrollWheel(dx, dy)) {
            remember_scroll(v);
            break;
        }
    // The content moved under a still pointer.
    refreshHover();
}

TextField* PointerRouter::focusedField() const {
    auto* f = dynamic_cast<TextField*>(m_key.focused());
    return f && f->isEditable() ? f : nullptr;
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

void PointerRouter::insertText(const std::string& text) {
    TextField* f = focusedField();
    if (!f) return;
    const std::string& s = f->stringValue();
    std::size_t from = std::min(f->selectionAnchor(), f->caret());
    std::size_t to = std::max(f->selectionAnchor(), f->caret());
    std::string edited = s.substr(0, byte_at(s, from)) + text + s.substr(byte_at(s, to));
    f->userEdited(edited, from + support::utf8_length(text));
}

void PointerRouter::deleteBackward() {
    TextField* f = focusedField();
    if (!f) return;
    const std::string& s = f->stringValue();
    std::size_t from = std::min(f->selectionAnchor(), f->caret());
    std::size_t to = std::max(f->selectionAnchor(), f->caret());
    if (from == to) {
        if (from == 0) return;
        --from;
    }
    std::string edited = s.substr(0, byte_at(s, from)) + s.substr(byte_at(s, to));
    f->userEdited(edited, from);
}

void PointerRouter::focusNext() {
    m_key.moveInChain(1);
}

bool PointerRouter::keyDown(const KeyEvent& e) {
    std::weak_ptr<int> alive = m_alive;
    bool used = m_key.keyDown(e);
    // Focus may have scrolled the content under a still pointer.
    if (!alive.expired()) refreshHover();
    return used;
}

void PointerRouter::remember_scroll(View* scrolled) {
    auto* sv = dynamic_cast<ScrollView*>(scrolled);
    if (!sv || sv->identifier().empty()) return;
    m_scrolled[sv->identifier()] = {sv->offsetFollows(), sv->contentOffset().y};
}

namespace {
void scroll_views(View& v, std::vector<ScrollView*>& out) {
    if (auto* sv = dynamic_cast<ScrollView*>(&v); sv && !sv->identifier().empty())
        out.push_back(sv);
    for (const auto& c : v.subviews()) scroll_views(*c, out);
}
}  // namespace

void PointerRouter::treeRebuilt() {
    if (!m_root) return;
    if (!m_scrolled.empty()) {
        std::vector<ScrollView*> found;
        scroll_views(*m_root, found);
        for (ScrollView* sv : found) {
            auto it = m_scrolled.find(sv->identifier());
            if (it == m_scrolled.end()) continue;
            // What the automatic offset follows changed (a meeting started or ended): it
            // applies again, and the user's scroll is forgotten.
            if (it->second.follows != sv->offsetFollows()) {
                m_scrolled.erase(it);
                continue;
            }
            sv->scrollToPoint({0, it->second.offset});
        }
    }
    m_key.rebuilt();
    refreshHover();
}

std::vector<View*> PointerRouter::hoveredViews() const {
    std::vector<View*> out;
    for (auto& w : m_hovered)
        if (auto v = w.lock()) out.push_back(v.get());
    return out;
}

}  // namespace quorvel::platform
