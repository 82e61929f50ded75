#pragma once
#include <atomic>
#include <functional>
#include <memory>

#include "platform/application.h"

namespace quorvel::app {

// A function that any thread may ask the main thread to run: asks made while one is pending
// join it, and nothing runs once the owner is gone (destroyed on the main thread).
class MainCall {
  public:
    MainCall(platform::Application& application, std::function<void()> fn);
    ~MainCall();
    MainCall(const MainCall&) = delete;
    MainCall& operator=(const MainCall&) = delete;

    // Any thread.
    void request();

  private:
    struct Shared {
        std::function<void()> fn;
        std::atomic<bool> pending{false};
        bool alive = true;  // main thread only
    };
    platform::Application& m_application;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace quorvel::app
