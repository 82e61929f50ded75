#pragma once
// The application's delegate: makes the state, the status item and the parts that do the
// work, and wires them together (the views' callbacks, who re-renders after whom). It holds no
// feature itself: each lives in its part's files.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/caldav_flow.h"
#include "app/calendar_editor.h"
#include "app/content_controller.h"
#include "app/error_log.h"
#include "app/main_call.h"
#include "app/meeting_actions.h"
#include "app/popover_control.h"
#include "app/preference_settings.h"
#include "app/refresh_cycle.h"
#include "app/reminder_service.h"
#include "app/resources.h"
#include "app/shared_files_watch.h"
#include "app/sign_in_flow.h"
#include "app/source_watches.h"
#include "app/status_menu.h"
#include "app/update_checks.h"
#include "app/workers.h"
#include "platform/backend.h"
#include "platform/notifier.h"
#include "platform/resume_watch.h"
#include "preferences/live_preferences.h"
#include "views/callbacks.h"
#include "views/state.h"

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
    // Notice, as it happens, a change that another process makes to the calendar list or
    // the token store (and refresh at once; only when the calendars come from the file) or to
    // the preferences. For long-running processes: a one-shot run reads the files once, and
    // closing the kernel's watch alone took 17 ms of its 30.
    bool watch_files = true;
    // How a refresh reads the calendars (on its worker thread); fetch_calendars unless
    // replaced, as the command line's built-in sample day does.
    RefreshCycle::Fetch fetch;
    // With the built-in fetch: how long the calendars that answered wait for slow ones.
    std::chrono::milliseconds partial_deadline = calendar_data::PARTIAL_DEADLINE;
    // With the built-in fetch: past that deadline the slow calendars are given up and fail
    // instead of coming in later (`quorvel bar --once`, which prints one title and exits).
    bool give_up_at_deadline = false;
    // Reminders of the meetings as desktop notifications (the app; `quorvel bar --notify`).
    struct Reminders {
        // Shows them: the desktop's notification service when empty.
        std::shared_ptr<platform::Notifier> notifier;
        // Opens a reminder's meeting link: open_url (the backend's opener) when empty.
        std::function<void(const std::string&)> open_link;
        // A click on a reminder opens the popover; off where nobody would see it (the bar).
        bool click_opens_popover = true;
    };
    std::optional<Reminders> reminders;
};

class AppDelegate {
  public:
    AppDelegate(platform::Backend& backend, AppOptions options = {});
    // Stops the loop threads and waits for running workers; queued work left behind is dropped.
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The start-up sequence; the parts below exist from here on.
    void applicationDidFinishLaunching();

    views::State& state() { return *m_state; }
    const views::State& state() const { return *m_state; }
    // What the views call; each wrapped so that a failure is logged and goes no further.
    const views::Callbacks& callbacks() const { return m_callbacks; }
    RefreshCycle& refresh_cycle() { return *m_refresh; }
    const RefreshCycle& refresh_cycle() const { return *m_refresh; }
    PopoverControl& popover() { return *m_popover; }
    ContentController& controller() { return m_popover->controller(); }
    UpdateChecks& updates() { return *m_updates; }
    // The watch of the shared files, when the calendars come from the file.
    const SharedFilesWatch* files_watch() const { return m_files_watch.get(); }

    // The process's one reading of preferences.json, from construction on: the parts that
    // follow the preferences (the settings rows, the reminders) subscribe to it.
    preferences::LivePreferences& preferences() { return m_preferences; }

    platform::Application& application() { return m_backend.application(); }
    // Queues fn on the main thread; a failure escaping it goes to the error log.
    void on_main(std::function<void()> fn) { m_workers.on_main(std::move(fn)); }
    // Waits until every worker (not the loop threads) has ended; for tests and the command line.
    void wait_for_workers() { m_workers.wait(); }

  private:
    void build_callbacks();
    void build_status_menu();
    void start_reminders();
    void open_popover();

    platform::Backend& m_backend;
    AppOptions m_options;
    Workers m_workers;
    // Before the preferences, whose watch thread asks it.
    MainCall m_preferences_look;
    preferences::LivePreferences m_preferences;
    std::unique_ptr<views::State> m_state;
    std::shared_ptr<platform::StatusItem> m_item;
    views::Callbacks m_callbacks;
    std::unique_ptr<RefreshCycle> m_refresh;
    std::unique_ptr<PopoverControl> m_popover;
    std::unique_ptr<CalendarEditor> m_editor;
    std::unique_ptr<PreferenceSettings> m_preference_settings;
    std::unique_ptr<MeetingActions> m_meetings;
    std::unique_ptr<SignInFlow> m_sign_in;
    std::unique_ptr<CaldavFlow> m_caldav;
    std::unique_ptr<UpdateChecks> m_updates;
    std::unique_ptr<StatusMenu> m_status_menu;
    std::unique_ptr<SharedFilesWatch> m_files_watch;
    // The calendars that tell of their own changes, while the loops run.
    std::unique_ptr<SourceWatches> m_source_watches;
    std::shared_ptr<platform::Notifier> m_notifier;
    std::unique_ptr<ReminderService> m_reminders;
    // What the reminders were last asked to look at: the refresh's changes and the minute.
    bool m_reminders_looked = false;
    std::pair<std::uint64_t, long long> m_reminders_look_key;
    // A wake from suspend counts as a step of the wall clock.
    std::unique_ptr<platform::ResumeWatch> m_resume_watch;
};

}  // namespace quorvel::app
