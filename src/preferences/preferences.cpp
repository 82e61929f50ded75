/*
 * Splits typed text into lists, joins lists back, and reads values from the JSON object without
 * assuming their kind. A missing key or a wrong kind yields the fallback, an empty list or a null
 * pointer instead of an exception, and the stored value is left alone.
 */
#include "preferences/preferences.h"

#include <cmath>

namespace quorvel::preferences {

std::vector<std::string> texts_typed(const TextList& l, std::string_view typed) {
    std::vector<std::string> texts;
    size_t at = 0;
    // The bound includes the end, so a text that closes with a separator runs once more on an
    // empty piece, which is dropped: "a, b;" gives "a" and "b" when clean trims.
    while (at <= typed.size()) {
        size_t end = typed.find_first_of(",;\r\n", at);
        std::string_view piece = typed.substr(at, end == std::string_view::npos ? end : end - at);
        std::string text = l.clean ? l.clean(piece) : std::string(piece);
        if (!text.empty()) texts.push_back(std::move(text));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return texts;
}

std::string typed_text(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : ", ") + t;
    return out;
}

std::vector<std::string> Preferences::get(const TextList& l) const {
    std::vector<std::string> texts;
    auto it = m_json.find(l.key);
    if (it == m_json.end() || !it->is_array()) return texts;
    for (const auto& t : *it) {
        if (!t.is_string()) continue;
        std::string text =
            l.clean ? l.clean(t.get_ref<const std::string&>()) : t.get<std::string>();
        if (!text.empty()) texts.push_back(std::move(text));
    }
    return texts;
}

bool Preferences::flag(std::string_view key, bool fallback) const {
    auto it = m_json.find(key);
    return it != m_json.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

const std::string* Preferences::text(std::string_view key) const {
    auto it = m_json.find(key);
    // The pointer leads into m_json, so use it before the next set().
    return it != m_json.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

long long Preferences::number(std::string_view key, long long low, long long high,
                              long long fallback) const {
    auto it = m_json.find(key);
    if (it == m_json.end() || !it->is_number()) return fallback;
    double v = it->get<double>();
    // Written as a negation so that NaN fails too. With a range of 0 to 1440, 5.0 reads as 5,
    // while 5.5 and 1441 give the fallback; the test must precede the cast, which is undefined for
    // a double out of range.
    if (!(v >= static_cast<double>(low) && v <= static_cast<double>(high)) || v != std::floor(v))
        return fallback;
    return static_cast<long long>(v);
}

}  // namespace quorvel::preferences
