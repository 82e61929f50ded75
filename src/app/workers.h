#pragma once
// The threads the application's parts start, and the main queue their results go back on.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/application.h"

namespace quorvel::app {

class Workers {
  public:
    explicit Workers(platform::Application& application);
    // stop(), then joins every thread.
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Queues fn on the main thread. Once stop() was called it is dropped; a failure escaping
    // it goes to the error log.
    void on_main(std::function<void()> fn);
    // Runs body on a thread of its own; a failure escaping it goes to the error log. A loop
    // runs until the application stops, and wait() does not wait for it.
    void start(std::function<void()> body, bool loop = false);
    // Waits until every worker (not the loops) has ended; for tests and the command line.
    void wait();
    // Drops queued work from now on and joins every thread; the loops' waits must have been
    // ended first.
    void stop();
    bool stopping() const { return m_stopping; }
    // The application whose main queue and timers the results go back on.
    platform::Application& application() { return m_application; }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        bool loop = false;
    };

    platform::Application& m_application;
    // Queued work checks this token, so nothing runs once the application stopped.
    std::shared_ptr<bool> m_alive;
    // What workers copy into queued work: never written after construction, so a worker may
    // read it while stop() resets m_alive.
    const std::weak_ptr<bool> m_alive_token;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    // Signalled, under m_mutex, as each worker ends.
    std::condition_variable m_ended;
    std::vector<Worker> m_threads;
};

}  // namespace quorvel::app
