/*
 * Keeps the preferences in memory in step with the file and calls the subscribers after a change
 * that comes either way: refresh() reads the file again when the watch reports one, edit() writes
 * the file and takes the result. Both call them only when the values or the problem differ, so a
 * rewrite with equal content passes in silence. A subscription has just a weak link to the
 * listener table, so it may outlive the object that gave it.
 */
#include "preferences/live_preferences.h"

#include <vector>

#include "preferences/preferences_file.h"
#include "support/shared_file.h"

namespace quorvel::preferences {

struct LivePreferences::Subscription::Listeners {
    std::map<int, std::function<void()>> by_id;
    int next_id = 1;
};

LivePreferences::Subscription::~Subscription() {
    if (auto listeners = m_listeners.lock()) listeners->by_id.erase(m_id);
}

LivePreferences::Subscription::Subscription(Subscription&& other) noexcept
    : m_listeners(std::move(other.m_listeners)), m_id(other.m_id) {
    // m_id stays behind in the source, so the emptied link is what keeps the source's destructor
    // from erasing the entry that now belongs here.
    other.m_listeners.reset();
}

LivePreferences::Subscription& LivePreferences::Subscription::operator=(
    Subscription&& other) noexcept {
    if (this != &other) {
        // The old entry goes first: once the link is overwritten, nothing could remove its
        // function.
        if (auto listeners = m_listeners.lock()) listeners->by_id.erase(m_id);
        m_listeners = std::move(other.m_listeners);
        m_id = other.m_id;
        other.m_listeners.reset();
    }
    return *this;
}

LivePreferences::LivePreferences(std::function<void()> on_change)
    : m_watch({preferences_file()}, std::move(on_change)),
      m_listeners(std::make_shared<Subscription::Listeners>()) {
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

void LivePreferences::tell() {
    // A subscriber may end its own or another's subscription while it is told.
    std::vector<int> ids;
    // The lookup below skips an id erased meanwhile, and a function subscribed during this round
    // waits for the next.
    for (const auto& [id, fn] : m_listeners->by_id) ids.push_back(id);
    for (int id : ids) {
        auto it = m_listeners->by_id.find(id);
        if (it == m_listeners->by_id.end()) continue;
        // A copy, because the function may erase its own entry and would otherwise be destroyed
        // while it runs.
        auto fn = it->second;
        fn();
    }
}

bool LivePreferences::refresh() {
    if (!m_watch.changed()) return false;
    Preferences before = m_current;
    std::optional<std::string> problem_before = m_problem;
    read();
    if (before == m_current && problem_before == m_problem) return false;
    tell();
    return true;
}

void LivePreferences::edit(const std::function<void(Preferences&)>& change) {
    Preferences before = m_current;
    bool had_problem = m_problem.has_value();
    m_current = preferences::edit(change);
    // Reached only when the edit could read the file, so an earlier problem no longer holds.
    m_problem.reset();
    // The next look sees this write as a change, reads the file again and finds nothing new,
    // unless another process wrote after it.
    if (!(before == m_current) || had_problem) tell();
}

LivePreferences::Subscription LivePreferences::subscribe(std::function<void()> fn) {
    int id = m_listeners->next_id++;
    m_listeners->by_id.emplace(id, std::move(fn));
    return Subscription(m_listeners, id);
}

}  // namespace quorvel::preferences
