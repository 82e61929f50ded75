#pragma once
#include <functional>
#include <memory>

namespace quorvel::platform {

// A timer made by Application::schedule_timer. It fires on the main thread until invalidated
// (a one-shot timer invalidates itself after firing).
class Timer {
  public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool is_valid() const = 0;
    virtual double interval() const = 0;
};

// The application: the main thread's event loop and its queue.
class Application {
  public:
    virtual ~Application() = default;

    // Queues fn for the main thread. Callable from any thread, the main thread included;
    // queued functions run one at a time, in the order they were posted, never inside post.
    virtual void post(std::function<void()> fn) = 0;
    // Fires fn on the main thread every `seconds` (or once, without repeats). Main thread.
    virtual std::shared_ptr<Timer> schedule_timer(double seconds, bool repeats,
                                                  std::function<void()> fn) = 0;
    // Runs the event loop on the calling thread, which becomes the main thread, until terminate.
    virtual void run() = 0;
    // Ends the event loop; run() returns. The program ends after it.
    virtual void terminate() = 0;
    // Brings the application to the front so its popover takes the keyboard.
    virtual void activate() = 0;
    // No Dock-like presence: only the status item shows the application.
    virtual void set_accessory() {}
    virtual bool is_main_thread() const = 0;
};

}  // namespace quorvel::platform
