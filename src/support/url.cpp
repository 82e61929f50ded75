#include "support/url.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "support/text.h"

namespace quorvel::support {

namespace {
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStrDeleter {
    void operator()(char* p) const { curl_free(p); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlStr = std::unique_ptr<char, CurlStrDeleter>;

std::string part(CURLU* u, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(u, which, &raw, 0) != CURLUE_OK) return {};
    CurlStr owned(raw);
    return raw ? std::string(raw) : std::string();
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string percent_decode(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexval(s[i + 1]), lo = hexval(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += s[i];
    }
    return sanitize_utf8(bytes);
}

std::string percent_encode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [k, v] : pairs) {
        if (!out.empty()) out += '&';
        out += percent_encode(k);
        out += '=';
        out += percent_encode(v);
    }
    return out;
}

std::string hide_passwords(std::string_view text) {
    std::string out;
    size_t copied = 0;
    for (size_t at = text.find("://"); at != std::string_view::npos;
         at = text.find("://", at + 3)) {
        // The authority runs to the path, query or fragment, or to a space that ends the address.
        size_t start = at + 3;
        size_t end = text.find_first_of("/?#\\ \t\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view authority = text.substr(start, end - start);
        size_t atsign = authority.rfind('@');
        size_t colon = authority.find(':');
        if (atsign == std::string_view::npos || colon >= atsign) continue;
        colon += start;
        atsign += start;
        out.append(text.substr(copied, colon + 1 - copied));
        out += "\u2022\u2022\u2022";
        copied = atsign;
    }
    out.append(text.substr(copied));
    return out;
}

std::optional<UrlParts> parse_url(std::string_view url) {
    UrlHandle u(curl_url());
    if (!u) return std::nullopt;
    std::string text(url);
    unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return std::nullopt;
    UrlParts p;
    p.scheme = to_lower_ascii(part(u.get(), CURLUPART_SCHEME));
    // curl percent-decodes the host, which may leave bytes that are not UTF-8.
    p.host = sanitize_utf8(to_lower_ascii(part(u.get(), CURLUPART_HOST)));
    if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']')
        p.host = p.host.substr(1, p.host.size() - 2);
    std::string port = part(u.get(), CURLUPART_PORT);
    if (!port.empty()) p.port = std::stoi(port);
    p.user = part(u.get(), CURLUPART_USER);
    p.password = part(u.get(), CURLUPART_PASSWORD);
    p.path = part(u.get(), CURLUPART_PATH);
    p.query = part(u.get(), CURLUPART_QUERY);
    p.fragment = part(u.get(), CURLUPART_FRAGMENT);
    return p;
}

}  // namespace quorvel::support
