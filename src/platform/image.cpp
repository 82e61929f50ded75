/*
 * Provides images of two kinds behind one type: bitmaps read from PNG files, and named symbols
 * drawn as strokes each time they are needed. The factory functions return nothing when the file
 * or name cannot be used, so an image they return has something to draw. Drawing maps either the
 * bitmap's pixels or a symbol's unit square onto the target rectangle through the cairo transform.
 */
#include "platform/image.h"

#include <cmath>
#include <map>

#include "platform/cairo_handles.h"
#include "platform/painter.h"

namespace quorvel::platform {

// A null surface is what marks a symbol; the name and weight matter only in that case.
struct Image::Data {
    std::shared_ptr<cairo_surface_t> surface;  // a bitmap, or none for a symbol
    std::string symbol;
    FontWeight weight = FontWeight::Regular;
};

namespace {

// Stroke width of a symbol as a share of its point size, by weight.
double stroke_share(FontWeight w) {
    switch (w) {
        case FontWeight::Medium:
            return 0.105;
        case FontWeight::Semibold:
            return 0.12;
        case FontWeight::Bold:
            return 0.135;
        // Regular and every weight not listed above share this width.
        default:
            return 0.09;
    }
}

// The symbols, drawn in a unit square (0..1 both ways, y downward); the caller has scaled
// the context to the image rectangle and set the colour.
void line(cairo_t* cr, std::initializer_list<std::pair<double, double>> pts) {
    bool first = true;
    for (auto [x, y] : pts) {
        if (first)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
        first = false;
    }
    // Stroking also clears the path, so the next call starts afresh.
    cairo_stroke(cr);
}

// The width is in units of the unit square, so it grows with the context's scale. A name that
// matches no branch draws nothing.
void draw_symbol(cairo_t* cr, const std::string& name, double w) {
    cairo_set_line_width(cr, w);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (name == "chevron.left") {
        line(cr, {{0.64, 0.14}, {0.34, 0.5}, {0.64, 0.86}});
    } else if (name == "chevron.right") {
        line(cr, {{0.36, 0.14}, {0.66, 0.5}, {0.36, 0.86}});
    } else if (name == "chevron.down") {
        line(cr, {{0.16, 0.34}, {0.5, 0.66}, {0.84, 0.34}});
    } else if (name == "plus") {
        line(cr, {{0.5, 0.12}, {0.5, 0.88}});
        line(cr, {{0.12, 0.5}, {0.88, 0.5}});
    } else if (name == "checkmark") {
        line(cr, {{0.14, 0.54}, {0.4, 0.8}, {0.86, 0.2}});
    } else if (name == "arrow.clockwise") {
        const double cx = 0.5, cy = 0.54, r = 0.33;
        // Open at the upper right; the head sits at the top and points the way it turns.
        cairo_new_path(cr);
        // With y pointing down, growing angles turn clockwise on screen. The arc runs from -45
        // degrees to just short of 270, about 312 degrees in all, and ends behind the arrowhead.
        cairo_arc(cr, cx, cy, r, -M_PI / 4, -M_PI / 2 + 2 * M_PI - 0.05);
        cairo_stroke(cr);
        // The top of the circle, 0.54 - 0.33 = 0.21. The head reaches from x 0.47 to its point at
        // 0.67.
        double tip_y = cy - r;
        cairo_move_to(cr, cx + 0.17, tip_y);
        cairo_line_to(cr, cx - 0.03, tip_y - 0.14);
        cairo_line_to(cr, cx - 0.03, tip_y + 0.14);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (name == "slider.horizontal.3") {
        const double ys[3] = {0.22, 0.5, 0.78};
        // Centres of the knobs, paired by index with the rows in ys.
        const double knobs[3] = {0.64, 0.34, 0.56};
        for (int i = 0; i < 3; ++i) {
            line(cr, {{0.1, ys[i]}, {0.9, ys[i]}});
            cairo_new_sub_path(cr);
            cairo_arc(cr, knobs[i], ys[i], 0.1, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    }
}

// Must match the branches of draw_symbol(): a name missing here is refused by symbol(), and a name
// found only here would give an image that draws nothing.
const char* const SYMBOLS[] = {"chevron.left",    "chevron.right",       "chevron.down",
                               "arrow.clockwise", "slider.horizontal.3", "plus",
                               "checkmark"};

}  // namespace

bool Image::has_symbol(const std::string& name) {
    for (const char* s : SYMBOLS)
        if (name == s) return true;
    return false;
}

std::optional<Image> Image::from_file(const std::filesystem::path& path) {
    std::error_code ec;
    // The error code form reports a missing or unreachable path as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    auto surface = share_surface(cairo_image_surface_create_from_png(path.c_str()));
    // Cairo returns an error surface, not null, for a file it cannot decode, so only the status
    // tells.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    auto data = std::make_shared<Data>();
    data->surface = surface;
    Size px{static_cast<double>(cairo_image_surface_get_width(surface.get())),
            static_cast<double>(cairo_image_surface_get_height(surface.get()))};
    return Image(std::move(data), px, false);
}

std::optional<Image> Image::symbol(const std::string& name, double point_size, FontWeight weight) {
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!has_symbol(name) || !(point_size > 0)) return std::nullopt;
    auto data = std::make_shared<Data>();
    data->symbol = name;
    data->weight = weight;
    return Image(std::move(data), {point_size, point_size}, true);
}

bool Image::is_symbol() const {
    return !m_data->surface;
}
const std::string& Image::symbol_name() const {
    return m_data->symbol;
}

Size Image::pixel_size() const {
    // A symbol has no pixels of its own, so its size here is empty.
    if (!m_data->surface) return {};
    return {static_cast<double>(cairo_image_surface_get_width(m_data->surface.get())),
            static_cast<double>(cairo_image_surface_get_height(m_data->surface.get()))};
}

void Image::draw(Painter& painter, Rect rect, std::optional<Color> tint) const {
    // Must come before the scaling below: cairo treats a zero scale as an error that stays with
    // the context.
    if (rect.empty()) return;
    cairo_t* cr = painter.native();
    PainterScope scope(painter);
    // Opaque black when no tint is given. Bitmaps that are not templates ignore it.
    Color color = tint.value_or(Color{0, 0, 0, 1});
    if (!m_data->surface) {
        // The glyph keeps its own proportions: its design square scales with the shorter side,
        // and the stroke with the point size the symbol was made at.
        double side = std::min(rect.width, rect.height);
        // Centres the square: in a rectangle of 40 by 20 the side is 20 and the symbol starts 10
        // from the left.
        cairo_translate(cr, rect.x + (rect.width - side) / 2, rect.y + (rect.height - side) / 2);
        // Scales the stroke too: a share of 0.09 on a side of 20 is 1.8 wide.
        cairo_scale(cr, side, side);
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        draw_symbol(cr, m_data->symbol, stroke_share(m_data->weight));
        return;
    }
    Size px = pixel_size();
    if (px.width <= 0 || px.height <= 0) return;
    cairo_translate(cr, rect.x, rect.y);
    // Each axis scales on its own, so the bitmap fills the rectangle even if that distorts it: 64
    // by 32 pixels in a 32 by 32 rectangle scale by 0.5 and 1.
    cairo_scale(cr, rect.width / px.width, rect.height / px.height);
    if (m_template) {
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        // Uses only the bitmap's alpha; its own colours are replaced by the one just set.
        cairo_mask_surface(cr, m_data->surface.get(), 0, 0);
    } else {
        cairo_set_source_surface(cr, m_data->surface.get(), 0, 0);
        // The filter belongs to the source pattern, so it has to be set after the surface becomes
        // the source.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
    }
}

}  // namespace quorvel::platform
