// quorvel render: the popover as it would show, written to a PNG.
#include <iostream>

#include "app/app_delegate.h"
#include "cli/demo.h"
#include "cli/feeds.h"
#include "cli/verbs.h"
#include "platform/headless/headless.h"
#include "support/clock.h"
#include "support/instant.h"

namespace quorvel::cli {

namespace {

struct RenderOptions {
    std::string view = "menu";
    std::string out = "quorvel.png";
    double scale = 1;
    std::string now;
    std::vector<std::string> feeds;
    bool demo = false;
};

void run_render(const RenderOptions& o) {
    if (!o.now.empty()) {
        auto at = support::parse_iso(o.now);
        if (!at) throw Exit{2, "quorvel: --now is not an ISO 8601 date-time: " + o.now};
        support::fix_clock(at->utc);
    } else {
        // Freezing the clock even without --now gives the sample events and every later read of
        // this clock one shared instant, however long fetching takes.
        support::fix_clock(support::now());
    }
    auto& backend = platform::headless::install();
    backend.application().adopt_current_thread();

    app::AppOptions options;
    options.start_loops = false;
    options.watch_files = false;
    // --demo is tested first, so it wins when --feed is given too. With neither, options.calendars
    // stays as AppOptions made it.
    if (o.demo) {
        options.calendars = demo_calendars();
        options.fetch = [](const calendars::CalendarList&) {
            return calendar_data::FetchResult{demo_events(support::now()), {}};
        };
    } else if (!o.feeds.empty()) {
        options.calendars = calendars_from_feeds(o.feeds);
    }
    app::AppDelegate delegate(backend, options);
    delegate.applicationDidFinishLaunching();
    // Pumps the application's queue on this thread until no refresh is under way. Each wait is
    // bounded at 200 ms, so is_fetching() is read again even if nothing gets posted.
    auto settle = [&] {
        while (delegate.refresh_cycle().is_fetching()) {
            backend.application().wait_for_post(std::chrono::milliseconds(200));
            backend.application().run_pending();
        }
        // Runs what was posted after the loop's last run_pending, or when no fetch was under way
        // and the loop body never ran.
        backend.application().run_pending();
    };
    settle();
    delegate.popover().toggle();
    auto view = views::popover_view_named(o.view);
    // The add view as the app opens it: with what the desktop answered of its calendars
    // (the sample day shows none of this computer's).
    if (view == views::PopoverView::Add && !o.demo) {
        delegate.callbacks().go_add();
        delegate.wait_for_workers();
    } else if (view && *view != views::PopoverView::Menu) {
        delegate.popover().show_view(*view);
    }
    // Work posted by opening the popover or changing the view has to run before the view is drawn.
    settle();

    auto root = delegate.controller().view();
    platform::headless::render(*root, o.scale).write_png(o.out);
    platform::Size size = root->frame().size();
    // The size is the view's frame in points, without --scale: a view 300 points wide prints 300
    // at either scale.
    std::cout << o.out << ": " << size.width << " x " << size.height << " points" << std::endl;
}

void setup(CLI::App& app) {
    // Static because the options bind to its fields and the callback runs during app.parse, after
    // setup has returned.
    static RenderOptions o;
    auto* cmd = app.add_subcommand("render", "Render the popover to a PNG, as it would show now");
    cmd->add_option("--view", o.view, "menu, settings or add")
        ->check(CLI::IsMember({"menu", "settings", "add"}));
    cmd->add_option("--out", o.out, "The PNG to write (default quorvel.png)");
    cmd->add_option("--scale", o.scale, "1, or 2 for a sharp HiDPI image")
        ->check(CLI::IsMember({1.0, 2.0}));
    cmd->add_option("--now", o.now, "Render at this ISO 8601 instant");
    cmd->add_option("--feed", o.feeds,
                    "Read this iCal address instead of the calendar list (repeatable)");
    cmd->add_flag("--demo", o.demo, "Show a built-in sample day, with no network");
    cmd->callback([] { run_render(o); });
}

// Constructing this registers setup before main sorts the verbs; 40 puts render after join (25)
// and before update (70).
const Verb verb(40, setup);
}  // namespace

}  // namespace quorvel::cli
