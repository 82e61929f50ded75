#include "support/text.h"

#include <cctype>

namespace quorvel::support {

namespace {

// Decodes one code point at s[i]; returns its length, 0 when the sequence is invalid.
size_t decode(std::string_view s, size_t i, char32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t len;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool is_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

size_t utf8_length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t len = decode(s, i, cp);
        i += len ? len : 1;
        ++n;
    }
    return n;
}

std::string utf8_take(std::string_view s, size_t n) {
    size_t i = 0;
    for (size_t count = 0; i < s.size() && count < n; ++count) {
        char32_t cp;
        size_t len = decode(s, i, cp);
        i += len ? len : 1;
    }
    return std::string(s.substr(0, i));
}

namespace {
bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
}  // namespace

std::string trim(std::string_view s) {
    // Most texts are ASCII, where each byte is its own code point: no decoding needed.
    if (is_ascii(s)) {
        size_t first = 0, last = s.size();
        while (first < last && is_space(static_cast<unsigned char>(s[first]))) ++first;
        while (last > first && is_space(static_cast<unsigned char>(s[last - 1]))) --last;
        return std::string(s.substr(first, last - first));
    }
    size_t start = 0;
    while (start < s.size()) {
        char32_t cp;
        size_t len = decode(s, start, cp);
        if (!len || !is_space(cp)) break;
        start += len;
    }
    size_t end = start;
    for (size_t i = start; i < s.size();) {
        char32_t cp;
        size_t len = decode(s, i, cp);
        if (!len) len = 1, cp = 0xFFFD;
        i += len;
        if (!is_space(cp)) end = i;
    }
    return std::string(s.substr(start, end - start));
}

bool is_blank(std::string_view s) {
    return trim(s).empty();
}

namespace {
enum class Fate { Keep, Space, Drop };

// Copies s with each invalid byte as U+FFFD and each code point as `fate` decides.
template <class FateOf>
std::string rewrite(std::string_view s, FateOf fate) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t len = decode(s, i, cp);
        if (!len) {
            append_utf8(out, 0xFFFD);
            i += 1;
            continue;
        }
        switch (fate(cp)) {
            case Fate::Keep:
                out.append(s.substr(i, len));
                break;
            case Fate::Space:
                out += ' ';
                break;
            case Fate::Drop:
                break;
        }
        i += len;
    }
    return out;
}

// Directional marks, embeddings, overrides and isolates reorder what follows them on the
// screen; zero-width characters hide text or join what should stay apart.
bool is_invisible_format(char32_t cp) {
    return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x2069) || cp == 0x061C || cp == 0x180E || cp == 0xFEFF;
}
}  // namespace

std::string sanitize_utf8(std::string_view s) {
    // Valid text comes back as it is, without being copied a code point at a time.
    if (is_ascii(s) || is_valid_utf8(s)) return std::string(s);
    return rewrite(s, [](char32_t) { return Fate::Keep; });
}

namespace {
// The one rule for a text from outside that is shown: what would move the cursor, break a
// line, reorder or hide what follows is made harmless. keep_lf: line feeds stay, for the
// callers that split lines themselves or draw several.
Fate shown_fate(char32_t cp, bool keep_lf) {
    if (cp == '\n' && keep_lf) return Fate::Keep;
    // U+2028 and U+2029 break lines as a line feed does, in panels and in Pango.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) return Fate::Space;
    return is_invisible_format(cp) ? Fate::Drop : Fate::Keep;
}
}  // namespace

std::string terminal_line(std::string_view s) {
    return rewrite(s, [](char32_t cp) { return shown_fate(cp, false); });
}

std::string terminal_lines(std::string_view s) {
    return rewrite(s, [](char32_t cp) { return shown_fate(cp, true); });
}

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t len = decode(s, i, cp);
        if (!len) return false;
        i += len;
    }
    return true;
}

std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace quorvel::support
