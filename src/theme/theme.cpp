#include "theme/theme.h"

#include <string>

namespace quorvel::theme {

void detail::bad_colour(std::string_view h) {
    throw ColorError("not a colour (need # and six hexadecimal digits): \"" + std::string(h) +
                     "\"");
}

Font mono(double size) {
    return Font::monospaced(size, REGULAR);
}

}  // namespace quorvel::theme
