// The panel formats of `quorvel bar`.
#include "cli/bar_formats.h"

#include <chrono>
#include <cstdio>
#include <iterator>

#include "calendar_data/time_texts.h"
#include "support/clock.h"
#include "support/instant.h"
#include "support/text.h"

namespace quorvel::cli {

namespace {

// Expects channels from 0 to 1, rounded to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, "80".
// The buffer holds exactly '#', six digits and the closing zero, so a larger channel would be cut
// off.
std::string hex_of(platform::Color c) {
    auto byte = [](double v) { return static_cast<int>(v * 255.0 + 0.5); };
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
    return buf;
}

// Polybar reads "%{" as the start of a tag, and action tags run commands on a click; it has
// no escape, so a zero-width space keeps a meeting's title from ever forming one.
std::string polybar_text(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        // The blank goes in after the '%', and the next pass copies the '{', so the two are no
        // longer neighbours. A '%' at the very end has nothing to be parted from.
        if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '{') out += "\u200b";
    }
    return out;
}

// Waybar and genmon show their texts as Pango markup.
std::string markup_text(const std::string& s) {
    std::string out;
    // One pass over the original characters, so the '&' of an entity written here is not escaped
    // again.
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string dump(const support::ordered_json& obj) {
    // The -1 keeps the object on one line, as readers of JSON lines need. Invalid UTF-8 from a
    // feed is replaced; the default handler would throw.
    return obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A text for a panel's one line: control characters as blanks, none before it.
std::string panel_text(const std::string& s) {
    std::string text = support::terminal_line(s);
    // For a text of blanks only, find_first_not_of gives npos and the erase empties it.
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// Each line is cleaned before joining, so the only line breaks are those put between entries.
std::string day_tooltip(const app::StatusText& status) {
    std::string out;
    for (const auto& line : status.day_lines) {
        if (!out.empty()) out += "\n";
        out += support::terminal_line(line);
    }
    return out;
}

support::ordered_json json_object(const app::StatusText& status) {
    auto text_or_null = [](const std::optional<std::string>& s) {
        return s ? support::ordered_json(support::terminal_line(*s))
                 : support::ordered_json(nullptr);
    };
    const auto& e = status.meeting;
    support::ordered_json obj = support::ordered_json::object();
    obj["text"] = panel_text(status.text);
    obj["phase"] = app::phase_text(status.phase);
    if (e) {
        // Whole seconds to the start; negative once it has begun (-70: began 70 s ago).
        obj["seconds"] =
            std::chrono::duration_cast<std::chrono::seconds>(e->start.utc - support::now()).count();
        obj["title"] = support::terminal_line(calendar_data::shown_title(*e));
        obj["start"] = support::format_iso(e->start);
        obj["end"] = support::format_iso(e->end);
        obj["calendar"] = e->calendar_name.empty()
                              ? support::ordered_json(nullptr)
                              : support::ordered_json(support::terminal_line(e->calendar_name));
        obj["link"] = text_or_null(e->join_url);
    } else {
        // The keys are there without a meeting too, as nulls, so a script finds the same object in
        // both cases.
        for (const char* key : {"seconds", "title", "start", "end", "calendar", "link"})
            obj[key] = nullptr;
    }
    obj["error"] = text_or_null(status.error);
    return obj;
}

}  // namespace

BarFormat bar_format_named(const std::string& name) {
    // The index of the name becomes the enum value: "genmon" is at 3, which is BarFormat::Genmon.
    // A format added to one list must go to the same place in the other.
    for (size_t i = 0; i < std::size(BAR_FORMATS); ++i)
        if (name == BAR_FORMATS[i]) return static_cast<BarFormat>(i);
    return BarFormat::Plain;
}

std::string bar_line(const app::StatusText& status, BarFormat format) {
    std::string title = support::terminal_line(status.title);
    const auto& color = status.color;
    if (format == BarFormat::Plain) return title;
    if (format == BarFormat::Polybar) {
        // Escaped before the color tag is put around it; done afterwards, this would break up the
        // bar's own "%{F" as well.
        title = polybar_text(title);
        if (color) return "%{F" + hex_of(*color) + "}" + title + "%{F-}";
        return title;
    }
    std::string text = panel_text(status.text);
    // Two layers: the text is escaped as markup first, then dump escapes it again as a JSON
    // string.
    if (format == BarFormat::Waybar)
        return dump({{"text", markup_text(text)},
                     {"tooltip", markup_text(day_tooltip(status))},
                     {"class", app::phase_text(status.phase)}});
    if (format == BarFormat::Genmon) {
        std::string shown = markup_text(text);
        if (color) shown = "<span foreground=\"" + hex_of(*color) + "\">" + shown + "</span>";
        // The tooltip's line breaks are kept, so this may span lines. With '<' escaped, a title
        // cannot close an element or add a click command of its own.
        return "<txt>" + shown + "</txt><tool>" + markup_text(day_tooltip(status)) +
               "</tool><txtclick>quorvel toggle</txtclick>";
    }
    // The texts go in without markup escaping, and the color key is left out when the status has
    // no color.
    if (format == BarFormat::I3blocks) {
        support::ordered_json obj = {{"full_text", text},
                                     {"short_text", panel_text(status.short_text)}};
        if (color) obj["color"] = hex_of(*color);
        return dump(obj);
    }
    return dump(json_object(status));
}

std::string bar_change_key(const app::StatusText& status, BarFormat format) {
    if (format != BarFormat::Json) return bar_line(status, format);
    auto obj = json_object(status);
    // The countdown differs from one second to the next, so with it a running bar would print
    // constantly. A new phase, title or error still changes the key.
    obj.erase("seconds");
    return dump(obj);
}

}  // namespace quorvel::cli
