// The one cleaning of outside texts before a terminal, a bar line, a log or the screen: for
// any bytes, terminal_line gives valid UTF-8 with nothing that moves the cursor, breaks a
// line, reorders or hides text, and changes nothing more when applied again; terminal_lines
// keeps exactly the line feeds and cleans each line as terminal_line does.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_env.h"
#include "support/text.h"

using namespace quorvel;

namespace {

// What no cleaned text may hold; allow_lf lets line feeds through.
void check_shown(const std::string& s, bool allow_lf, const char* which) {
    if (!support::is_valid_utf8(s)) fuzz::finding(std::string(which) + " gave invalid UTF-8");
    for (size_t i = 0; i < s.size();) {
        auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
        char32_t cp;
        size_t len = b(0) < 0x80 ? 1 : b(0) < 0xE0 ? 2 : b(0) < 0xF0 ? 3 : 4;
        cp = len == 1   ? b(0)
             : len == 2 ? ((b(0) & 0x1F) << 6) | (b(1) & 0x3F)
             : len == 3 ? ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)
                        : ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                              (b(3) & 0x3F);
        bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
        if (control && !(allow_lf && cp == '\n'))
            fuzz::finding(std::string(which) + " let a control character through");
        if (cp == 0x2028 || cp == 0x2029)
            fuzz::finding(std::string(which) + " let a line or paragraph separator through");
        if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
            (cp >= 0x2060 && cp <= 0x2069) || cp == 0x061C || cp == 0xFEFF)
            fuzz::finding(std::string(which) + " let a directional or zero-width mark through");
        i += len;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string line = support::terminal_line(in);
    check_shown(line, false, "terminal_line");
    if (support::terminal_line(line) != line) fuzz::finding("terminal_line is not idempotent");

    std::string lines = support::terminal_lines(in);
    check_shown(lines, true, "terminal_lines");
    // Line by line, the same as terminal_line: a line feed is always a byte of its own.
    std::string joined;
    for (size_t start = 0;;) {
        size_t nl = in.find('\n', start);
        joined += support::terminal_line(in.substr(start, nl == in.npos ? nl : nl - start));
        if (nl == in.npos) break;
        joined += '\n';
        start = nl + 1;
    }
    if (joined != lines) fuzz::finding("terminal_lines cleans a line otherwise than terminal_line");
    return 0;
}
