#pragma once
// The kinds of preference. Each preference is one constant of one of these kinds: its key in
// preferences.json, its default, the choices offered with their labels and, when the settings
// show it, the row's texts. Preferences::get and set read and write it by that constant.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::preferences {

// The texts of a preference's row in the settings.
struct Row {
    std::string_view title;
    std::string_view subtitle;
};

// On or off: a switch in the settings.
struct Flag {
    std::string_view key;
    bool fallback = false;
    std::optional<Row> row;
};

// A whole number within [low, high]. The settings offer a few of them in a menu; the file may
// hold any other in the range, shown with value_label and ticked nowhere.
struct Number {
    std::string_view key;
    int low = 0;
    int high = 0;
    int fallback = 0;
    std::span<const int> offered;
    std::string (*choice_label)(int) = nullptr;  // in the menu
    std::string (*value_label)(int) = nullptr;   // on the row
    std::optional<Row> row;
};

// One case of a Choice: the enum's value, its text in the file and its label.
template <typename E>
struct Option {
    E value;
    std::string_view stored;
    std::string_view label;
};

// One of a fixed set of cases (an enum), stored as its text; any other text reads as fallback.
// The settings offer the options in a menu, in this order.
template <typename E, std::size_t N>
struct Choice {
    std::string_view key;
    E fallback;
    std::array<Option<E>, N> options;
    std::optional<Row> row;

    // The value's option; the fallback's for a value that is none of them.
    const Option<E>& option(E value) const {
        for (const auto& o : options)
            if (o.value == value) return o;
        for (const auto& o : options)
            if (o.value == fallback) return o;
        return options.front();
    }
};

// A list of texts, each made tidy by `clean` (trimming, case); one that cleans to nothing is
// left out, and so is anything in the list that is no text.
struct TextList {
    std::string_view key;
    std::string (*clean)(std::string_view) = nullptr;
    std::optional<Row> row;
};

}  // namespace quorvel::preferences
