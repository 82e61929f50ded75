/*
 * Plain value types for layout and hit-testing, with rectangles held as an origin plus a size. The
 * operations return new values and do not normalise, so a width or height may go negative; empty()
 * treats that as empty.
 */
#pragma once
#include <algorithm>

namespace quorvel::platform {

// Points everywhere (one point is one pixel at scale 1), y grows downward.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    Rect() = default;
    Rect(double x_, double y_, double w, double h) : x(x_), y(y_), width(w), height(h) {}
    Rect(Point o, Size s) : x(o.x), y(o.y), width(s.width), height(s.height) {}

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double max_x() const { return x + width; }
    double max_y() const { return y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
    // Half-open, as hit-testing wants: a point on the right or bottom edge is outside.
    bool contains(Point p) const {
        return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
    }
    // dx comes off both sides: insetting a width of 10 by 6 gives -2, which empty() reports.
    Rect inset(double dx, double dy) const {
        return {x + dx, y + dy, width - 2 * dx, height - 2 * dy};
    }
    Rect offset(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // The comparisons are strict, so rectangles that merely share an edge do not intersect.
    bool intersects(const Rect& o) const {
        return x < o.max_x() && o.x < max_x() && y < o.max_y() && o.y < max_y();
    }
    Rect intersection(const Rect& o) const {
        double nx = std::max(x, o.x), ny = std::max(y, o.y);
        double mx = std::min(max_x(), o.max_x()), my = std::min(max_y(), o.max_y());
        // No overlap gives a zero-size rectangle at the larger left and top. Horizontal spans
        // 0..10 and 6..20 overlap as 6..10, a width of 4.
        if (mx <= nx || my <= ny) return {nx, ny, 0, 0};
        return {nx, ny, mx - nx, my - ny};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace quorvel::platform
