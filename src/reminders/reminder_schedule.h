#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "calendar_data/event.h"
#include "support/clock.h"

namespace quorvel::reminders {

// What the user asked to be reminded of.
struct ReminderSettings {
    int minutes_before = 2;  // 0: no reminder before the start
    bool at_start = true;
};

enum class ReminderKind { Before, AtStart };

// A meeting's link that a notification offers to open.
struct JoinChoice {
    std::string label;  // "Join", or "Join ‹title›" when the notification names several
    std::string url;
};

// One notification to show. `key` names it for later (replacing, withdrawing); `replaces` is
// the key of a notification it takes the place of, when it does.
struct Reminder {
    std::string key;
    std::optional<std::string> replaces;
    ReminderKind kind = ReminderKind::Before;
    std::string summary;
    std::string body;
    bool urgent = false;
    std::vector<JoinChoice> joins;
    std::vector<std::string> event_ids;
};

// What to do after a look at the meetings: withdraw these notifications, then show these.
struct ReminderStep {
    std::vector<std::string> withdraw;
    std::vector<Reminder> show;
    bool empty() const { return withdraw.empty() && show.empty(); }
};

// When to remind of which meeting. Pure rules over the meetings, the settings and the clock
// (support::now()); showing is someone else's job.
//
// - Before the start: once the first threshold (minutes_before) is crossed and until the
//   start. At the start: from the start for AT_START_WINDOW, replacing the earlier one.
// - Each meeting is reminded of once per kind, however often the meetings are looked at.
// - A threshold crossed more than RESTART_GRACE before the schedule began (the app started
//   after it) gives no reminder.
// - A shown notification whose meeting is no longer among the meetings (moved or cancelled)
//   is withdrawn.
// - Meetings due in the same look that clash with each other share one notification.
class ReminderSchedule {
  public:
    static constexpr double RESTART_GRACE = 60;     // seconds
    static constexpr double AT_START_WINDOW = 300;  // the title's "started" phase

    // The schedule begins now.
    ReminderSchedule();

    // Looks at the meetings (any order) with the settings as they are now.
    ReminderStep look(const std::vector<calendar_data::Event>& events,
                      const ReminderSettings& settings);
    // The first moment after now at which a look could show a reminder of these meetings: a
    // threshold or a start not reminded of yet. None while there is none to wait for.
    std::optional<support::TimePoint> next_due(const std::vector<calendar_data::Event>& events,
                                               const ReminderSettings& settings) const;
    // A notification went away (the user closed it, or it was withdrawn).
    void closed(const std::string& key);
    // The keys of the notifications shown and not closed.
    std::vector<std::string> shown() const;

  private:
    support::TimePoint m_began;
    std::set<std::pair<std::string, ReminderKind>> m_sent;
    // Shown notifications: key → the meetings they name.
    std::map<std::string, std::vector<std::string>> m_shown;
};

}  // namespace quorvel::reminders
