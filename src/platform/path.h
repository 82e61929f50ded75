#pragma once
#include <vector>

#include "platform/geometry.h"

namespace quorvel::platform {

// A shape to fill, stroke or clip with: one of the few figures the views draw.
class Path {
  public:
    enum class Kind { Rect, RoundedRect, Oval, Polyline };

    static Path rect(Rect r) { return Path(Kind::Rect, r, 0, {}); }
    // The radius is clamped to half the shorter side, so a pill stays a pill.
    static Path rounded_rect(Rect r, double radius) {
        return Path(Kind::RoundedRect, r, radius, {});
    }
    static Path oval(Rect r) { return Path(Kind::Oval, r, 0, {}); }
    // An open line through the points, joined and capped round.
    static Path polyline(std::vector<Point> points) {
        return Path(Kind::Polyline, {}, 0, std::move(points));
    }

    Kind kind() const { return m_kind; }
    const Rect& rect() const { return m_rect; }
    double radius() const { return m_radius; }
    const std::vector<Point>& points() const { return m_points; }

  private:
    Path(Kind k, Rect r, double radius, std::vector<Point> pts)
        : m_kind(k), m_rect(r), m_radius(radius), m_points(std::move(pts)) {}
    Kind m_kind;
    Rect m_rect;
    double m_radius;
    std::vector<Point> m_points;
};

}  // namespace quorvel::platform
