#pragma once
#include <filesystem>
#include <memory>

#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/path.h"

struct _cairo;  // cairo_t, owned by whoever made the painter

namespace quorvel::platform {

// Drawing over a Cairo context in points, y downward. Both backends paint with it, so a
// headless render is what the desktop shows.
class Painter {
  public:
    explicit Painter(_cairo* cr) : m_cr(cr) {}

    void fill(const Path& path, Color color);
    void stroke(const Path& path, Color color, double width);
    // Fills with a vertical linear gradient from `top` at the path's top edge to `bottom`.
    void fill_vertical_gradient(const Path& path, Color top, Color bottom);
    // Narrows the clip region to the path until the enclosing save is restored.
    void clip(const Path& path);
    void save();
    void restore();
    void translate(double dx, double dy);

    _cairo* native() const { return m_cr; }

  private:
    _cairo* m_cr;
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
