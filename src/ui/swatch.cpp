/*
 * Draws one colour disc and lets a row of them act as a single radio group for the keyboard. No
 * group object exists: palette_of() finds the other swatches among the superview's children each
 * time, and both the Tab stop and the arrow keys are worked out from that list. An arrow moves the
 * focus and then clicks the neighbour, so the pick takes the same path as the mouse.
 */
#include "ui/swatch.h"

#include <algorithm>
#include <vector>

#include "platform/key_focus.h"
#include "platform/painter.h"

namespace quorvel::ui {

using platform::Path;

Swatch::Swatch(platform::Rect frame) : HoverView(frame) {
    set_hover_color(std::nullopt);
}

std::shared_ptr<Swatch> Swatch::setup(Color color, bool selected, std::function<void()> on_pick) {
    m_color = color;
    m_selected = selected;
    configure({.on_click = std::move(on_pick), .hover_color = NO_FILL, .hand = true});
    return std::static_pointer_cast<Swatch>(shared_from_this());
}

void Swatch::drawRect(platform::Painter& painter, platform::Rect) {
    platform::Rect b = bounds();
    double inset = m_selected ? 3 : 0;
    // At 20 × 20 a selected disc is 14 across, leaving a gap of 1.5 points inside the 1.5-point
    // ring.
    painter.fill(Path::oval({b.x + inset, b.y + inset, b.width - 2 * inset, b.height - 2 * inset}),
                 m_color);
    if (m_selected)
        painter.stroke(Path::oval({b.x + 0.75, b.y + 0.75, b.width - 1.5, b.height - 1.5}), m_color,
                       1.5);
}

namespace {
// This swatch's palette: the swatches beside it, left to right.
std::vector<Swatch*> palette_of(const Swatch& s) {
    std::vector<Swatch*> out;
    if (!s.superview()) return out;
    for (const auto& v : s.superview()->subviews())
        if (auto* w = dynamic_cast<Swatch*>(v.get()); w && w->accepts_key_focus()) out.push_back(w);
    // Order is by x alone; swatches with equal x keep their subview order.
    std::stable_sort(out.begin(), out.end(),
                     [](Swatch* a, Swatch* b) { return a->frame().x < b->frame().x; });
    return out;
}
}  // namespace

bool Swatch::is_tab_stop() const {
    if (!accepts_key_focus()) return false;
    if (m_selected) return true;
    // With no focusable swatch selected, the leftmost one is the stop, so Tab can still reach the
    // palette.
    auto palette = palette_of(*this);
    bool any = std::any_of(palette.begin(), palette.end(), [](Swatch* w) { return w->m_selected; });
    return !any && !palette.empty() && palette.front() == this;
}

bool Swatch::keyDown(const platform::KeyEvent& e, platform::KeyFocus& focus) {
    using platform::Key;
    int step = e.key == Key::Left || e.key == Key::Up      ? -1
               : e.key == Key::Right || e.key == Key::Down ? 1
                                                           : 0;
    if (step == 0) return HoverView::keyDown(e, focus);
    auto palette = palette_of(*this);
    auto at = std::find(palette.begin(), palette.end(), this);
    if (at == palette.end()) return true;
    // Signed, since Left on the first swatch gives -1; the ends do not wrap, but the key is still
    // consumed.
    long i = (at - palette.begin()) + step;
    if (i < 0 || i >= static_cast<long>(palette.size())) return true;
    Swatch* next = palette[static_cast<std::size_t>(i)];
    // Focus first: the pick rebuilds the view, and the focus finds its place again there.
    focus.focus(next);
    next->click();
    return true;
}

// Around the disc, 3 points out.
void Swatch::focus_ring(platform::Rect& rect, double& radius) const {
    ring_around(bounds(), bounds().width / 2, rect, radius);
}

}  // namespace quorvel::ui
