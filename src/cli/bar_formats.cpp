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
        // The space goes between the two characters, so "50%{x" still looks the same but no longer
        // holds the pair "%{". A "%" before anything else is left alone.
        if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '{') out += "\u200b";
    }
    return out;
}

// Waybar and genmon show their texts as Pango markup.
std::string markup_text(const std::string& s) {
    // Building a new string one character at a time keeps the inserted entities from being escaped
    // again. Text that already reads "&lt;" becomes "&amp;lt;" and is shown as it was written.
    std::string out;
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
    // An indent of -1 keeps the object on one line, as the line-based panels need. The replace
    // handler puts U+FFFD in place of invalid UTF-8, where the default handler would throw.
    return obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string trimmed_title(const platform::StatusItem& item) {
    std::string text = support::terminal_line(item.title());
    // For a title of spaces alone the search gives npos, and erase then clears the whole string.
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// The countdown alone, for panels short of room: "18m", "● 4m 59s", "● started", "⚠".
std::string short_title(const std::string& text) {
    // The search runs from the end because a meeting's title may hold the same separator. "● Plan
    // · B · 18m" gives "● 18m"; a text with no separator is returned whole.
    auto sep = text.rfind(" \u00b7 ");
    if (sep == std::string::npos) return text;
    // rfind from position 0 can match just at the start, so this is a prefix test. The dot is put
    // back because the cut below removes it along with the title.
    std::string dot = text.rfind("\u25cf ", 0) == 0 ? "\u25cf " : "";
    return dot + text.substr(sep + std::string(" \u00b7 ").size());
}

// The rest of today, one line a meeting not yet over: "11:00 – 11:30 · Title · Calendar";
// the last refresh's failure instead when nothing is shown.
std::string day_tooltip(const app::AppDelegate& d) {
    if (d.refresh_cycle().title_phase() == app::TitlePhase::Error)
        return support::terminal_line(d.state().error.value_or(""));
    // The clock is read once, so the date and the test for meetings already over agree for every
    // line, even around midnight.
    auto now = support::now();
    auto today = support::local_date(now);
    std::string out;
    for (const auto& e : d.state().events) {
        // The start decides the day: a meeting from 23:30 to 00:30 is not listed at 00:10, though
        // it is still running. One that ends exactly now counts as over.
        if (support::local_date(e.start.utc) != today || e.end.utc <= now) continue;
        std::string line =
            calendar_data::time_range(e.start, e.end) + " \u00b7 " + calendar_data::shown_title(e);
        if (!e.calendar_name.empty()) line += " \u00b7 " + e.calendar_name;
        if (!out.empty()) out += "\n";
        // Each line goes through terminal_line on its own, and the newline between meetings is
        // added outside that call.
        out += support::terminal_line(line);
    }
    return out.empty() ? "No more meetings today" : out;
}

// The set of keys is the same whether or not there is a title event; what does not apply is null,
// so a script need not test for missing keys.
support::ordered_json json_object(const app::AppDelegate& d, const platform::StatusItem& item) {
    auto text_or_null = [](const std::optional<std::string>& s) {
        return s ? support::ordered_json(support::terminal_line(*s))
                 : support::ordered_json(nullptr);
    };
    const auto& e = d.refresh_cycle().title_event();
    support::ordered_json obj = support::ordered_json::object();
    obj["text"] = trimmed_title(item);
    obj["phase"] = app::phase_text(d.refresh_cycle().title_phase());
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
        for (const char* key : {"seconds", "title", "start", "end", "calendar", "link"})
            obj[key] = nullptr;
    }
    // The error is given in the Error phase alone; text left in the state during another phase is
    // not shown.
    obj["error"] = d.refresh_cycle().title_phase() == app::TitlePhase::Error
                       ? text_or_null(d.state().error)
                       : support::ordered_json(nullptr);
    return obj;
}

}  // namespace

BarFormat bar_format_named(const std::string& name) {
    // The index of the name is cast straight to the enum, "waybar" at 1 being BarFormat::Waybar. A
    // new format must therefore take the same place in both lists.
    for (size_t i = 0; i < std::size(BAR_FORMATS); ++i)
        if (name == BAR_FORMATS[i]) return static_cast<BarFormat>(i);
    return BarFormat::Plain;
}

std::string bar_line(const app::AppDelegate& d, const platform::StatusItem& item,
                     BarFormat format) {
    // Plain and polybar print this title with its leading spaces; the formats below use the
    // trimmed one.
    std::string title = support::terminal_line(item.title());
    auto color = item.titleColor();
    if (format == BarFormat::Plain) return title;
    if (format == BarFormat::Polybar) {
        // Feed text is made inert before the colour tags go round it. In the other order the bar's
        // own "%{" would be broken up as well.
        title = polybar_text(title);
        if (color) return "%{F" + hex_of(*color) + "}" + title + "%{F-}";
        return title;
    }
    std::string text = trimmed_title(item);
    if (format == BarFormat::Waybar)
        return dump({{"text", markup_text(text)},
                     {"tooltip", markup_text(day_tooltip(d))},
                     {"class", app::phase_text(d.refresh_cycle().title_phase())}});
    if (format == BarFormat::Genmon) {
        // Escaped first, then wrapped, so the span stays markup while the title inside it does
        // not.
        std::string shown = markup_text(text);
        if (color) shown = "<span foreground=\"" + hex_of(*color) + "\">" + shown + "</span>";
        return "<txt>" + shown + "</txt><tool>" + markup_text(day_tooltip(d)) +
               "</tool><txtclick>quorvel toggle</txtclick>";
    }
    if (format == BarFormat::I3blocks) {
        // No markup key is sent, so the texts go out without Pango escaping.
        support::ordered_json obj = {{"full_text", text}, {"short_text", short_title(text)}};
        if (color) obj["color"] = hex_of(*color);
        return dump(obj);
    }
    return dump(json_object(d, item));
}

std::string bar_change_key(const app::AppDelegate& d, const platform::StatusItem& item,
                           BarFormat format) {
    // For waybar and genmon the line includes the tooltip, so a meeting dropping out of the day's
    // list prints a new line even when the title is the same.
    if (format != BarFormat::Json) return bar_line(d, item, format);
    auto obj = json_object(d, item);
    obj.erase("seconds");
    return dump(obj);
}

}  // namespace quorvel::cli
