#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/reminder_notices.h"
#include "platform/application.h"
#include "preferences/live_preferences.h"

namespace quorvel::app {

// Reminders in a long-running process (the app, `quorvel bar --notify`): every second it
// looks at the meetings with the preferences as they are, which it reads again whenever
// another process changes them. Main thread.
class ReminderService {
  public:
    struct Hooks {
        std::function<std::vector<calendar_data::Event>()> events;
        std::function<void(const std::string&)> open_link;
        std::function<void()> show_meetings;  // may be empty
        // The extra meeting-link hosts changed: the meetings should be read again.
        std::function<void()> links_changed;
        // One line for error.log.
        std::function<void(const std::string&)> log;
    };
    static constexpr double LOOK_SECS = 1;

    ReminderService(platform::Application& application, platform::Notifier& notifier, Hooks hooks);
    ~ReminderService();
    ReminderService(const ReminderService&) = delete;
    ReminderService& operator=(const ReminderService&) = delete;

    // Reads changed preferences and shows what is due; the timer calls it every LOOK_SECS.
    void look();
    preferences::LivePreferences& preferences() { return m_preferences; }

  private:
    void take_preferences();

    Hooks m_hooks;
    preferences::LivePreferences m_preferences;
    std::optional<std::string> m_reported_problem;
    std::vector<std::string> m_link_hosts;
    ReminderNotices m_notices;
    std::shared_ptr<platform::Timer> m_timer;
};

}  // namespace quorvel::app
