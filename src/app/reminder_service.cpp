/*
 * Keeps reminders running for the life of a process. A pass of look() refreshes the preferences,
 * fetches the meetings through a hook, gives both to the notices and arms a one-shot timer that
 * runs the next pass. Changed preferences and outside requests ask for a pass through m_look. The
 * link hosts and addresses also go to calendar_data, which holds them outside this object.
 */
#include "app/reminder_service.h"

#include <algorithm>

#include "calendar_data/meeting_link.h"
#include "calendar_data/my_addresses.h"
#include "preferences/preference_table.h"

namespace quorvel::app {

// The notices take their callbacks from m_hooks, since the parameter has been moved from by then;
// m_hooks must stay declared before m_notices.
ReminderService::ReminderService(platform::Application& application, platform::Notifier& notifier,
                                 preferences::LivePreferences& preferences, Hooks hooks)
    : m_application(application),
      m_hooks(std::move(hooks)),
      m_look(application, [this] { look(); }),
      m_preferences(preferences),
      m_notices(notifier, m_hooks.open_link, m_hooks.show_meetings),
      m_subscription(preferences.subscribe([this] { preferences_changed(); })) {
    auto log = m_hooks.log;
    // The handler holds its own copy of the hook and not this, so it does not depend on the
    // service still existing when the notifier calls it.
    notifier.set_on_unavailable([log](const std::string& why) {
        if (log) log("Reminders are not shown: no desktop notification service (" + why + ")");
    });
    take_preferences();
    m_look.request();
}

ReminderService::~ReminderService() {
    if (m_timer) m_timer->invalidate();
}

void ReminderService::take_preferences() {
    // A problem that persists over many looks is logged once; one that clears and comes back is
    // logged again.
    if (m_preferences.problem() != m_reported_problem) {
        m_reported_problem = m_preferences.problem();
        if (m_reported_problem && m_hooks.log) m_hooks.log(*m_reported_problem);
    }
    m_link_hosts = m_preferences.current().get(preferences::EXTRA_LINK_HOSTS);
    calendar_data::set_extra_link_hosts(m_link_hosts);
    m_my_addresses = m_preferences.current().get(preferences::MY_ADDRESSES);
    calendar_data::set_my_addresses(m_my_addresses);
}

void ReminderService::preferences_changed() {
    // Copied first, because take_preferences overwrites both members.
    auto hosts_before = m_link_hosts;
    auto addresses_before = m_my_addresses;
    take_preferences();
    if ((m_link_hosts != hosts_before || m_my_addresses != addresses_before) &&
        m_hooks.links_changed)
        m_hooks.links_changed();
    m_look.request();
}

void ReminderService::look() {
    // The file as it is when a reminder falls due; a change found tells preferences_changed.
    m_preferences.refresh();
    const auto& p = m_preferences.current();
    const reminders::ReminderSettings settings{p.get(preferences::REMIND_MINUTES_BEFORE),
                                               p.get(preferences::REMIND_AT_START)};
    const std::vector<calendar_data::Event> events = m_hooks.events();
    m_notices.look(events, settings);
    // Set anew at every look: the old timer counted monotonic time from before a clock step.
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    if (auto due = m_notices.next_due(events, settings)) {
        // A reminder already past gives a delay of 0, not a negative one: due 2 seconds ago, -2
        // becomes 0.
        double secs = std::max(0.0, support::to_seconds(*due) - support::now_seconds());
        m_timer = m_application.schedule_timer(secs, false, [this] { look(); });
    }
}

}  // namespace quorvel::app
