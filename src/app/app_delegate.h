#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/actions.h"
#include "app/state.h"
#include "calendar_data/event.h"
#include "platform/backend.h"

namespace quorvel::app {

// How a run differs from the desktop application's defaults.
struct AppOptions {
    // Read these calendars instead of the calendar list file (the command line's --feed).
    std::optional<calendars::CalendarList> calendars;
    // Start the refresh-loop thread at start-up (tests may drive its ticks themselves).
    bool start_loops = true;
};

// Writes one record to error.log: the local date-time line, then the text. Never fails.
void _log_error(const std::string& text);
// The record text for a failure caught in `where`.
std::string describe_failure(const std::exception_ptr& failure, const std::string& where);

// The resources folder: menubar icons and the setup guide.
std::filesystem::path resources_dir();

// The application's delegate: owns the state, the status item and the refresh machinery.
class AppDelegate {
public:
    AppDelegate(platform::Backend& backend, AppOptions options = {});
    // Stops the loop threads and waits for running workers; queued work left behind is dropped.
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The start-up sequence.
    void applicationDidFinishLaunching();

    // Queues fn on the main thread; a failure escaping it goes to the error log.
    void on_main(std::function<void()> fn);
    // fn wrapped so that any failure is logged and goes no further.
    Action safe(std::function<void(const ActionArgs&)> fn, std::string name) const;

    // Starts one fetch of all calendars unless one is running.
    void refresh();
    // Stores a refresh's result (main thread).
    void _apply(std::vector<calendar_data::Event> events, std::optional<std::string> error);
    // Seconds after a refresh started before the next is due (refresh-loop thread).
    double _fetch_interval() const;
    // One tick of the refresh loop after its sleep: queue a title update, and a refresh when due.
    void _refresh_tick();
    void _refresh_loop();

    // The menu-bar title.
    std::pair<std::optional<calendar_data::Event>, std::string> _bar_event() const;
    void update_title();
    void _show_update_icon();

    // The phase and meeting the title shows since the last update_title.
    const std::string& title_phase() const { return m_title_phase; }
    const std::optional<calendar_data::Event>& title_event() const { return m_title_event; }

    std::unique_ptr<State> state;
    bool _fetching = false;
    std::atomic<double> _last_attempt{0.0};
    std::atomic<bool> _alerting{false};
    std::atomic<bool> _auto_updating{false};
    std::shared_ptr<platform::StatusItem> item;
    Actions actions;

    platform::Application& application() { return m_backend.application(); }

private:
    void publish_snapshot();
    void start_thread(std::function<void()> body);

    platform::Backend& m_backend;
    AppOptions m_options;
    // Queued work checks this token, so nothing runs on a delegate that is gone.
    std::shared_ptr<AppDelegate*> m_alive;
    std::atomic<bool> m_stopping{false};
    std::mutex m_threads_mutex;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> m_threads;

    // What the refresh-loop thread reads, published by the main thread with each result.
    mutable std::mutex m_snapshot_mutex;
    bool m_snapshot_error = false;
    std::vector<support::TimePoint> m_snapshot_starts;

    std::string m_title_phase = "normal";
    std::optional<calendar_data::Event> m_title_event;
};

}  // namespace quorvel::app
