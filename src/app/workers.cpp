/*
 * Runs functions on threads and sends their results back to the main thread, catching what escapes
 * either. Each thread shares a done flag with its entry in m_threads; start() uses it to reap
 * ended threads and wait() to see whether any are left.
 */
#include "app/workers.h"

#include "app/error_log.h"

namespace quorvel::app {

Workers::Workers(platform::Application& application)
    : m_application(application), m_alive(std::make_shared<bool>(true)), m_alive_token(m_alive) {}

Workers::~Workers() {
    stop();
}

void Workers::stop() {
    m_stopping = true;
    // Expires the token that queued functions test, so those still waiting do nothing.
    m_alive.reset();
    std::vector<Worker> threads;
    {
        std::lock_guard lock(m_mutex);
        // Joining happens outside the lock, because an ending worker needs m_mutex to set its
        // flag. A second stop() finds the list empty.
        threads.swap(m_threads);
    }
    for (auto& w : threads)
        if (w.thread.joinable()) w.thread.join();
}

void Workers::wait() {
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] {
        for (auto& w : m_threads)
            if (!w.loop && !w.done->load()) return false;
        return true;
    });
}

void Workers::start(std::function<void()> body, bool loop) {
    std::lock_guard lock(m_mutex);
    // Reap the workers that have ended, so a long run keeps no dead threads.
    std::erase_if(m_threads, [](Worker& w) {
        if (!w.done->load()) return false;
        // The flag was set under m_mutex, held here, so this worker has already let go of the lock
        // and the join is brief.
        w.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_threads.push_back({std::thread([this, body = std::move(body), done] {
                             try {
                                 body();
                             } catch (...) {
                                 log_error(
                                     describe_failure(std::current_exception(), "a worker thread"));
                             }
                             // Under the lock, so that wait() cannot miss it between its look
                             // and its sleep.
                             std::lock_guard lock(m_mutex);
                             done->store(true);
                             m_ended.notify_all();
                         }),
                         done, loop});
}

void Workers::on_main(std::function<void()> fn) {
    std::weak_ptr<bool> alive = m_alive_token;
    // The token is captured instead of this, so the function can still be run after the Workers
    // object is gone.
    m_application.post([alive, fn = std::move(fn)] {
        if (alive.expired()) return;
        try {
            fn();
        } catch (...) {
            log_error(describe_failure(std::current_exception(), "a queued function"));
        }
    });
}

}  // namespace quorvel::app
