/*
 * Builds the ready-made text, symbol and line views that other controls place. label() is the
 * base: section_header() only presets its options, and wrapping_label() takes its result and turns
 * it into a field of several lines with a limited height. symbol() can return null, so its callers
 * must test the result.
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
    tf.set_attributed_string_value({tf.string_value(), points, tf.font(), tf.text_color()});
}
}  // namespace

std::shared_ptr<TextField> label(const std::string& text, double size, const LabelOptions& opts) {
    auto tf = std::make_shared<TextField>(Rect{0, 0, opts.width.value_or(100), size + 6});
    tf->set_string_value(opts.upper ? platform::to_upper(text) : text);
    tf->set_font(opts.tabular ? Font::monospaced_digit(size, opts.weight)
                              : Font::system(size, opts.weight));
    tf->set_text_color(opts.color.value_or(theme::TEXT_BODY));
    tf->set_bezeled(false);
    tf->set_bordered(false);
    tf->set_draws_background(false);
    tf->set_editable(false);
    tf->set_selectable(false);
    tf->set_line_break_mode(platform::LineBreakMode::TruncatingTail);
    if (opts.align != TextAlignment::Natural) tf->set_alignment(opts.align);
    // Reads text, font and colour back from the field, so it comes after those are set, and before
    // the fit so that the spacing is measured too.
    if (opts.tracking) apply_tracking(*tf, *opts.tracking);
    tf->size_to_fit();
    // Fitting may change the width, so a requested one is put back; the fitted height stays.
    if (opts.width) tf->set_frame_size({*opts.width, tf->frame().height});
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
    tf->set_line_break_mode(platform::LineBreakMode::TruncatingTail);
    tf->set_wraps(true);
    tf->set_scrollable(false);
    double needed = tf->cell_size_for_bounds({0, 0, opts.width, 10000}).height;
    // Cap at 1.35 times the size per line plus 2: size 12 with 2 lines gives 34.4, so a text
    // needing 48 is cut there and one needing 17 keeps 17.
    double cap = size * 1.35 * opts.max_lines + 2;
    tf->set_frame_size({opts.width, std::min(needed, cap)});
    return tf;
}

std::shared_ptr<ImageView> symbol(const std::string& name, double size, Color color,
                                  FontWeight weight) {
    auto image = platform::Image::symbol(name, size, weight);
    if (!image) return nullptr;
    // A template image takes its colour from the tint set below.
    image->set_template(true);
    auto view = std::make_shared<ImageView>(Rect{0, 0, size + 4, size + 4});
    view->set_image(image);
    view->set_content_tint_color(color);
    view->set_image_scaling(platform::ImageScaling::ProportionallyUpOrDown);
    return view;
}

std::shared_ptr<View> separator(double width, double x, double y) {
    auto line = std::make_shared<View>(Rect{x, y, width, 1});
    line->set_background_color(theme::BORDER_INNER);
    return line;
}

}  // namespace quorvel::ui
