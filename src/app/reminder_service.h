#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_call.h"
#include "app/reminder_notices.h"
#include "platform/application.h"
#include "preferences/live_preferences.h"

namespace quorvel::app {

// Reminders in a long-running process (the app, `quorvel bar --notify`): it looks at the
// meetings with the preferences as they are when a reminder falls due, when another process
// changes the preferences, and when asked (the meetings or the clock changed). Main thread.
class ReminderService {
  public:
    struct Hooks {
        std::function<std::vector<calendar_data::Event>()> events;
        std::function<void(const std::string&)> open_link;
        std::function<void()> show_meetings;  // may be empty
        // The extra meeting-link hosts or the user's addresses changed: the meetings should be
        // read again.
        std::function<void()> links_changed;
        // One line for error.log.
        std::function<void(const std::string&)> log;
    };

    // `preferences` is the process's one, which must outlive this.
    ReminderService(platform::Application& application, platform::Notifier& notifier,
                    preferences::LivePreferences& preferences, Hooks hooks);
    ~ReminderService();
    ReminderService(const ReminderService&) = delete;
    ReminderService& operator=(const ReminderService&) = delete;

    // Reads changed preferences, shows what is due and sets the timer for the next reminder.
    void look();
    // A look once the main thread is free: after a new title (new meetings, a step of the
    // clock, a wake from suspend), which a timer on monotonic time would not see.
    void look_soon() { m_look.request(); }

  private:
    void take_preferences();
    // The preferences changed: the link hosts may have, and what is due.
    void preferences_changed();

    platform::Application& m_application;
    Hooks m_hooks;
    MainCall m_look;
    preferences::LivePreferences& m_preferences;
    std::optional<std::string> m_reported_problem;
    std::vector<std::string> m_link_hosts;
    std::vector<std::string> m_my_addresses;
    ReminderNotices m_notices;
    std::shared_ptr<platform::Timer> m_timer;
    preferences::LivePreferences::Subscription m_subscription;
};

}  // namespace quorvel::app
