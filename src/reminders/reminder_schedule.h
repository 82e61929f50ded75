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

// The name reminders know a meeting by: its UID and start instant, or, from a source without
// UIDs, its title and start instant. Every calendar's copy of the meeting and every refresh
// give the same name; another occurrence or a move gives another.
std::string meeting_key(const calendar_data::Event& e);

// One notification to show. `key` names it for later (replacing, withdrawing); `replaces` is
// the key of a notification it takes the place of, when it does. It stays until withdrawn.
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
// - Before the start: once the first threshold (minutes_before) is crossed; it stays until the
//   start. At the start: from the start for AT_START_WINDOW, replacing the earlier one; it
//   stays until AT_START_WINDOW after the start. Then each is withdrawn.
// - Each meeting (meeting_key) is reminded of once per kind, however often the meetings are
//   looked at, whichever calendars hold it and whether they were switched off in between.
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
    // The first moment after now at which a look could show a reminder of these meetings (a
    // threshold or a start not reminded of yet) or withdraw one whose time is over (now, when
    // that time has come already). None while there is none to wait for.
    std::optional<support::TimePoint> next_due(const std::vector<calendar_data::Event>& events,
                                               const ReminderSettings& settings) const;
    // A notification went away (the user closed it, or it was withdrawn).
    void closed(const std::string& key);
    // The keys of the notifications shown and not closed.
    std::vector<std::string> shown() const;

    // How long a meeting's reminders are remembered after its start.
    static constexpr double FORGET_AFTER = 86400;  // seconds

  private:
    struct Shown {
        std::vector<std::string> meetings;  // meeting keys
        support::TimePoint until;           // withdrawn from then on
    };
    support::TimePoint m_began;
    // (meeting key, kind) → the meeting's start.
    std::map<std::pair<std::string, ReminderKind>, support::TimePoint> m_sent;
    std::map<std::string, Shown> m_shown;
};

}  // namespace quorvel::reminders
