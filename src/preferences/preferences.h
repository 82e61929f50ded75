#pragma once
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "preferences/setting.h"
#include "support/files.h"

namespace quorvel::preferences {

using support::ordered_json;

// A list as the settings' text field has it: its texts, cleaned, split at commas, semicolons
// and line ends; and the list written back as such a text.
std::vector<std::string> texts_typed(const TextList& l, std::string_view typed);
std::string typed_text(const std::vector<std::string>& texts);

// The user's settings beyond the calendar list, as preferences.json holds them. Every key of
// the file is kept, in order, so a key that this build does not know (a newer build's, or one
// written by hand) survives a change of another. A key that is missing, or holds a value of
// the wrong kind, reads as its default. Each preference is read and written through its
// definition (preferences/preference_table.h).
class Preferences {
  public:
    Preferences() : m_json(ordered_json::object()) {}
    // `object` must be a JSON object.
    explicit Preferences(ordered_json object) : m_json(std::move(object)) {}

    bool get(const Flag& f) const { return flag(f.key, f.fallback); }
    void set(const Flag& f, bool on) { set(f.key, on); }

    int get(const Number& n) const {
        return static_cast<int>(number(n.key, n.low, n.high, n.fallback));
    }
    // Clamped to the range.
    void set(const Number& n, int value) { set(n.key, std::clamp(value, n.low, n.high)); }

    template <typename E, std::size_t N>
    E get(const Choice<E, N>& c) const {
        if (const std::string* stored = text(c.key))
            for (const auto& o : c.options)
                if (*stored == o.stored) return o.value;
        return c.fallback;
    }
    template <typename E, std::size_t N>
    void set(const Choice<E, N>& c, E value) {
        for (const auto& o : c.options)
            if (o.value == value) set(c.key, std::string(o.stored));
    }

    std::vector<std::string> get(const TextList& l) const;
    void set(const TextList& l, const std::vector<std::string>& texts) { set(l.key, texts); }

    // The plain kinds of value the definitions are read as.
    bool flag(std::string_view key, bool fallback) const;
    // The key's text; none when it holds no text.
    const std::string* text(std::string_view key) const;
    // A whole number within [low, high]; anything else reads as fallback.
    long long number(std::string_view key, long long low, long long high, long long fallback) const;
    // Sets a key; a new key goes after the existing ones.
    void set(std::string_view key, ordered_json value) {
        m_json[std::string(key)] = std::move(value);
    }

    const ordered_json& json() const { return m_json; }
    friend bool operator==(const Preferences&, const Preferences&) = default;

  private:
    ordered_json m_json;
};

}  // namespace quorvel::preferences
