/*
 * Turns each step of m_schedule into desktop notifications and reports back which of them were
 * closed. look() withdraws what is over, then shows what is new, while the notifier's callbacks
 * bring clicks to chosen() and closings to gone(). m_ids (key to id) and m_shown (id to key and
 * links) mirror each other and must change together; an id missing from m_shown is ignored.
 */
#include "app/reminder_notices.h"

namespace quorvel::app {

namespace {
// "join" for a notification of one meeting; "join-1", "join-2" … for one naming several.
std::string join_key(size_t index, size_t count) {
    return count == 1 ? "join" : "join-" + std::to_string(index + 1);
}
}  // namespace

ReminderNotices::ReminderNotices(platform::Notifier& notifier,
                                 std::function<void(const std::string&)> open_link,
                                 std::function<void()> show_meetings)
    : m_notifier(notifier),
      m_open_link(std::move(open_link)),
      m_show_meetings(std::move(show_meetings)) {
    m_notifier.set_on_action(
        [this](platform::Notifier::Id id, const std::string& action) { chosen(id, action); });
    m_notifier.set_on_closed([this](platform::Notifier::Id id) { gone(id); });
}

ReminderNotices::~ReminderNotices() {
    // The notifier is only borrowed and both callbacks capture this, so they are taken back here.
    m_notifier.set_on_action({});
    m_notifier.set_on_closed({});
}

void ReminderNotices::look(const std::vector<calendar_data::Event>& events,
                           const reminders::ReminderSettings& settings) {
    reminders::ReminderStep step = m_schedule.look(events, settings);
    for (const auto& key : step.withdraw) {
        auto it = m_ids.find(key);
        if (it == m_ids.end()) continue;
        m_notifier.withdraw(it->second);
        // Once forgotten here, a later closing report for this id finds nothing in gone(), so the
        // schedule is not told.
        m_shown.erase(it->second);
        m_ids.erase(it);
    }
    for (const auto& r : step.show) {
        // A reminder is withdrawn when its time is over; a service's own time-out would take
        // its Join away before that.
        platform::Notification n{r.summary, r.body, r.urgent, true, {}};
        if (m_show_meetings)
            n.actions.push_back({platform::Notifier::DEFAULT_ACTION, "Show meetings"});
        for (size_t i = 0; i < r.joins.size(); ++i)
            n.actions.push_back({join_key(i, r.joins.size()), r.joins[i].label});
        std::optional<platform::Notifier::Id> replaces;
        if (r.replaces) {
            if (auto it = m_ids.find(*r.replaces); it != m_ids.end()) {
                replaces = it->second;
                // Dropped before show(), in case the notifier returns the same id for the
                // replacement: erasing afterwards would lose the new entry.
                m_shown.erase(it->second);
                m_ids.erase(it);
            }
        }
        platform::Notifier::Id id = m_notifier.show(n, replaces);
        m_ids[r.key] = id;
        m_shown[id] = {r.key, r.joins};
    }
}

void ReminderNotices::chosen(platform::Notifier::Id id, const std::string& action) {
    auto it = m_shown.find(id);
    if (it == m_shown.end()) return;
    if (action == platform::Notifier::DEFAULT_ACTION) {
        if (m_show_meetings) m_show_meetings();
        return;
    }
    // A copy, because gone() erases the entry; its size also rebuilds the keys look() made, so
    // with three links "join-2" opens joins[1].
    const auto joins = it->second.joins;
    for (size_t i = 0; i < joins.size(); ++i) {
        if (action != join_key(i, joins.size())) continue;
        m_open_link(joins[i].url);
        m_notifier.withdraw(id);
        gone(id);
        return;
    }
}

void ReminderNotices::gone(platform::Notifier::Id id) {
    auto it = m_shown.find(id);
    if (it == m_shown.end()) return;
    m_schedule.closed(it->second.key);
    m_ids.erase(it->second.key);
    // Last, because the key used above lives in this entry.
    m_shown.erase(it);
}

}  // namespace quorvel::app
