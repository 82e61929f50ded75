/*
 * Gives the views their symbol images through a source that can be swapped while running, falling
 * back to the toolkit when none is set.
 */
#include "views/symbols.h"

#include "ui/label.h"

namespace quorvel::views {

namespace {
// Built at first use, so a call during static initialisation finds it constructed.
SymbolSource& source() {
    static SymbolSource s;
    return s;
}
}  // namespace

void set_symbol_source(SymbolSource s) {
    source() = std::move(s);
}

std::shared_ptr<platform::ImageView> symbol_image(const std::string& name, double size,
                                                  platform::Color color,
                                                  platform::FontWeight weight) {
    if (source()) return source()(name, size, color, weight);
    return ui::symbol(name, size, color, weight);
}

}  // namespace quorvel::views
