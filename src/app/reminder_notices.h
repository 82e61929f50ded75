#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calendar_data/event.h"
#include "platform/notifier.h"
#include "reminders/reminder_schedule.h"

namespace quorvel::app {

// Shows the schedule's reminders as desktop notifications and does what the user picks: Join
// opens the meeting's link and takes the notification away; a click on the notification
// itself brings up the meetings. Main thread.
class ReminderNotices {
  public:
    // `show_meetings` may be empty: the notifications then offer no click of their own.
    ReminderNotices(platform::Notifier& notifier, std::function<void(const std::string&)> open_link,
                    std::function<void()> show_meetings);
    ~ReminderNotices();
    ReminderNotices(const ReminderNotices&) = delete;
    ReminderNotices& operator=(const ReminderNotices&) = delete;

    void look(const std::vector<calendar_data::Event>& events,
              const reminders::ReminderSettings& settings);
    // When the next look could show something (see ReminderSchedule::next_due).
    std::optional<support::TimePoint> next_due(const std::vector<calendar_data::Event>& events,
                                               const reminders::ReminderSettings& settings) const {
        return m_schedule.next_due(events, settings);
    }

  private:
    struct Shown {
        std::string key;
        std::vector<reminders::JoinChoice> joins;
    };
    void chosen(platform::Notifier::Id id, const std::string& action);
    void gone(platform::Notifier::Id id);

    platform::Notifier& m_notifier;
    std::function<void(const std::string&)> m_open_link;
    std::function<void()> m_show_meetings;
    reminders::ReminderSchedule m_schedule;
    std::map<std::string, platform::Notifier::Id> m_ids;
    std::map<platform::Notifier::Id, Shown> m_shown;
};

}  // namespace quorvel::app
