#include "platform/painter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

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

// The three drawings, shared by the direct path and the one that keeps the pixels, so both
// hand Cairo the same calls.
void fill_on(cairo_t* cr, const Path& path, Color color) {
    add_path(cr, path);
    set_color(cr, color);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

void stroke_on(cairo_t* cr, const Path& path, Color color, double width) {
    add_path(cr, path);
    set_color(cr, color);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
}

void gradient_on(cairo_t* cr, const Path& path, Color top, Color bottom) {
    auto [y0, y1] = vertical_extent(path);
    PatternPtr pattern(cairo_pattern_create_linear(0, y0, 0, y1));
    cairo_pattern_add_color_stop_rgba(pattern.get(), 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(pattern.get(), 1, bottom.r, bottom.g, bottom.b, bottom.a);
    add_path(cr, path);
    cairo_set_source(cr, pattern.get());
    cairo_fill(cr);
}

// A shape rasterised once, over transparency, in device pixels. Its pixels are the shape's
// colour already multiplied by its coverage, so compositing them over what lies below gives
// the very pixels drawing the shape there would. A long run of one pixel (where the shape
// covers fully, a row of a vertical gradient) is filled with that pixel's colour instead:
// the same pixels, without reading the kept ones. Transparent parts (the inside of an
// outline) are not touched at all.
struct KeptShape {
    struct Box {
        int x, y, w, h;
        bool solid;
        uint32_t pixel;  // of a solid box
    };
    SurfacePtr image;
    std::vector<Box> boxes;
    // The pixels with any ink, relative to the image: empty when x0 >= x1.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    size_t bytes = 0;
};

// Runs of solid pixels shorter than this are composited with their neighbours; so are gaps
// of transparency shorter than MIN_GAP between two runs that are composited.
constexpr int MIN_SOLID = 16;
constexpr int MIN_GAP = 8;

struct Run {
    int x0, x1;
    bool solid;
    uint32_t pixel;
};

// The runs of one row worth compositing: long runs of one pixel apart, the rest
// (antialiased edges) together, long gaps of transparency left out.
void row_runs(const uint32_t* px, int w, std::vector<Run>& row) {
    row.clear();
    for (int x = 0; x < w;) {
        if (px[x] == 0) {
            ++x;
            continue;
        }
        int start = x;
        while (x < w && px[x] == px[start]) ++x;
        if (x - start >= MIN_SOLID) {
            row.push_back({start, x, true, px[start]});
            continue;
        }
        // A composited run: up to the next long solid run or long gap.
        while (x < w) {
            if (px[x] == 0) {
                int gap = x;
                while (gap < w && px[gap] == 0 && gap - x < MIN_GAP) ++gap;
                if (gap == w || px[gap] == 0) break;
                x = gap;
                continue;
            }
            int end = x;
            while (end < w && px[end] == px[x] && end - x < MIN_SOLID) ++end;
            if (end - x >= MIN_SOLID) break;
            x = end;
        }
        if (!row.empty() && !row.back().solid && row.back().x1 == start)
            row.back().x1 = x;
        else
            row.push_back({start, x, false, 0});
    }
}

// Rows whose runs follow one pattern make one box per run: a composited run takes in what
// every row has of it (compositing a transparent or solid pixel from the kept image leaves
// what it should), a solid run keeps what all rows share, which the composited runs next to
// it make up for. So a rounded rectangle is a few boxes, not one for every row of its corners.
bool solid_runs_touch(const std::vector<Run>& row) {
    for (size_t k = 0; k + 1 < row.size(); ++k)
        if ((row[k].solid || row[k + 1].solid) && row[k].x1 != row[k + 1].x0) return false;
    return true;
}

bool merge_into(std::vector<Run>& group, const std::vector<Run>& row) {
    if (row.size() != group.size() || !solid_runs_touch(row)) return false;
    for (size_t k = 0; k < row.size(); ++k) {
        if (row[k].solid != group[k].solid || row[k].pixel != group[k].pixel) return false;
        // With nothing beside it, a solid run's end cannot be made up for.
        if (row[k].solid && k == 0 && row[k].x0 != group[k].x0) return false;
        if (row[k].solid && k + 1 == row.size() && row[k].x1 != group[k].x1) return false;
    }
    std::vector<Run> merged = group;
    for (size_t k = 0; k < row.size(); ++k) {
        if (row[k].solid) {
            merged[k].x0 = std::max(merged[k].x0, row[k].x0);
            merged[k].x1 = std::min(merged[k].x1, row[k].x1);
            if (merged[k].x1 - merged[k].x0 < MIN_SOLID) return false;
        } else {
            merged[k].x0 = std::min(merged[k].x0, row[k].x0);
            merged[k].x1 = std::max(merged[k].x1, row[k].x1);
        }
    }
    for (size_t k = 0; k + 1 < merged.size(); ++k)
        if (merged[k].x1 > merged[k + 1].x0) return false;
    group = std::move(merged);
    return true;
}

void find_boxes(KeptShape& shape) {
    cairo_surface_t* s = shape.image.get();
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    std::vector<Run> row, group;
    int group_y = 0;
    bool mergeable = false;
    auto close = [&](int end_y) {
        for (const Run& r : group)
            shape.boxes.push_back({r.x0, group_y, r.x1 - r.x0, end_y - group_y, r.solid, r.pixel});
        group.clear();
    };
    shape.x0 = w, shape.y0 = h, shape.x1 = 0, shape.y1 = 0;
    for (int y = 0; y < h; ++y) {
        row_runs(reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride), w, row);
        if (row.empty() || group.empty() || !mergeable || !merge_into(group, row)) {
            close(y);
            group = row;
            group_y = y;
            mergeable = solid_runs_touch(row);
        }
        if (!row.empty()) {
            shape.x0 = std::min(shape.x0, row.front().x0);
            shape.x1 = std::max(shape.x1, row.back().x1);
            shape.y0 = std::min(shape.y0, y);
            shape.y1 = y + 1;
        }
    }
    close(h);
}

// The colour that Cairo turns into exactly this premultiplied pixel.
Color pixel_color(uint32_t pixel) {
    double a = (pixel >> 24) / 255.0;
    auto channel = [a](uint32_t v) { return a > 0 ? (v / 255.0) / a : 0.0; };
    return {channel((pixel >> 16) & 0xff), channel((pixel >> 8) & 0xff), channel(pixel & 0xff), a};
}

// Kept shapes by what they are and where they fall between device pixels. Per thread, as
// Cairo contexts are. Two generations, as the text layouts have: what the last frames drew
// stays while new shapes come, and the older generation goes when the newer one fills.
class ShapeCache {
  public:
    static constexpr size_t GENERATION_BYTES = 8u << 20;

    KeptShape* find(const std::string& k) {
        if (auto it = m_newer.find(k); it != m_newer.end()) return &it->second;
        auto it = m_older.find(k);
        if (it == m_older.end()) return nullptr;
        KeptShape s = std::move(it->second);
        m_older_bytes -= s.bytes;
        m_older.erase(it);
        return &add(k, std::move(s));
    }
    KeptShape& add(const std::string& k, KeptShape s) {
        if (m_newer_bytes + s.bytes > GENERATION_BYTES) {
            m_older = std::move(m_newer);
            m_older_bytes = m_newer_bytes;
            m_newer.clear();
            m_newer_bytes = 0;
        }
        m_newer_bytes += s.bytes;
        return m_newer.insert_or_assign(k, std::move(s)).first->second;
    }

  private:
    std::unordered_map<std::string, KeptShape> m_newer, m_older;
    size_t m_newer_bytes = 0, m_older_bytes = 0;
};

ShapeCache& shape_cache() {
    thread_local ShapeCache cache;
    return cache;
}

// The largest side of a kept shape, in pixels; bigger ones are drawn in place.
constexpr int MAX_KEPT_SIDE = 2048;

bool integral(double v) {
    return v == std::floor(v);
}

}  // namespace

Painter::Painter(cairo_t* cr, bool unclipped) : m_cr(cr) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (unclipped) {
        m_clip = {false, -inf, -inf, inf, inf};
        return;
    }
    m_clip.complex = true;
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    if (list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (m.xy == 0 && m.yx == 0) {
            const cairo_rectangle_t& r = list->rectangles[0];
            double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
            cairo_user_to_device(cr, &x0, &y0);
            cairo_user_to_device(cr, &x1, &y1);
            m_clip = {false, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
                      std::max(y0, y1)};
        }
    }
    cairo_rectangle_list_destroy(list);
}

bool Painter::draw_kept(const Path& path, Color color, const Color* bottom, double line_width) {
    if (!m_keeps_shapes || m_clip.complex || path.kind() == Path::Kind::Polyline) return false;
    cairo_t* cr = m_cr;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
        cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
        cairo_get_antialias(cr) != CAIRO_ANTIALIAS_DEFAULT)
        return false;
    double dsx = 1, dsy = 1, dox = 0, doy = 0;
    cairo_surface_get_device_scale(target, &dsx, &dsy);
    cairo_surface_get_device_offset(target, &dox, &doy);
    if (dsx != 1 || dsy != 1 || !integral(dox) || !integral(doy)) return false;
    // At scale 1 and 2 the pixels of a shape depend only on where it falls between pixels:
    // moved by whole pixels (a multiple of the scale, for a gradient's sake) it draws the same.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx != m.yy || (m.xx != 1 && m.xx != 2)) return false;
    const double s = m.xx;
    const Rect& r = path.rect();
    if (!(r.width > 0) || !(r.height > 0)) return false;
    double reach = line_width > 0 ? line_width / 2 : 0;
    double dx0 = (r.x - reach) * s + m.x0, dy0 = (r.y - reach) * s + m.y0;
    double dx1 = (r.max_x() + reach) * s + m.x0, dy1 = (r.max_y() + reach) * s + m.y0;
    if (!std::isfinite(dx0) || !std::isfinite(dy0) || !std::isfinite(dx1) || !std::isfinite(dy1))
        return false;
    double ix = std::floor((dx0 - 2) / s) * s, iy = std::floor((dy0 - 2) / s) * s;
    double w = std::ceil(dx1 + 2) - ix, h = std::ceil(dy1 + 2) - iy;
    if (w > MAX_KEPT_SIDE || h > MAX_KEPT_SIDE) return false;
    double fx = m.x0 - ix, fy = m.y0 - iy;

    std::string k;
    k.reserve(128);
    auto add = [&k](const auto& v) { k.append(reinterpret_cast<const char*>(&v), sizeof v); };
    char op = bottom ? 'g' : line_width > 0 ? 's' : 'f';
    k += op;
    add(path.kind());
    add(r);
    add(path.radius());
    add(line_width);
    add(color);
    if (bottom) add(*bottom);
    add(s);
    add(fx);
    add(fy);
    double tolerance = cairo_get_tolerance(cr);
    add(tolerance);

    KeptShape* kept = shape_cache().find(k);
    if (!kept) {
        KeptShape shape;
        shape.image.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w),
                                                     static_cast<int>(h)));
        if (cairo_surface_status(shape.image.get()) != CAIRO_STATUS_SUCCESS) return false;
        CairoPtr c(cairo_create(shape.image.get()));
        cairo_matrix_t shifted{s, 0, 0, s, fx, fy};
        cairo_set_matrix(c.get(), &shifted);
        cairo_set_tolerance(c.get(), tolerance);
        if (bottom)
            gradient_on(c.get(), path, color, *bottom);
        else if (line_width > 0)
            stroke_on(c.get(), path, color, line_width);
        else
            fill_on(c.get(), path, color);
        c.reset();
        find_boxes(shape);
        shape.bytes = static_cast<size_t>(w * h * 4) + shape.boxes.size() * sizeof(KeptShape::Box);
        kept = &shape_cache().add(k, std::move(shape));
    }
    if (kept->x0 >= kept->x1) return true;  // nothing of it shows
    // A clip that cuts the shape blends its edge with the shape's: drawn in place then.
    if (ix + kept->x0 < m_clip.x0 || iy + kept->y0 < m_clip.y0 || ix + kept->x1 > m_clip.x1 ||
        iy + kept->y1 > m_clip.y1)
        return false;

    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    bool any_composited = false;
    for (const auto& b : kept->boxes) {
        if (b.solid) continue;
        any_composited = true;
        cairo_rectangle(cr, ix + b.x, iy + b.y, b.w, b.h);
    }
    if (any_composited) {
        cairo_set_source_surface(cr, kept->image.get(), ix, iy);
        cairo_fill(cr);
    }
    // The solid boxes, one fill for each pixel (one for a plain shape, a few for a gradient).
    for (size_t i = 0; i < kept->boxes.size(); ++i) {
        const auto& first = kept->boxes[i];
        bool done_before = false;
        for (size_t j = 0; j < i && !done_before; ++j)
            done_before = kept->boxes[j].solid && kept->boxes[j].pixel == first.pixel;
        if (!first.solid || done_before) continue;
        for (size_t j = i; j < kept->boxes.size(); ++j) {
            const auto& b = kept->boxes[j];
            if (b.solid && b.pixel == first.pixel)
                cairo_rectangle(cr, ix + b.x, iy + b.y, b.w, b.h);
        }
        set_color(cr, pixel_color(first.pixel));
        cairo_fill(cr);
    }
    cairo_restore(cr);
    return true;
}

void Painter::settle() {
    if (!m_uncleared) return;
    m_uncleared = false;
    // Past any clip the context has: every pixel starts transparent, and Cairo knows the
    // surface is clear (it composites onto a clear surface faster).
    cairo_save(m_cr);
    cairo_reset_clip(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

bool Painter::fill_uncleared(const Path& path, Color color) {
    cairo_surface_t* target = cairo_get_target(m_cr);
    bool rect = path.kind() == Path::Kind::Rect ||
                (path.kind() == Path::Kind::RoundedRect && !(path.radius() > 0));
    if (!rect || cairo_get_group_target(m_cr) != target ||
        cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_get_operator(m_cr) != CAIRO_OPERATOR_OVER || m_clip.complex)
        return false;
    double dsx = 1, dsy = 1, dox = 0, doy = 0;
    cairo_surface_get_device_scale(target, &dsx, &dsy);
    cairo_surface_get_device_offset(target, &dox, &doy);
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    if (dsx != 1 || dsy != 1 || dox != 0 || doy != 0 || m.xy != 0 || m.yx != 0) return false;
    const Rect& r = path.rect();
    double x0 = r.x, y0 = r.y, x1 = r.max_x(), y1 = r.max_y();
    cairo_user_to_device(m_cr, &x0, &y0);
    cairo_user_to_device(m_cr, &x1, &y1);
    double w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    // Every pixel covered whole, and none cut by the clip.
    auto covers = [w, h](double a0, double b0, double a1, double b1) {
        return std::min(a0, a1) <= 0 && std::min(b0, b1) <= 0 && std::max(a0, a1) >= w &&
               std::max(b0, b1) >= h;
    };
    if (!covers(x0, y0, x1, y1) || !covers(m_clip.x0, m_clip.y0, m_clip.x1, m_clip.y1))
        return false;
    m_uncleared = false;
    cairo_save(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    fill_on(m_cr, path, color);
    cairo_restore(m_cr);
    return true;
}

void Painter::fill(const Path& path, Color color) {
    if (m_uncleared && fill_uncleared(path, color)) return;
    settle();
    // A plain rectangle is filled as fast as it can be composited.
    if (path.kind() != Path::Kind::Rect && draw_kept(path, color, nullptr, 0)) return;
    fill_on(m_cr, path, color);
}

void Painter::stroke(const Path& path, Color color, double width) {
    settle();
    if (width > 0 && draw_kept(path, color, nullptr, width)) return;
    stroke_on(m_cr, path, color, width);
}

void Painter::fill_vertical_gradient(const Path& path, Color top, Color bottom) {
    settle();
    if (draw_kept(path, top, &bottom, 0)) return;
    gradient_on(m_cr, path, top, bottom);
}

void Painter::clip(const Path& path) {
    add_path(m_cr, path);
    cairo_clip(m_cr);
    if (m_clip.complex) return;
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    if (path.kind() != Path::Kind::Rect || m.xy != 0 || m.yx != 0) {
        m_clip.complex = true;
        return;
    }
    const Rect& r = path.rect();
    double x0 = r.x, y0 = r.y, x1 = r.max_x(), y1 = r.max_y();
    cairo_user_to_device(m_cr, &x0, &y0);
    cairo_user_to_device(m_cr, &x1, &y1);
    m_clip.x0 = std::max(m_clip.x0, std::min(x0, x1));
    m_clip.y0 = std::max(m_clip.y0, std::min(y0, y1));
    m_clip.x1 = std::min(m_clip.x1, std::max(x0, x1));
    m_clip.y1 = std::min(m_clip.y1, std::max(y0, y1));
}

void Painter::save() {
    m_saved.push_back(m_clip);
    cairo_save(m_cr);
}
void Painter::restore() {
    cairo_restore(m_cr);
    if (!m_saved.empty()) {
        m_clip = m_saved.back();
        m_saved.pop_back();
    }
}
void Painter::translate(double dx, double dy) {
    cairo_translate(m_cr, dx, dy);
}

}  // namespace quorvel::platform
