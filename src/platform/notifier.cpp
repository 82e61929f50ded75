/*
 * Stores one callback for each kind of event and passes events on to it. Setters and tellers share
 * one mutex, held only while a callback is stored or copied.
 */
#include "platform/notifier.h"

namespace quorvel::platform {

void Notifier::set_on_action(std::function<void(Id, const std::string&)> fn) {
    std::lock_guard lock(m_mutex);
    m_on_action = std::move(fn);
}

void Notifier::set_on_closed(std::function<void(Id)> fn) {
    std::lock_guard lock(m_mutex);
    m_on_closed = std::move(fn);
}

void Notifier::set_on_unavailable(std::function<void(const std::string&)> fn) {
    std::lock_guard lock(m_mutex);
    m_on_unavailable = std::move(fn);
}

void Notifier::tell_action(Id id, const std::string& key) const {
    std::function<void(Id, const std::string&)> fn;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock and called after its release: the mutex is not recursive, so a
        // callback that sets a new callback would otherwise deadlock.
        fn = m_on_action;
    }
    if (fn) fn(id, key);
}

void Notifier::tell_closed(Id id) const {
    std::function<void(Id)> fn;
    {
        std::lock_guard lock(m_mutex);
        fn = m_on_closed;
    }
    // With no callback set, the event is dropped, not kept for a later one.
    if (fn) fn(id);
}

void Notifier::tell_unavailable(const std::string& why) const {
    std::function<void(const std::string&)> fn;
    {
        std::lock_guard lock(m_mutex);
        fn = m_on_unavailable;
    }
    if (fn) fn(why);
}

}  // namespace quorvel::platform
