// quorvel bar: the status title for terminal status bars, from the real application core.
#include <cstdio>
#include <iostream>
#include <optional>

#include "app/app_delegate.h"
#include "calendar_data/time_texts.h"
#include "cli/feeds.h"
#include "cli/verbs.h"
#include "platform/headless/headless.h"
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
        if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '{') out += "\u200b";
    }
    return out;
}

// Waybar shows a custom module's text and tooltip as Pango markup.
std::string markup_text(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string line_for(const app::AppDelegate& d, const platform::StatusItem& item, const std::string& format) {
    std::string title = support::terminal_line(item.title());
    if (format == "plain") return title;
    if (format == "polybar") {
        title = polybar_text(title);
        if (auto color = item.titleColor()) return "%{F" + hex_of(*color) + "}" + title + "%{F-}";
        return title;
    }
    // waybar: one JSON object a line.
    std::string text = title;
    text.erase(0, text.find_first_not_of(' '));
    std::string tooltip;
    if (d.title_phase() == "error") tooltip = d.state->error.value_or("");
    else if (const auto& e = d.title_event())
        tooltip = calendar_data::time_range(e->start, e->end) + " \u00b7 " + e->calendar_name;
    support::ordered_json obj = {{"text", markup_text(text)},
                                 {"tooltip", markup_text(support::terminal_line(tooltip))},
                                 {"class", d.title_phase()}};
    return obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct BarOptions {
    bool once = false;
    std::string format = "plain";
    std::vector<std::string> feeds;
    std::string now;
};

void run_bar(const BarOptions& o) {
    if (!o.now.empty()) {
        auto at = support::parse_iso(o.now);
        if (!at) throw Exit{2, "quorvel: --now is not an ISO 8601 date-time: " + o.now};
        // One snapshot reads the clock as given; a running bar lets it run from there.
        if (o.once) support::fix_clock(at->utc);
        else support::start_clock_at(at->utc);
    }
    auto& backend = platform::headless::install();
    auto& application = backend.application();
    application.adopt_current_thread();

    app::AppOptions options;
    if (!o.feeds.empty()) options.calendars = calendars_from_feeds(o.feeds);
    options.start_loops = !o.once;
    app::AppDelegate delegate(backend, options);
    delegate.applicationDidFinishLaunching();
    auto& item = *backend.status_items().back();

    if (o.once) {
        while (delegate._fetching) {
            application.wait_for_post(std::chrono::milliseconds(200));
            application.run_pending();
        }
        std::cout << line_for(delegate, item, o.format) << std::endl;
        return;
    }
    std::optional<std::string> last;
    auto print = [&] {
        if (delegate._fetching && !last) return;  // wait for the start-up fetch's title
        std::string line = line_for(delegate, item, o.format);
        if (last && *last == line) return;
        last = line;
        std::cout << line << std::endl;
    };
    backend.status_items().back()->setOnChange(print);
    application.run();
}

void setup(CLI::App& app) {
    static BarOptions o;
    auto* cmd = app.add_subcommand("bar", "Print the status title for a status bar, each time it changes");
    cmd->add_flag("--once", o.once, "Print the title after the first fetch and exit");
    cmd->add_option("--format", o.format, "plain, waybar (JSON lines) or polybar")
        ->check(CLI::IsMember({"plain", "waybar", "polybar"}));
    cmd->add_option("--feed", o.feeds, "Read this iCal address instead of the calendar list (repeatable)");
    cmd->add_option("--now", o.now, "Start the clock at this ISO 8601 instant");
    cmd->callback([] { run_bar(o); });
}

const Verb verb(30, setup);
}  // namespace

}  // namespace quorvel::cli
