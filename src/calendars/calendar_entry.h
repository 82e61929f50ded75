#pragma once
#include <string>
#include <string_view>

#include "support/files.h"

namespace quorvel::calendars {

using support::ordered_json;

// The "kind" texts of the two kinds the list itself makes (blank_entry, blank_google).
inline constexpr std::string_view ICS_KIND = "ics";
inline constexpr std::string_view GOOGLE_KIND = "google";

// The two kinds the list makes, for the code that handles just them. Other: any other kind,
// which only the source registry knows (calendar_data/source.h) or nobody.
enum class CalendarKind { Ics, Google, Other };

// One calendar of the list. It keeps every key of its file entry, in the file's order, so
// keys that nothing here knows survive a load and a save.
class CalendarEntry {
  public:
    CalendarEntry() : m_json(ordered_json::object()) {}
    explicit CalendarEntry(ordered_json object) : m_json(std::move(object)) {}

    // The key's text; "" when the key is absent or does not hold a text.
    std::string text(std::string_view key) const;
    bool has(std::string_view key) const { return m_json.contains(key); }

    std::string id() const { return text("id"); }
    // The file's "kind" text; kind() tells the two kinds the list makes from any other.
    std::string kind_text() const { return text("kind"); }
    CalendarKind kind() const;
    std::string name() const { return text("name"); }
    std::string source() const { return text("source"); }
    std::string color() const { return text("color"); }
    std::string url() const { return text("url"); }
    std::string account() const { return text("account"); }
    std::string calendar_id() const { return text("calendar_id"); }
    // An entry without the key counts as enabled.
    bool enabled() const;

    // Sets a key; a new key goes after the existing ones.
    void set(std::string_view key, ordered_json value) {
        m_json[std::string(key)] = std::move(value);
    }

    const ordered_json& json() const { return m_json; }
    ordered_json& json() { return m_json; }

    friend bool operator==(const CalendarEntry& a, const CalendarEntry& b) {
        return a.m_json == b.m_json;
    }

  private:
    ordered_json m_json;
};

}  // namespace quorvel::calendars
