#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/application.h"

namespace quorvel::platform::gtk {

// The application over GTK's main loop: posts become idle callbacks on the main context,
// timers GLib timeouts.
class GtkMainLoop : public Application {
  public:
    GtkMainLoop();
    ~GtkMainLoop() override;

    void post(std::function<void()> fn) override;
    std::shared_ptr<Timer> scheduleTimer(double seconds, bool repeats,
                                         std::function<void()> fn) override;
    void run() override;
    void terminate() override;
    void activate() override;
    bool isMainThread() const override { return std::this_thread::get_id() == m_main; }

  private:
    static int drain(void* self);
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    bool m_drain_scheduled = false;
    std::atomic<bool> m_terminated{false};
    std::thread::id m_main;
};

}  // namespace quorvel::platform::gtk
