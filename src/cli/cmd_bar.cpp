// quorvel bar: the status title for terminal status bars, from the real application core.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <thread>

#include "app/app_delegate.h"
#include "cli/bar_formats.h"
#include "cli/feeds.h"
#include "cli/first_steps.h"
#include "cli/link_preferences.h"
#include "cli/open_link.h"
#include "cli/verbs.h"
#include "platform/headless/headless.h"
#include "support/app_memory.h"
#include "support/clock.h"
#include "support/instant.h"
#include "support/short_run.h"

namespace quorvel::cli {

namespace {

struct BarOptions {
    bool once = false;
    bool notify = false;
    std::string format = "plain";
    std::vector<std::string> feeds;
    std::string now;
};

// Waits, on a thread of its own, for whatever reads standard output to go away (a pipe's
// reader closed it: POLLERR; a socket's peer: POLLHUP), and then calls `gone` once. A terminal
// or a file never goes away.
class ReaderWatch {
  public:
    explicit ReaderWatch(std::function<void()> gone) {
        if (::pipe(m_stop) != 0) return;
        m_thread = std::thread([this, gone = std::move(gone)] {
            pollfd fds[2] = {{STDOUT_FILENO, 0, 0}, {m_stop[0], POLLIN, 0}};
            while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
            }
            if (fds[0].revents & (POLLERR | POLLHUP) && !(fds[1].revents & POLLIN)) gone();
        });
    }
    ~ReaderWatch() {
        if (m_thread.joinable()) {
            char c = 0;
            while (::write(m_stop[1], &c, 1) < 0 && errno == EINTR) {
            }
            m_thread.join();
        }
        for (int fd : m_stop)
            if (fd >= 0) ::close(fd);
    }
    ReaderWatch(const ReaderWatch&) = delete;
    ReaderWatch& operator=(const ReaderWatch&) = delete;

  private:
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// Status 1 and no message once nobody reads the lines any more.
constexpr int READER_GONE = 1;

void run_bar(const BarOptions& o) {
    // A write to a reader that has gone fails with EPIPE, and the bar ends, rather than the
    // signal's ending it (or, where a library ignores the signal, nothing ending it at all).
    ::signal(SIGPIPE, SIG_IGN);
    if (o.once)
        support::reuse_freed_memory_for_a_short_run();
    else
        support::use_one_heap();
    if (!o.now.empty()) {
        auto at = support::parse_iso(o.now);
        if (!at) throw Exit{2, "quorvel: --now is not an ISO 8601 date-time: " + o.now};
        // One snapshot reads the clock as given; a running bar lets it run from there.
        if (o.once)
            support::fix_clock(at->utc);
        else
            support::start_clock_at(at->utc);
    }
    const BarFormat format = bar_format_named(o.format);
    use_link_preferences();
    auto& backend = platform::headless::install();
    auto& application = backend.application();
    application.adopt_current_thread();

    app::AppOptions options;
    if (!o.feeds.empty()) options.calendars = calendars_from_feeds(o.feeds);
    options.start_loops = !o.once;
    options.watch_files = !o.once;
    options.partial_deadline = calendar_data::partial_deadline();
    // One title, by the deadline: a stalled calendar is shown as failing, not waited for.
    options.give_up_at_deadline = o.once;
    // The app's reminders, for those who run a bar and no app. No popover shows here: a click
    // on a notification only dismisses it.
    if (o.notify) options.reminders = app::AppOptions::Reminders{{}, open_web_link, false};
    app::AppDelegate delegate(backend, options);
    delegate.applicationDidFinishLaunching();
    // Once, beside the bar's empty line: a bar shows standard output only.
    if (has_no_calendars(delegate.state())) std::cerr << NO_CALENDARS_HINT << std::endl;
    // Before any calendar is there, the panels' tooltips say how to add one.
    auto status = [&delegate] {
        app::StatusText shown = delegate.refresh_cycle().status();
        if (has_no_calendars(delegate.state())) shown.day_lines = {NO_CALENDARS_HINT};
        return shown;
    };

    if (o.once) {
        while (delegate.refresh_cycle().is_fetching()) {
            application.wait_for_post(std::chrono::milliseconds(200));
            application.run_pending();
        }
        std::cout << bar_line(status(), format) << std::endl;
        if (!std::cout) throw Exit{READER_GONE, ""};
        return;
    }
    std::optional<std::string> last;
    bool reader_gone = false;
    auto print = [&] {
        if (reader_gone) return;
        if (delegate.refresh_cycle().is_fetching() && !last)
            return;  // wait for the start-up fetch's title
        std::string key = bar_change_key(status(), format);
        if (last && *last == key) return;
        last = key;
        std::cout << bar_line(status(), format) << std::endl;
        if (!std::cout) {
            reader_gone = true;
            application.terminate();
        }
    };
    backend.status_items().back()->set_on_change(print);
    {
        ReaderWatch watch([&application, &reader_gone] {
            application.post([&application, &reader_gone] {
                reader_gone = true;
                application.terminate();
            });
        });
        application.run();
    }
    if (reader_gone) throw Exit{READER_GONE, ""};
}

void setup(CLI::App& app) {
    static BarOptions o;
    auto* cmd =
        app.add_subcommand("bar", "Print the status title for a status bar, each time it changes");
    auto* once = cmd->add_flag("--once", o.once, "Print the title after the first fetch and exit");
    // Reminders need a bar that keeps running, so the flag cannot be combined with --once, which
    // leaves after one title.
    cmd->add_flag("--notify", o.notify,
                  "Also send the app's meeting reminders as desktop notifications")
        ->excludes(once);
    cmd->add_option("--format", o.format,
                    "plain, waybar (JSON lines), polybar, genmon (XFCE), i3blocks (JSON lines) or "
                    "json (for scripts)")
        ->check(CLI::IsMember(
            std::vector<std::string>(std::begin(BAR_FORMATS), std::end(BAR_FORMATS))));
    cmd->add_option("--feed", o.feeds,
                    "Read this iCal address instead of the calendar list (repeatable)");
    cmd->add_option("--now", o.now, "Start the clock at this ISO 8601 instant");
    cmd->callback([] { run_bar(o); });
}

const Verb verb(30, setup);
}  // namespace

}  // namespace quorvel::cli
