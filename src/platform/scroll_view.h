#pragma once
#include <memory>
#include <string>

#include "platform/view.h"

namespace quorvel::platform {

class Timer;

// Shows a part of a taller document view, clipped to its bounds, scrolled by the wheel or
// by scroll_to_point. A thin vertical scroller shows while scrolling and hides again when idle
// (with autohide) — or always, without it, while the document is taller than the view.
class ScrollView : public View {
  public:
    explicit ScrollView(Rect frame = {});
    ~ScrollView() override;

    void set_document_view(std::shared_ptr<View> view);
    View* document_view() const { return m_document.get(); }
    bool draws_background() const { return m_draws_background; }
    void set_draws_background(bool d) { m_draws_background = d; }
    bool has_vertical_scroller() const { return m_has_scroller; }
    void set_has_vertical_scroller(bool s) { m_has_scroller = s; }
    bool autohides_scrollers() const { return m_autohides; }
    void set_autohides_scrollers(bool a) { m_autohides = a; }

    // Scrolls so the document point is at the top-left, kept within the document.
    void scroll_to_point(Point p);
    // Scrolls as little as it takes to show the rectangle (document coordinates).
    void scroll_rect_to_visible(Rect r);
    // What the builder's offset follows (the row it shows): a user's scroll of a rebuilt
    // scroll view with the same identifier holds while this stays the same.
    const std::string& offset_follows() const { return m_follows; }
    void set_offset_follows(std::string key) { m_follows = std::move(key); }
    void reflect_scrolled_clip_view() { set_needs_display(); }
    // The document point now at the top-left corner.
    Point content_offset() const { return bounds().origin(); }
    double max_offset_y() const;
    bool is_scroller_visible() const;
    // The scroller knob's rectangle in the scroll view's own frame coordinates, when shown.
    Rect knob_rect() const;

    bool scrollWheel(double dx, double dy) override;
    void draw_overlay(Painter& painter) override;

    // How long the scroller stays after the last scroll when it hides itself.
    static constexpr double SCROLLER_LINGER = 1.0;
    static constexpr double SCROLLER_WIDTH = 6.0;

  private:
    std::shared_ptr<View> m_document;
    std::shared_ptr<Timer> m_hide_timer;
    bool m_draws_background = true;
    bool m_has_scroller = false;
    bool m_autohides = false;
    bool m_flashing = false;
    std::string m_follows;
};

}  // namespace quorvel::platform
