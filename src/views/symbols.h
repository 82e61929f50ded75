#pragma once
// Where the builders take their symbol images from. A desktop may lack a symbol (the views
// then leave it out and close up); replacing the source stands in for such a desktop.
#include <functional>
#include <memory>
#include <string>

#include "platform/image_view.h"
#include "theme/theme.h"

namespace quorvel::views {

using SymbolSource = std::function<std::shared_ptr<platform::ImageView>(
    const std::string& name, double size, platform::Color color, platform::FontWeight weight)>;

// Replaces the source; an empty one restores the toolkit's `symbol`.
void set_symbol_source(SymbolSource source);
// The symbol from the current source, or none when it has no such symbol.
std::shared_ptr<platform::ImageView> symbol_image(const std::string& name, double size,
                                                  platform::Color color,
                                                  platform::FontWeight weight = theme::REGULAR);

}  // namespace quorvel::views
