#include "preferences/live_preferences.h"

#include "preferences/preferences_file.h"
#include "support/shared_file.h"

namespace quorvel::preferences {

LivePreferences::LivePreferences(std::function<void()> on_change)
    : m_watch({preferences_file()}, std::move(on_change)) {
    read();
}

void LivePreferences::read() {
    try {
        m_current = load();
        m_problem.reset();
    } catch (const support::UnreadableFile& e) {
        m_current = Preferences();
        m_problem = e.what();
    }
}

bool LivePreferences::refresh() {
    if (!m_watch.changed()) return false;
    Preferences before = m_current;
    std::optional<std::string> problem_before = m_problem;
    read();
    return !(before == m_current) || problem_before != m_problem;
}

void LivePreferences::edit(const std::function<void(Preferences&)>& change) {
    m_current = preferences::edit(change);
    m_problem.reset();
    // The next look sees this write as a change, reads the file again and finds nothing new,
    // unless another process wrote after it.
}

}  // namespace quorvel::preferences
