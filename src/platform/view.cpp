#include "platform/view.h"

#include <algorithm>

#include "platform/key_focus.h"
#include "platform/painter.h"
#include "platform/text_field.h"

namespace quorvel::platform {

namespace {
// How far outside its frame a view's drawing may go, in points.
constexpr double DRAW_REACH = 8;
}  // namespace

View::View(Rect frame) : m_frame(frame) {}

View::~View() {
    // A child held elsewhere can outlive its parent, and host() or frameInRoot() would then follow
    // a dangling pointer.
    for (auto& child : m_subviews) child->m_superview = nullptr;
}

void View::set_frame(Rect frame) {
    if (frame == m_frame) return;
    set_needs_display();
    m_frame = frame;
    set_needs_display();
}

void View::set_frame_origin(Point origin) {
    set_frame({origin, m_frame.size()});
}
void View::set_frame_size(Size size) {
    set_frame({m_frame.origin(), size});
}

void View::set_bounds_origin(Point origin) {
    if (origin == m_bounds_origin) return;
    m_bounds_origin = origin;
    set_needs_display();
}

void View::add_subview(std::shared_ptr<View> view) {
    if (!view || view.get() == this) return;
    if (view->m_superview) view->remove_from_superview();
    view->m_superview = this;
    if (view->m_follows_below) {
        m_following.push_back(view.get());
        mark_follows_clock();
    }
    m_subviews.push_back(std::move(view));
    m_subviews.back()->set_needs_display();
    tree_changed();
}

void View::remove_from_superview() {
    View* parent = m_superview;
    if (!parent) return;
    set_needs_display();
    // Keep ourselves alive until the parent's list no longer holds us.
    std::shared_ptr<View> keep;
    auto& list = parent->m_subviews;
    auto it =
        std::find_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; });
    if (it != list.end()) {
        keep = *it;
        list.erase(it);
    }
    std::erase(parent->m_following, this);
    m_superview = nullptr;
    parent->tree_changed();
}

void View::remove_all_subviews() {
    for (auto& v : subviews()) v->remove_from_superview();
}

View* View::root() {
    View* v = this;
    while (v->m_superview) v = v->m_superview;
    return v;
}

ViewHost* View::host() const {
    const View* v = this;
    while (v->m_superview) v = v->m_superview;
    return v->m_host;
}

void View::set_hidden(bool hidden) {
    if (hidden == m_hidden) return;
    m_hidden = hidden;
    if (ViewHost* h = host()) {
        h->view_needs_display(frame_in_root());
        h->view_tree_changed();
    }
}

void View::set_background_color(std::optional<Color> color) {
    m_background = color;
    set_needs_display();
}

void View::set_needs_display(bool flag) {
    m_needs_display = flag;
    if (!flag) return;
    if (ViewHost* h = host()) h->view_needs_display(visible_rect_in_root());
}

void View::tree_changed() {
    if (ViewHost* h = host()) h->view_tree_changed();
}

Rect View::frame_in_root() const {
    Rect r = m_frame;
    for (const View* p = m_superview; p; p = p->m_superview) {
        r.x += p->m_frame.x - p->m_bounds_origin.x;
        r.y += p->m_frame.y - p->m_bounds_origin.y;
    }
    // The root's own frame origin is where it stands in its host, not inside itself.
    const View* top = this;
    while (top->m_superview) top = top->m_superview;
    r.x -= top->m_frame.x;
    r.y -= top->m_frame.y;
    return r;
}

Point View::convert_from_root(Point p) const {
    Rect f = frame_in_root();
    return {p.x - f.x + m_bounds_origin.x, p.y - f.y + m_bounds_origin.y};
}

Rect View::visible_rect_in_root() const {
    Rect r = frame_in_root();
    for (const View* p = m_superview; p; p = p->m_superview) {
        if (p->m_clips || !p->m_superview) r = r.intersection(p->frame_in_root());
    }
    return r;
}

void View::drawRect(Painter&, Rect) {}
void View::draw_overlay(Painter&) {}

void View::display(Painter& painter, Rect dirty) {
    m_needs_display = false;
    if (m_hidden) return;
    PainterScope scope(painter);
    if (m_clips) painter.clip(Path::rect({0, 0, m_frame.width, m_frame.height}));
    painter.translate(-m_bounds_origin.x, -m_bounds_origin.y);
    if (m_background) painter.fill(Path::rect(bounds()), *m_background);
    drawRect(painter, dirty);
    // Nothing is drawn outside a clipping view: the rows of a long list scrolled out of
    // sight are not drawn (nor their texts laid out) at all.
    if (m_clips) dirty = dirty.intersection(bounds());
    // What a subtree covers in its parent's coordinates: its frame, and what its subviews
    // reach outside it unless it clips.
    auto covered = [](const View& v, auto& self) -> Rect {
        Rect r = v.m_frame;
        if (v.m_clips) return r;
        for (const auto& c : v.m_subviews) {
            if (c->m_hidden) continue;
            Rect cr = self(*c, self).offset(r.x - v.m_bounds_origin.x, r.y - v.m_bounds_origin.y);
            double x = std::min(r.x, cr.x), y = std::min(r.y, cr.y);
            r = {x, y, std::max(r.max_x(), cr.max_x()) - x, std::max(r.max_y(), cr.max_y()) - y};
        }
        return r;
    };
    for (const auto& child : m_subviews) {
        if (child->m_hidden) continue;
        Rect cf = child->m_frame;
        // A child may reach outside its parent, and a little outside its own frame (a focus
        // ring, an antialiased edge): it is left out only when all of it is well clear.
        if (!cf.inset(-DRAW_REACH, -DRAW_REACH).intersects(dirty) &&
            !covered(*child, covered).inset(-DRAW_REACH, -DRAW_REACH).intersects(dirty))
            continue;
        PainterScope child_scope(painter);
        painter.translate(cf.x, cf.y);
        Rect child_dirty =
            dirty.offset(-cf.x + child->m_bounds_origin.x, -cf.y + child->m_bounds_origin.y);
        child->display(painter, child_dirty);
    }
    painter.translate(m_bounds_origin.x, m_bounds_origin.y);
    draw_overlay(painter);
}

void View::mouseDown(const MouseEvent& e) {
    if (!m_superview) return;
    // Turns a point in this view's bounds into one in the parent's, the reverse of the step in
    // hitTest.
    m_superview->mouseDown({{e.location.x + m_frame.x - m_bounds_origin.x,
                             e.location.y + m_frame.y - m_bounds_origin.y},
                            e.click_count});
}

void View::mouseUp(const MouseEvent& e) {
    if (!m_superview) return;
    // A click may rebuild the tree; the parent stays alive until its handler returns.
    auto parent = m_superview->weak_from_this().lock();
    // The handler may drop this view, so the location is worked out before the call and no member
    // is read after it.
    m_superview->mouseUp({{e.location.x + m_frame.x - m_bounds_origin.x,
                           e.location.y + m_frame.y - m_bounds_origin.y},
                          e.click_count});
}

bool View::scrollWheel(double, double) {
    return false;
}

View* View::hitTest(Point p) {
    // p is in the superview's coordinates. A miss here rules out the whole subtree, so a child is
    // hit only inside its parent's frame.
    if (m_hidden || !m_frame.contains(p)) return nullptr;
    Point local{p.x - m_frame.x + m_bounds_origin.x, p.y - m_frame.y + m_bounds_origin.y};
    // Children drawn last lie on top, so they are asked first.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it)
        if (View* hit = (*it)->hitTest(local)) return hit;
    return this;
}

void View::did_rebuild_content() {
    if (ViewHost* h = host()) h->view_tree_rebuilt();
}

void View::set_clock_follower(std::function<bool(View&)> follow) {
    m_follow = std::move(follow);
    if (m_follow) mark_follows_clock();
}

// Up to the root, so that the walk of follow_clock goes only down paths to followers (a long
// list's rows not yet built have none).
void View::mark_follows_clock() {
    for (View* v = this; v && !v->m_follows_below; v = v->m_superview) {
        v->m_follows_below = true;
        if (v->m_superview) v->m_superview->m_following.push_back(v);
    }
}

bool View::follow_clock() {
    if (m_follow && !m_follow(*this)) return false;
    for (std::size_t i = 0; i < m_following.size(); ++i)
        if (!m_following[i]->follow_clock()) return false;
    return true;
}

void View::set_has_key_focus(bool focused) {
    if (focused == m_key_focus) return;
    m_key_focus = focused;
    set_needs_display();
}

bool View::keyDown(const KeyEvent& e, KeyFocus& focus) {
    if (m_arrow_list && (e.key == Key::Up || e.key == Key::Down))
        return focus.move_in_list(*this, e.key == Key::Down ? 1 : -1);
    return false;
}

namespace {
void label_texts(const View& v, std::string& out) {
    if (v.is_hidden()) return;
    if (auto* f = dynamic_cast<const TextField*>(&v); f && !f->is_editable()) {
        const std::string& t = f->displayed_text();
        if (!t.empty()) out += (out.empty() ? "" : " ") + t;
    }
    for (const auto& c : v.subviews()) label_texts(*c, out);
}
}  // namespace

std::string View::accessibility_name() const {
    if (!m_access_label.empty()) return m_access_label;
    std::string out;
    label_texts(*this, out);
    return out;
}

}  // namespace quorvel::platform
