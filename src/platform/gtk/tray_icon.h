#pragma once
// Internal to platform/gtk: includes GTK.
#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/color.h"
#include "platform/gtk/gtk_handles.h"
#include "platform/image.h"
#include "platform/status_item.h"

namespace quorvel::platform::gtk {

// The status item's image as a tray shows it: a template image in `tint` (the bar's text
// colour, or a phase's colour), any other image in its own colours unless a phase colour
// asks for the image as a mask in that colour. A countdown or started face replaces the
// image, drawn in `tint`; over an ordinary image (the update image) it carries that image's
// dot in the corner, so that the notice stays in sight.
struct TrayIconLook {
    std::optional<Image> image;
    Color tint;
    // A phase colour: every image, template or not, is drawn as a mask in `tint`.
    bool phase = false;
    IconFace face{};
};

// Whether the look draws anything at all (a face of its own, or an image).
bool tray_icon_drawn(const TrayIconLook& look);
// Whether the face counts seconds ("4:59"), and so changes every second.
bool counts_seconds(const IconFace& face);
// A square rendering of `size` pixels, as ARGB32 words in network byte order, unpremultiplied
// (the StatusNotifierItem's pixmap form). Empty when nothing is drawn.
std::vector<std::uint8_t> tray_icon_argb(const TrayIconLook& look, int size);
// The same as a pixbuf, for the fallback tray icon; none when nothing is drawn.
GPtr<GdkPixbuf> tray_icon_pixbuf(const TrayIconLook& look, int size);
// Writes the rendering as a PNG; false when it cannot.
bool write_tray_icon_png(const TrayIconLook& look, int size, const std::filesystem::path& file);
// Writes the rendering as an SVG in shapes only (text as outlines), so that a bar that
// recolours symbolic icons can fill it with its own colour; false when it cannot.
bool write_tray_icon_svg(const TrayIconLook& look, int size, const std::filesystem::path& file);

}  // namespace quorvel::platform::gtk
