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

#include "app/content_controller.h"
#include "app/state.h"
#include "app/title_phase.h"
#include "calendar_data/event.h"
#include "platform/backend.h"
#include "platform/resume_watch.h"
#include "support/clock.h"
#include "support/file_watch.h"
#include "views/callbacks.h"

namespace quorvel::app {

// How a run differs from the desktop application's defaults.
struct AppOptions {
    // Read these calendars instead of the calendar list file (the command line's --feed).
    std::optional<calendars::CalendarList> calendars;
    // Start the refresh-loop and update-loop threads at start-up (tests may drive them).
    bool start_loops = true;
    // The pause before the first update check and between two of them, in seconds.
    double update_first_delay = 20;
    double update_interval = 86400;
    // How long a sign-in waits for the browser.
    std::chrono::seconds sign_in_timeout{180};
    // Notice, within WATCH_SECS, a change that another process makes to the calendar list or
    // the token store, and refresh at once. Only when the calendars come from the file.
    bool watch_files = true;
    // How a refresh reads the calendars (on its worker thread); fetch_all unless replaced,
    // as the command line's built-in sample day does.
    std::function<std::pair<std::vector<calendar_data::Event>, std::optional<std::string>>(
        const calendars::CalendarList&)>
        fetch;
};

// Writes one record to error.log: the local date-time line, then the text. Never fails.
void log_error(const std::string& text);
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
    // fn wrapped so that any failure is logged (as in "action {name}") and goes no further.
    template <class... Params>
    static std::function<void(Params...)> safe(std::function<void(Params...)> fn,
                                               std::string name) {
        return [fn = std::move(fn), name = std::move(name)](Params... args) {
            try {
                fn(args...);
            } catch (...) {
                log_error(describe_failure(std::current_exception(), "action " + name));
            }
        };
    }

    // Starts one fetch of all calendars unless one is running.
    void refresh();
    // Stores a refresh's result (main thread).
    void apply_result(std::vector<calendar_data::Event> events, std::optional<std::string> error);
    // Seconds after a refresh started before the next is due (refresh-loop thread).
    double fetch_interval() const;
    // One tick of the refresh loop after its sleep: queue a title update, and a refresh when due.
    void refresh_tick();
    bool is_fetching() const { return m_fetching; }
    // When the last refresh started, in seconds of the clock.
    double last_attempt() const { return m_last_attempt; }
    // Whether the title is in an alert phase (the refresh loop then ticks every second).
    bool is_alerting() const { return m_alerting; }
    bool is_auto_updating() const { return m_auto_updating; }

    // The menu-bar title.
    void update_title();
    void show_update_icon();

    // The popover.
    void togglePopover();
    void close_popover();
    void show_view(PopoverView view);
    void rerender();
    void tick();

    // The action handlers behind the actions table.
    void act_refresh();
    void act_toggle_settings();
    void act_go_settings();
    void act_go_add();
    void act_quit();
    void join(const std::optional<std::string>& url);
    void act_toggle_event(const std::string& event_id);
    void act_details(const calendar_data::Event& event);
    void act_toggle_login(bool enabled);
    void act_toggle_calendar(const std::string& cal_id, bool enabled);
    void act_remove_calendar(const std::string& cal_id);
    void act_rename_calendar(const std::string& cal_id);
    void act_draft_url(const std::string& value);
    void set_draft_name(const std::string& value);
    void act_draft_color(const std::string& hex_value);
    void act_toggle_help();
    // The draft's name, else the name field's text, else the address's suggestion.
    void act_commit_add(const std::string& name_field_text);

    // Google sign-in and the calendar picker.
    void act_sign_in();
    void act_toggle_pick(const std::string& cal_id, bool on);
    void act_commit_pick();

    // Updates.
    void act_check_updates();
    // The manual check's alert text for a check that ended with this failure.
    static std::string update_failure_text(const std::exception& failure,
                                           const std::string& version);

    // The lines of a meeting's details alert.
    static std::vector<std::string> details_lines(const calendar_data::Event& event);

    // The phase and meeting the title shows since the last update_title.
    TitlePhase title_phase() const { return m_title_phase; }
    const std::optional<calendar_data::Event>& title_event() const { return m_title_event; }

    std::unique_ptr<State> state;
    std::shared_ptr<platform::StatusItem> item;
    views::Callbacks callbacks;
    ContentController controller;
    std::shared_ptr<platform::Popover> popover;

    platform::Application& application() { return m_backend.application(); }
    // Waits until every worker (not the loop threads) has ended; for tests and the command line.
    void wait_for_workers();

  private:
    // After the wall clock jumped or the machine woke up: the title at once and a refresh.
    void clock_stepped();
    void refresh_loop();
    std::pair<std::optional<calendar_data::Event>, TitlePhase> bar_event() const;
    std::shared_ptr<platform::Popover> new_popover();
    void start_ticking();
    void stop_ticking();
    // The completion step of a sign-in (main thread).
    void sign_in_done(const std::string& account,
                      std::vector<google_auth::AccountCalendar> calendars,
                      std::optional<std::string> error);
    void update_loop();
    std::optional<updater::UpdateInfo> check_updates(bool silent);
    void auto_update(const updater::UpdateInfo& info);
    void publish_snapshot();
    // Runs one edit of the calendar list and stores the list it returns. A list that cannot
    // be read or written is refused with an alert; the state keeps what it had.
    bool edit_calendars(const std::function<calendars::CalendarList()>& edit);
    // Reads the calendar list and the token store again after another process changed them,
    // and refreshes at once when what they hold changed (main thread).
    void reload_shared_files();
    // The accounts and grants of the token store, to tell a change that matters to a refresh.
    static std::vector<std::string> token_grants();
    void build_callbacks();
    void start_thread(std::function<void()> body, bool loop = false);

    platform::Backend& m_backend;
    AppOptions m_options;
    bool m_fetching = false;
    std::atomic<double> m_last_attempt{0.0};
    std::atomic<bool> m_alerting{false};
    std::atomic<bool> m_auto_updating{false};
    std::shared_ptr<platform::Timer> m_tick_timer;
    // Queued work checks this token, so nothing runs on a delegate that is gone.
    std::shared_ptr<AppDelegate*> m_alive;
    // What workers copy into queued work: never written after construction, so a worker may
    // read it while the destructor resets m_alive.
    const std::weak_ptr<AppDelegate*> m_alive_token;
    std::atomic<bool> m_stopping{false};
    // The loops' waits, each ended at once by the destructor.
    support::Sleeper m_refresh_sleeper;
    // A wall-clock step moves neither the daily update check nor the pause before a relaunch.
    support::Sleeper m_update_sleeper{false};
    support::Sleeper m_install_sleeper{false};
    // A wake from suspend counts as a step of the wall clock.
    std::unique_ptr<platform::ResumeWatch> m_resume_watch;
    std::mutex m_threads_mutex;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        bool loop = false;
    };
    std::vector<Worker> m_threads;

    // What the refresh-loop thread reads, published by the main thread with each result.
    mutable std::mutex m_snapshot_mutex;
    bool m_snapshot_error = false;
    std::vector<support::TimePoint> m_snapshot_starts;

    // The shared files' last look, the timer that looks again, and what they held then.
    support::FileWatch m_watch;
    std::shared_ptr<platform::Timer> m_watch_timer;
    std::vector<std::string> m_grants;
    // A change arrived while a fetch ran: fetch again when it is applied.
    bool m_refresh_again = false;

    TitlePhase m_title_phase = TitlePhase::Normal;
    std::optional<calendar_data::Event> m_title_event;
};

}  // namespace quorvel::app
