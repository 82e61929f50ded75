/*
 * Turns Path shapes into Cairo paths, then fills, strokes or clips with them. Each of these calls
 * rebuilds the context's current path through add_path, and Cairo clears it again once it is used,
 * so shapes do not run into each other. Clip and translation do last from call to call, until a
 * restore brings back the saved state.
 */
#include "platform/painter.h"

#include <algorithm>
#include <cmath>

#include "platform/cairo_handles.h"

namespace quorvel::platform {

namespace {

void set_color(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void add_path(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    const Rect& r = path.rect();
    switch (path.kind()) {
        case Path::Kind::Rect:
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            break;
        case Path::Kind::RoundedRect: {
            // A 100 × 20 rectangle asked for radius 50 gets min(100, 20) / 2 = 10, a pill. A
            // radius of zero or less falls through to the plain rectangle.
            double rad = std::clamp(path.radius(), 0.0, std::min(r.width, r.height) / 2);
            if (rad <= 0) {
                cairo_rectangle(cr, r.x, r.y, r.width, r.height);
                break;
            }
            cairo_new_sub_path(cr);
            // With y downward, growing angles run clockwise: top right, bottom right, bottom left,
            // top left. cairo_arc links each arc to the end of the one before with a straight
            // line, which draws the sides, so the order matters.
            cairo_arc(cr, r.max_x() - rad, r.y + rad, rad, -M_PI / 2, 0);
            cairo_arc(cr, r.max_x() - rad, r.max_y() - rad, rad, 0, M_PI / 2);
            cairo_arc(cr, r.x + rad, r.max_y() - rad, rad, M_PI / 2, M_PI);
            cairo_arc(cr, r.x + rad, r.y + rad, rad, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
            break;
        }
        case Path::Kind::Oval:
            // Scaling by zero would make the matrix non-invertible and put the context in an error
            // state, so an empty oval adds nothing to the path.
            if (r.width <= 0 || r.height <= 0) break;
            // A unit circle is stretched into the ellipse. Cairo transforms points as they are
            // added, so the restore keeps the shape but drops the stretch; a later stroke then has
            // an even line width.
            cairo_save(cr);
            cairo_translate(cr, r.x + r.width / 2, r.y + r.height / 2);
            cairo_scale(cr, r.width / 2, r.height / 2);
            cairo_new_sub_path(cr);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_close_path(cr);
            cairo_restore(cr);
            break;
        case Path::Kind::Polyline: {
            bool first = true;
            for (const Point& p : path.points()) {
                if (first)
                    cairo_move_to(cr, p.x, p.y);
                else
                    cairo_line_to(cr, p.x, p.y);
                first = false;
            }
            break;
        }
    }
}

// The vertical extent of a path, for gradients.
std::pair<double, double> vertical_extent(const Path& path) {
    // Other kinds carry their extent in the rectangle; a polyline's rectangle is empty, so its
    // points are scanned. Heights 5, 2 and 9 give {2, 9}, and no points give {0, 0}.
    if (path.kind() != Path::Kind::Polyline) return {path.rect().y, path.rect().max_y()};
    double lo = 0, hi = 0;
    bool first = true;
    for (const Point& p : path.points()) {
        lo = first ? p.y : std::min(lo, p.y);
        hi = first ? p.y : std::max(hi, p.y);
        first = false;
    }
    return {lo, hi};
}

}  // namespace

void Painter::fill(const Path& path, Color color) {
    add_path(m_cr, path);
    set_color(m_cr, color);
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(m_cr);
}

void Painter::stroke(const Path& path, Color color, double width) {
    add_path(m_cr, path);
    set_color(m_cr, color);
    cairo_set_line_width(m_cr, width);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(m_cr);
}

void Painter::fill_vertical_gradient(const Path& path, Color top, Color bottom) {
    auto [y0, y1] = vertical_extent(path);
    // Both ends have x = 0, so the colour changes with y alone. cairo_set_source takes its own
    // reference to the pattern.
    PatternPtr pattern(cairo_pattern_create_linear(0, y0, 0, y1));
    cairo_pattern_add_color_stop_rgba(pattern.get(), 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(pattern.get(), 1, bottom.r, bottom.g, bottom.b, bottom.a);
    add_path(m_cr, path);
    cairo_set_source(m_cr, pattern.get());
    cairo_fill(m_cr);
}

void Painter::clip(const Path& path) {
    add_path(m_cr, path);
    cairo_clip(m_cr);
}

// Calls must pair up: a restore without a matching save puts the Cairo context in an error state,
// after which it draws nothing more.
void Painter::save() {
    cairo_save(m_cr);
}
void Painter::restore() {
    cairo_restore(m_cr);
}
void Painter::translate(double dx, double dy) {
    cairo_translate(m_cr, dx, dy);
}

}  // namespace quorvel::platform
