#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/path.h"

struct _cairo;  // cairo_t, owned by whoever made the painter

namespace quorvel::platform {

// Drawing over a Cairo context in points, y downward. Both backends paint with it, so a
// headless render is what the desktop shows.
//
// Antialiased shapes (rounded rectangles, ovals, gradients, outlines) drawn on an image
// surface at scale 1 or 2 are rasterised once and kept: later frames composite the kept
// pixels, which is exactly what Cairo would have drawn, but skips the scan conversion and
// the gradient evaluation. That holds only where no clip cuts the shape, so the painter
// follows the clip it is given.
class Painter {
  public:
    // `unclipped`: the context has no clip yet (a fresh surface). Otherwise the clip is read
    // from the context, and kept shapes are used only inside a clip of one rectangle.
    explicit Painter(_cairo* cr, bool unclipped = false);

    void fill(const Path& path, Color color);
    void stroke(const Path& path, Color color, double width);
    // Fills with a vertical linear gradient from `top` at the path's top edge to `bottom`.
    void fill_vertical_gradient(const Path& path, Color top, Color bottom);
    // Narrows the clip region to the path until the enclosing save is restored.
    void clip(const Path& path);
    void save();
    void restore();
    void translate(double dx, double dy);

    // Off: every shape is scan-converted where it is drawn (for comparing the two).
    void set_keeps_shapes(bool keeps) { m_keeps_shapes = keeps; }

    // The target's pixels are undefined (an image surface fresh from the allocator): they are
    // cleared before the first drawing, unless that drawing is a plain fill over all of them,
    // which then simply replaces them (what it leaves over transparency).
    void clear_before_drawing() { m_uncleared = true; }

    // The context, for drawing the painter has no call for; any pending clear is done first.
    _cairo* native() {
        settle();
        return m_cr;
    }

  private:
    // What is known of the clip, in device pixels: a rectangle, or a shape (`complex`).
    struct ClipState {
        bool complex = false;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    bool draw_kept(const Path& path, Color color, const Color* bottom, double line_width);
    bool fill_uncleared(const Path& path, Color color);
    void settle();

    _cairo* m_cr;
    bool m_keeps_shapes = true;
    bool m_uncleared = false;
    ClipState m_clip;
    std::vector<ClipState> m_saved;
};

// Saves the painter's state and restores it at the end of the scope.
class PainterScope {
  public:
    explicit PainterScope(Painter& p) : m_p(p) { m_p.save(); }
    ~PainterScope() { m_p.restore(); }
    PainterScope(const PainterScope&) = delete;
    PainterScope& operator=(const PainterScope&) = delete;

  private:
    Painter& m_p;
};

}  // namespace quorvel::platform
