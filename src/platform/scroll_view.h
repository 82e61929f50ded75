#pragma once
#include <memory>
#include <string>

#include "platform/view.h"

namespace quorvel::platform {

class Timer;

// Shows a part of a taller document view, clipped to its bounds, scrolled by the wheel or
// by scrollToPoint. A thin vertical scroller shows while scrolling and hides again when idle
// (with autohide) — or always, without it, while the document is taller than the view.
class ScrollView : public View {
  public:
    explicit ScrollView(Rect frame = {});
    ~ScrollView() override;

    void setDocumentView(std::shared_ptr<View> view);
    View* documentView() const { return m_document.get(); }
    bool drawsBackground() const { return m_draws_background; }
    void setDrawsBackground(bool d) { m_draws_background = d; }
    bool hasVerticalScroller() const { return m_has_scroller; }
    void setHasVerticalScroller(bool s) { m_has_scroller = s; }
    bool autohidesScrollers() const { return m_autohides; }
    void setAutohidesScrollers(bool a) { m_autohides = a; }

    // Scrolls so the document point is at the top-left, kept within the document.
    void scrollToPoint(Point p);
    // Scrolls as little as it takes to show the rectangle (document coordinates).
    void scrollRectToVisible(Rect r);
    // What the builder's offset follows (the row it shows): a user's scroll of a rebuilt
    // scroll view with the same identifier holds while this stays the same.
    const std::string& offsetFollows() const { return m_follows; }
    void setOffsetFollows(std::string key) { m_follows = std::move(key); }
    void reflectScrolledClipView() { setNeedsDisplay(); }
    // The document point now at the top-left corner.
    Point contentOffset() const { return bounds().origin(); }
    double maxOffsetY() const;
    bool isScrollerVisible() const;
    // The scroller knob's rectangle in the scroll view's own frame coordinates, when shown.
    Rect knobRect() const;

    bool scrollWheel(double dx, double dy) override;
    void drawOverlay(Painter& painter) override;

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
