#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/image_view.h"
#include "platform/text_field.h"
#include "theme/theme.h"

namespace quorvel::ui {

using platform::Color;
using platform::FontWeight;
using platform::ImageView;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::TextField;
using platform::View;

struct LabelOptions {
    FontWeight weight = theme::REGULAR;
    std::optional<Color> color{};   // TEXT_BODY when none
    std::optional<double> width{};  // fitted width when none
    bool tabular = false;           // digits of equal width
    platform::TextAlignment align = platform::TextAlignment::Natural;
    std::optional<double> tracking{};
    bool upper = false;
};

// A one-line, non-editable label sized to its text (to `width` when given), cut at the tail
// with an ellipsis when longer.
std::shared_ptr<TextField> label(const std::string& text, double size,
                                 const LabelOptions& opts = {});
// An 11-pt semibold, upper-cased, tracked heading ("TODAY").
std::shared_ptr<TextField> section_header(const std::string& text,
                                          std::optional<Color> color = std::nullopt);

struct WrapOptions {
    FontWeight weight = theme::REGULAR;
    std::optional<Color> color{};
    double width = 100;
    int max_lines = 2;
};
// A label of several lines, as high as its text needs but at most max_lines lines.
std::shared_ptr<TextField> wrapping_label(const std::string& text, double size,
                                          const WrapOptions& opts = {});

// A symbol as a tinted image view of (size + 4) × (size + 4), or none for an unknown name.
std::shared_ptr<ImageView> symbol(const std::string& name, double size, Color color,
                                  FontWeight weight = theme::REGULAR);

// A 1-point line in BORDER_INNER.
std::shared_ptr<View> separator(double width, double x = 0, double y = 0);

}  // namespace quorvel::ui
