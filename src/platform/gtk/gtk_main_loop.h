#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/application.h"

struct _GtkDialog;

namespace quorvel::platform::gtk {

// The application over GTK's main loop: posts become idle callbacks on the main context,
// timers GLib timeouts.
class GtkMainLoop : public Application {
  public:
    GtkMainLoop();
    ~GtkMainLoop() override;

    void post(std::function<void()> fn) override;
    std::shared_ptr<Timer> schedule_timer(double seconds, bool repeats,
                                          std::function<void()> fn) override;
    void run() override;
    void terminate() override;
    void activate() override;
    bool is_main_thread() const override { return std::this_thread::get_id() == m_main; }

    bool terminated() const { return m_terminated; }
    // Alerts running their own loops, innermost last. Ending the app closes them, so that
    // the quit is not held up until someone answers them.
    void push_modal(_GtkDialog* dialog) { m_modals.push_back(dialog); }
    void pop_modal() { m_modals.pop_back(); }

  private:
    static int drain(void* self);
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    bool m_drain_scheduled = false;
    std::atomic<bool> m_terminated{false};
    std::thread::id m_main;
    std::vector<_GtkDialog*> m_modals;  // main thread only
};

}  // namespace quorvel::platform::gtk
