#include "platform/gtk/tray_icon.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/cairo_handles.h"
#include "platform/painter.h"

namespace quorvel::platform::gtk {

namespace {

// The countdown's digits fill about this share of the icon's height, its width at most this
// much of the icon's: a bar's 16-px icon still reads "12" at a glance.
constexpr double DIGIT_HEIGHT = 0.62;
constexpr double TEXT_WIDTH = 1.0;
// A wide text ("4:59") first sets its characters closer (by this share of the font size),
// then gets smaller.
constexpr double TIGHTEST = -0.08;
// The started mark: a dot of this share of the icon, the title's "●".
constexpr double DOT = 0.56;
// An ordinary image (the update image) under a face: its dot, in its colour, in the corner,
// with a clear ring of this share of the icon around it so that it reads over the digits.
constexpr double MARK_CENTRE = 0.8, MARK_RADIUS = 0.17, MARK_RING = 0.07;
constexpr Color MARK_COLOR{127 / 255.0, 224 / 255.0, 168 / 255.0, 1};  // the update image's dot

void draw_image(cairo_t* cr, const TrayIconLook& look, int size) {
    Painter painter(cr);
    Image image = *look.image;
    if (look.phase) image.set_template(true);
    // The image keeps its aspect, centred in the square.
    Size s = image.size();
    double scale = s.width > 0 && s.height > 0 ? std::min(size / s.width, size / s.height) : 1;
    double w = s.width * scale, h = s.height * scale;
    image.draw(painter, {(size - w) / 2, (size - h) / 2, w, h}, look.tint);
}

// Hinted and on whole pixels: at 16 px an unhinted digit is a grey smear.
PangoContextPtr icon_context(cairo_t* cr) {
    PangoContextPtr context(pango_cairo_create_context(cr));
    FontOptionsPtr options(cairo_font_options_create());
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context.get(), options.get());
    return context;
}

LayoutPtr countdown_layout(PangoContext* context, const std::string& text, double pixels,
                           double spacing = 0) {
    LayoutPtr layout(pango_layout_new(context));
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    FontDescPtr desc(pango_font_description_new());
    pango_font_description_set_family(desc.get(), "Inter");
    pango_font_description_set_weight(desc.get(), PANGO_WEIGHT_BOLD);
    pango_font_description_set_absolute_size(desc.get(), pixels * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), desc.get());
    AttrListPtr attrs(pango_attr_list_new());
    // Tabular digits: "4:59" does not jitter as the seconds go by.
    pango_attr_list_insert(attrs.get(), pango_attr_font_features_new("tnum"));
    if (spacing != 0)
        pango_attr_list_insert(attrs.get(), pango_attr_letter_spacing_new(static_cast<int>(
                                                std::lround(spacing * pixels * PANGO_SCALE))));
    pango_layout_set_attributes(layout.get(), attrs.get());
    return layout;
}

// The width a countdown is fitted by. A face with seconds ("4:59") changes every second and
// is fitted by its advance, which tabular digits make the same for every second: by its ink
// each second would take a font size of its own, and every new size costs a fontconfig match
// (pango starts two threads for each). The others change once a minute at most, and their ink
// fills the width.
double fitted_width(PangoLayout* layout, bool by_advance) {
    PangoRectangle ink{}, logical{};
    if (by_advance) {
        pango_layout_get_extents(layout, nullptr, &logical);
        return double(logical.width) / PANGO_SCALE;
    }
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    return ink.width;
}

void draw_countdown(cairo_t* cr, const TrayIconLook& look, int size) {
    PangoContextPtr context = icon_context(cr);
    // The digits' height sets the font; a wide text ("4:59") shrinks it to fit across.
    const double cap = 0.727;  // Inter's digit height per pixel of font size
    double pixels = size * DIGIT_HEIGHT / cap;
    const bool seconds = counts_seconds(look.face);
    LayoutPtr layout = countdown_layout(context.get(), look.face.text, pixels);
    double room = size * TEXT_WIDTH;
    double spacing = 0;
    if (fitted_width(layout.get(), seconds) > room) {
        spacing = TIGHTEST;
        layout = countdown_layout(context.get(), look.face.text, pixels, spacing);
    }
    if (double wide = fitted_width(layout.get(), seconds); wide > room) {
        pixels *= room / wide;
        layout = countdown_layout(context.get(), look.face.text, pixels, spacing);
    }
    PangoRectangle ink{}, logical{};
    pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
    // Centred by the ink, not the line box, on whole pixels (where hinting keeps the digits'
    // edges sharp).
    double x = std::round((size - ink.width) / 2.0) - ink.x;
    double y = std::round((size - ink.height) / 2.0) - ink.y;
    cairo_save(cr);
    cairo_set_source_rgba(cr, look.tint.r, look.tint.g, look.tint.b, look.tint.a);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
}

void draw_started(cairo_t* cr, const TrayIconLook& look, int size) {
    double r = size * DOT / 2;
    cairo_arc(cr, size / 2.0, size / 2.0, r, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, look.tint.r, look.tint.g, look.tint.b, look.tint.a);
    cairo_fill(cr);
}

// A clip that leaves out the mark and its ring (a clip, not a clearing: the SVG rendering
// keeps to shapes).
void clip_out_mark(cairo_t* cr, int size) {
    double c = size * MARK_CENTRE;
    cairo_rectangle(cr, 0, 0, size, size);
    cairo_new_sub_path(cr);
    cairo_arc(cr, c, c, size * (MARK_RADIUS + MARK_RING), 0, 2 * M_PI);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void draw_update_mark(cairo_t* cr, int size) {
    double c = size * MARK_CENTRE;
    cairo_arc(cr, c, c, size * MARK_RADIUS, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, MARK_COLOR.r, MARK_COLOR.g, MARK_COLOR.b, MARK_COLOR.a);
    cairo_fill(cr);
}

// A face replaces the image; an ordinary one (a notice, as the update image is) keeps its mark.
bool keeps_mark(const TrayIconLook& look) {
    return look.image && !look.image->is_template();
}

void draw(cairo_t* cr, const TrayIconLook& look, int size) {
    const bool mark = look.face.kind != IconFace::Kind::Mark && keeps_mark(look);
    if (mark) {
        cairo_save(cr);
        clip_out_mark(cr, size);
    }
    switch (look.face.kind) {
        case IconFace::Kind::Countdown:
            draw_countdown(cr, look, size);
            break;
        case IconFace::Kind::Started:
            draw_started(cr, look, size);
            break;
        case IconFace::Kind::Mark:
            draw_image(cr, look, size);
            break;
    }
    if (mark) {
        cairo_restore(cr);
        draw_update_mark(cr, size);
    }
}

SurfacePtr render(const TrayIconLook& look, int size) {
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    CairoPtr cr(cairo_create(surface.get()));
    draw(cr.get(), look, size);
    cairo_surface_flush(surface.get());
    return surface;
}

}  // namespace

bool counts_seconds(const IconFace& face) {
    return face.kind == IconFace::Kind::Countdown && face.text.find(':') != std::string::npos;
}

bool tray_icon_drawn(const TrayIconLook& look) {
    return look.face.kind != IconFace::Kind::Mark || look.image.has_value();
}

std::vector<std::uint8_t> tray_icon_argb(const TrayIconLook& look, int size) {
    if (!tray_icon_drawn(look)) return {};
    SurfacePtr surface = render(look, size);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
            std::uint32_t a = v >> 24;
            auto un = [a](std::uint32_t c) -> std::uint8_t {
                return a == 0 ? 0
                              : static_cast<std::uint8_t>(
                                    std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
            };
            out.push_back(static_cast<std::uint8_t>(a));
            out.push_back(un((v >> 16) & 0xff));
            out.push_back(un((v >> 8) & 0xff));
            out.push_back(un(v & 0xff));
        }
    return out;
}

GPtr<GdkPixbuf> tray_icon_pixbuf(const TrayIconLook& look, int size) {
    if (!tray_icon_drawn(look)) return nullptr;
    SurfacePtr surface = render(look, size);
    return GPtr<GdkPixbuf>(gdk_pixbuf_get_from_surface(surface.get(), 0, 0, size, size));
}

bool write_tray_icon_png(const TrayIconLook& look, int size, const std::filesystem::path& file) {
    if (!tray_icon_drawn(look)) return false;
    SurfacePtr surface = render(look, size);
    return cairo_surface_write_to_png(surface.get(), file.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool write_tray_icon_svg(const TrayIconLook& look, int size, const std::filesystem::path& file) {
    if (!tray_icon_drawn(look)) return false;
    SurfacePtr surface(cairo_svg_surface_create(file.c_str(), size, size));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    {
        CairoPtr cr(cairo_create(surface.get()));
        draw(cr.get(), look, size);
    }
    cairo_surface_finish(surface.get());
    return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace quorvel::platform::gtk
