#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/files.h"

namespace quorvel::preferences {

using support::ordered_json;

// When the tray icon carries the countdown: where the panel shows no title (told by the
// desktop), always, or never.
enum class IconCountdown { Automatic, Always, Never };
inline constexpr std::pair<IconCountdown, std::string_view> ICON_COUNTDOWN_NAMES[] = {
    {IconCountdown::Automatic, "automatic"},
    {IconCountdown::Always, "always"},
    {IconCountdown::Never, "never"}};

// The user's settings beyond the calendar list, as preferences.json holds them. Every key of
// the file is kept, in order, so a key that this build does not know (a newer build's, or one
// written by hand) survives a change of another. A key that is missing, or holds a value of
// the wrong kind, reads as its default.
class Preferences {
  public:
    Preferences() : m_json(ordered_json::object()) {}
    // `object` must be a JSON object.
    explicit Preferences(ordered_json object) : m_json(std::move(object)) {}

    // The keys. A new setting is a key here, a default and a pair of typed accessors below.
    static constexpr std::string_view REMIND_MINUTES_BEFORE = "remind_minutes_before";
    static constexpr std::string_view REMIND_AT_START = "remind_at_start";
    static constexpr std::string_view EXTRA_LINK_HOSTS = "extra_link_hosts";
    static constexpr std::string_view ICON_COUNTDOWN = "icon_countdown";

    // The choices the settings offer for the first reminder; 0 is off. The file may hold any
    // whole number of minutes up to MAX_REMIND_MINUTES.
    static constexpr int REMIND_CHOICES[] = {0, 1, 2, 5, 10, 15};
    static constexpr int MAX_REMIND_MINUTES = 24 * 60;

    // Minutes before a meeting's start for the first reminder; 0 for none. Default 2.
    int remind_minutes_before() const;
    void set_remind_minutes_before(int minutes);
    // A second reminder when the meeting starts. Default on.
    bool remind_at_start() const { return flag(REMIND_AT_START, true); }
    void set_remind_at_start(bool on) { set(REMIND_AT_START, on); }
    // Host names of an organisation's own meeting service, lower case, without empties.
    std::vector<std::string> extra_link_hosts() const;
    void set_extra_link_hosts(const std::vector<std::string>& hosts);
    // Whether the tray icon carries the countdown. Default automatic.
    IconCountdown icon_countdown() const {
        return choice(ICON_COUNTDOWN, ICON_COUNTDOWN_NAMES, IconCountdown::Automatic);
    }
    void set_icon_countdown(IconCountdown when) {
        set_choice(ICON_COUNTDOWN, ICON_COUNTDOWN_NAMES, when);
    }

    // A setting with a fixed set of cases, stored as its text: `names` pairs each case with
    // its text in the file (a constexpr array beside the enum). A missing or unknown text
    // reads as `fallback`.
    template <typename E, std::size_t N>
    E choice(std::string_view key, const std::pair<E, std::string_view> (&names)[N],
             E fallback) const {
        auto it = m_json.find(key);
        if (it == m_json.end() || !it->is_string()) return fallback;
        for (const auto& [value, name] : names)
            if (it->get_ref<const std::string&>() == name) return value;
        return fallback;
    }
    template <typename E, std::size_t N>
    void set_choice(std::string_view key, const std::pair<E, std::string_view> (&names)[N],
                    E value) {
        for (const auto& [v, name] : names)
            if (v == value) set(key, std::string(name));
    }

    // The plain kinds of value the typed accessors are made of.
    bool flag(std::string_view key, bool fallback) const;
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
