#pragma once
// The desktop's settings portal on the session bus, answering only the colour scheme
// (org.freedesktop.appearance color-scheme: 0 no preference, 1 dark, 2 light).
#include <cstdint>
#include <memory>

namespace quorvel::testing {

class FakePortal {
  public:
    // Owns org.freedesktop.portal.Desktop; returns once the name is owned. The test's own
    // main context answers the calls, so the test lets it run while it waits.
    explicit FakePortal(std::uint32_t scheme);
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    // Answers `scheme` from now on and tells the bus it changed.
    void change(std::uint32_t scheme);

    struct Impl;

  private:
    std::unique_ptr<Impl> m;
};

}  // namespace quorvel::testing
