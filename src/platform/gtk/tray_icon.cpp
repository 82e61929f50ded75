#include "platform/gtk/tray_icon.h"

#include <cairo.h>

#include "platform/cairo_handles.h"
#include "platform/painter.h"

namespace quorvel::platform::gtk {

namespace {

SurfacePtr render(const TrayIconLook& look, int size) {
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    CairoPtr cr(cairo_create(surface.get()));
    Painter painter(cr.get());
    Image image = *look.image;
    if (look.phase) image.setTemplate(true);
    // The image keeps its aspect, centred in the square.
    Size s = image.size();
    double scale = s.width > 0 && s.height > 0 ? std::min(size / s.width, size / s.height) : 1;
    double w = s.width * scale, h = s.height * scale;
    image.draw(painter, {(size - w) / 2, (size - h) / 2, w, h}, look.tint);
    cairo_surface_flush(surface.get());
    return surface;
}

}  // namespace

std::vector<std::uint8_t> tray_icon_argb(const TrayIconLook& look, int size) {
    if (!look.image) return {};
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
    if (!look.image) return nullptr;
    SurfacePtr surface = render(look, size);
    return GPtr<GdkPixbuf>(gdk_pixbuf_get_from_surface(surface.get(), 0, 0, size, size));
}

bool write_tray_icon_png(const TrayIconLook& look, int size, const std::filesystem::path& file) {
    if (!look.image) return false;
    SurfacePtr surface = render(look, size);
    return cairo_surface_write_to_png(surface.get(), file.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace quorvel::platform::gtk
