/*
 * Keeps the login item setting in memory and answers modal alerts from a queue, without waiting
 * for anyone.
 */
#include "platform/headless/headless.h"
#include "support/error.h"

namespace quorvel::platform::headless {

void RecordingSystem::setLoginItem(bool enabled) {
    if (m_fail) throw support::Error("the login item could not be changed");
    m_login_item = enabled;
}

AlertResponse HeadlessBackend::runModal(const Alert& alert) {
    m_alerts.push_back(alert);
    // With no answer queued, the first button counts as pressed and the accessory text comes back
    // unchanged.
    if (m_answers.empty()) return {AlertResponse::FIRST_BUTTON, alert.accessoryText.value_or("")};
    AlertResponse r = m_answers.front();
    m_answers.pop_front();
    return r;
}

}  // namespace quorvel::platform::headless
