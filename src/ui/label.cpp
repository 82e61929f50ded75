/*
 * Builds the small text, symbol and line views that the controls share. label does the main work:
 * section_header calls it with fixed options, and wrapping_label takes its one-line result and
 * lets it grow in height. Each function returns a new view that the caller positions and adds to a
 * parent. symbol can return null, so its result has to be checked.
 */
#include "ui/label.h"

#include <algorithm>

#include "platform/text.h"

namespace quorvel::ui {

using platform::Font;
using platform::TextAlignment;

namespace {
// Letter spacing over the field's whole text, with its current font and colour.
void apply_tracking(TextField& tf, double points) {
    // Font and colour are read from the field at this moment, so both must be set before this
    // runs.
    tf.setAttributedStringValue({tf.stringValue(), points, tf.font(), tf.textColor()});
}
}  // namespace

std::shared_ptr<TextField> label(const std::string& text, double size, const LabelOptions& opts) {
    auto tf = std::make_shared<TextField>(Rect{0, 0, opts.width.value_or(100), size + 6});
    tf->setStringValue(opts.upper ? platform::to_upper(text) : text);
    tf->setFont(opts.tabular ? Font::monospaced_digit(size, opts.weight)
                             : Font::system(size, opts.weight));
    tf->setTextColor(opts.color.value_or(theme::TEXT_BODY));
    tf->setBezeled(false);
    tf->setBordered(false);
    tf->setDrawsBackground(false);
    tf->setEditable(false);
    tf->setSelectable(false);
    tf->setLineBreakMode(platform::LineBreakMode::TruncatingTail);
    if (opts.align != TextAlignment::Natural) tf->setAlignment(opts.align);
    if (opts.tracking) apply_tracking(*tf, *opts.tracking);
    // Fitting comes after the tracking so that the extra letter spacing counts towards the width.
    tf->sizeToFit();
    // Fitting has changed the width, so a requested one is put back while the fitted height stays.
    if (opts.width) tf->setFrameSize({*opts.width, tf->frame().height});
    return tf;
}

std::shared_ptr<TextField> section_header(const std::string& text, std::optional<Color> color) {
    return label(text, 11,
                 {.weight = theme::SEMIBOLD,
                  .color = color.value_or(theme::TEXT_SECTION),
                  .tracking = 0.7,
                  .upper = true});
}

std::shared_ptr<TextField> wrapping_label(const std::string& text, double size,
                                          const WrapOptions& opts) {
    auto tf = label(text, size, {.weight = opts.weight, .color = opts.color, .width = opts.width});
    tf->setLineBreakMode(platform::LineBreakMode::TruncatingTail);
    tf->setWraps(true);
    tf->setScrollable(false);
    // The very tall bounds leave the height practically unlimited, so the result is what the whole
    // text needs at this width.
    double needed = tf->cellSizeForBounds({0, 0, opts.width, 10000}).height;
    // Allows 1.35 × size for a line plus 2 spare: size 12 with two lines caps at 34.4, so text
    // needing 50 is cut to 34.4 and text needing 18 keeps 18.
    double cap = size * 1.35 * opts.max_lines + 2;
    tf->setFrameSize({opts.width, std::min(needed, cap)});
    return tf;
}

std::shared_ptr<ImageView> symbol(const std::string& name, double size, Color color,
                                  FontWeight weight) {
    auto image = platform::Image::symbol(name, size, weight);
    if (!image) return nullptr;
    image->setTemplate(true);
    auto view = std::make_shared<ImageView>(Rect{0, 0, size + 4, size + 4});
    view->setImage(image);
    view->setContentTintColor(color);
    view->setImageScaling(platform::ImageScaling::ProportionallyUpOrDown);
    return view;
}

std::shared_ptr<View> separator(double width, double x, double y) {
    auto line = std::make_shared<View>(Rect{x, y, width, 1});
    line->setBackgroundColor(theme::BORDER_INNER);
    return line;
}

}  // namespace quorvel::ui
