#pragma once
#include <functional>
#include <memory>

namespace quorvel::platform {

// Calls on_resume, on a thread of its own, each time the machine wakes from suspend, as logind
// announces on the system bus (PrepareForSleep with false). The monotonic clock stands still
// while the machine sleeps, so a wait would otherwise end late by the time slept. Without a
// system bus, or without logind on it, it never calls.
class ResumeWatch {
  public:
    explicit ResumeWatch(std::function<void()> on_resume);
    ~ResumeWatch();
    ResumeWatch(const ResumeWatch&) = delete;
    ResumeWatch& operator=(const ResumeWatch&) = delete;

    // Whether it is listening to a system bus.
    bool listening() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quorvel::platform
