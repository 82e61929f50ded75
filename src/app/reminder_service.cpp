#include "app/reminder_service.h"

#include "calendar_data/meeting_link.h"

namespace quorvel::app {

ReminderService::ReminderService(platform::Application& application, platform::Notifier& notifier,
                                 Hooks hooks)
    : m_hooks(std::move(hooks)), m_notices(notifier, m_hooks.open_link, m_hooks.show_meetings) {
    auto log = m_hooks.log;
    notifier.setOnUnavailable([log](const std::string& why) {
        if (log) log("Reminders are not shown: no desktop notification service (" + why + ")");
    });
    take_preferences();
    m_timer = application.scheduleTimer(LOOK_SECS, true, [this] { look(); });
}

ReminderService::~ReminderService() {
    if (m_timer) m_timer->invalidate();
}

void ReminderService::take_preferences() {
    if (m_preferences.problem() != m_reported_problem) {
        m_reported_problem = m_preferences.problem();
        if (m_reported_problem && m_hooks.log) m_hooks.log(*m_reported_problem);
    }
    m_link_hosts = m_preferences.current().extra_link_hosts();
    calendar_data::set_extra_link_hosts(m_link_hosts);
}

void ReminderService::look() {
    if (m_preferences.refresh()) {
        auto hosts_before = m_link_hosts;
        take_preferences();
        if (m_link_hosts != hosts_before && m_hooks.links_changed) m_hooks.links_changed();
    }
    const auto& p = m_preferences.current();
    m_notices.look(m_hooks.events(), {p.remind_minutes_before(), p.remind_at_start()});
}

}  // namespace quorvel::app
