/*
 * Answers modal alerts from a queue and records them, along with the login item setting, without
 * touching the desktop.
 */
#include "platform/headless/headless.h"
#include "support/error.h"

namespace quorvel::platform::headless {

void RecordingSystem::set_login_item(bool enabled) {
    if (m_fail) throw support::Error("the login item could not be changed");
    m_login_item = enabled;
}

AlertResponse HeadlessBackend::run_modal(const Alert& alert) {
    m_alerts.push_back(alert);
    // With no answer queued, the first button is pressed and the accessory text returns unedited.
    if (m_answers.empty()) return {AlertResponse::FIRST_BUTTON, alert.accessory_text.value_or("")};
    AlertResponse r = m_answers.front();
    m_answers.pop_front();
    return r;
}

}  // namespace quorvel::platform::headless
