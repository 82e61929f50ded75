/*
 * Keeps a growing log of what was shown beside the ids still on screen, so the current
 * notifications are the log filtered by those ids.
 */
#include "platform/headless/recording_notifier.h"

#include <algorithm>

namespace quorvel::platform::headless {

Notifier::Id RecordingNotifier::show(const Notification& notification, std::optional<Id> replaces) {
    Id id = m_next++;
    // The replacement gets a fresh id at the end of the order; replacing an id already gone erases
    // nothing.
    if (replaces) std::erase(m_on_screen, *replaces);
    m_shown.push_back({id, notification, replaces});
    m_on_screen.push_back(id);
    return id;
}

void RecordingNotifier::withdraw(Id id) {
    m_withdrawn.push_back(id);
    std::erase(m_on_screen, id);
}

std::vector<RecordingNotifier::Shown> RecordingNotifier::on_screen() const {
    std::vector<Shown> out;
    for (const auto& s : m_shown)
        if (std::find(m_on_screen.begin(), m_on_screen.end(), s.id) != m_on_screen.end())
            out.push_back(s);
    return out;
}

void RecordingNotifier::choose(Id id, const std::string& action_key) {
    tell_action(id, action_key);
}

void RecordingNotifier::dismiss(Id id) {
    // Erased before the callback runs, so a callback asking on_screen() no longer finds it.
    std::erase(m_on_screen, id);
    tell_closed(id);
}

}  // namespace quorvel::platform::headless
