#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/color.h"
#include "platform/font.h"
#include "platform/geometry.h"

namespace quorvel::platform {

class Painter;

// A bitmap (from a PNG file) or one of our vector symbols. Copies share the pixels.
// A template image is drawn as a mask: its alpha in the tint colour.
class Image {
  public:
    // Nothing when the file is missing or not a PNG.
    static std::optional<Image> from_file(const std::filesystem::path& path);
    // The named symbol at a point size and weight; nothing for a name we do not draw.
    // Known: chevron.left, chevron.right, chevron.down, arrow.clockwise,
    // slider.horizontal.3, plus, checkmark. Symbols are templates.
    static std::optional<Image> symbol(const std::string& name, double point_size,
                                       FontWeight weight = FontWeight::Regular);
    static bool has_symbol(const std::string& name);

    // Display size in points; a file's starts as its pixel size.
    Size size() const { return m_size; }
    void set_size(Size s) { m_size = s; }
    bool is_template() const { return m_template; }
    void set_template(bool t) { m_template = t; }
    bool is_symbol() const;
    const std::string& symbol_name() const;
    // Pixel size of a bitmap (0 × 0 for a symbol).
    Size pixel_size() const;

    // Draws the image scaled to fill `rect`; a template in `tint` (opaque black without one).
    void draw(Painter& painter, Rect rect, std::optional<Color> tint = std::nullopt) const;

    struct Data;

  private:
    explicit Image(std::shared_ptr<const Data> d, Size s, bool tmpl)
        : m_data(std::move(d)), m_size(s), m_template(tmpl) {}
    std::shared_ptr<const Data> m_data;
    Size m_size;
    bool m_template = false;
};

}  // namespace quorvel::platform
