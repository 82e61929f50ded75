/*
 * Keeps the callbacks for notification events and passes the events on to them. Setters and
 * tellers share one mutex. Each teller copies its callback under the lock and calls the copy after
 * releasing it, so a callback may itself call a setter without deadlocking on the non-recursive
 * mutex.
 */
#include "platform/notifier.h"

namespace quorvel::platform {

void Notifier::setOnAction(std::function<void(Id, const std::string&)> fn) {
    std::lock_guard lock(m_mutex);
    m_on_action = std::move(fn);
}

void Notifier::setOnClosed(std::function<void(Id)> fn) {
    std::lock_guard lock(m_mutex);
    m_on_closed = std::move(fn);
}

void Notifier::setOnUnavailable(std::function<void(const std::string&)> fn) {
    std::lock_guard lock(m_mutex);
    m_on_unavailable = std::move(fn);
}

void Notifier::tellAction(Id id, const std::string& key) const {
    std::function<void(Id, const std::string&)> fn;
    {
        std::lock_guard lock(m_mutex);
        fn = m_on_action;
    }
    // Calling an empty std::function throws, so an event nobody listens for is dropped here.
    if (fn) fn(id, key);
}

void Notifier::tellClosed(Id id) const {
    std::function<void(Id)> fn;
    {
        std::lock_guard lock(m_mutex);
        fn = m_on_closed;
    }
    if (fn) fn(id);
}

void Notifier::tellUnavailable(const std::string& why) const {
    std::function<void(const std::string&)> fn;
    {
        std::lock_guard lock(m_mutex);
        fn = m_on_unavailable;
    }
    if (fn) fn(why);
}

}  // namespace quorvel::platform
