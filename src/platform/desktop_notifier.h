#pragma once
#include <memory>

#include "platform/application.h"
#include "platform/notifier.h"

namespace quorvel::platform {

// Notifications through the freedesktop notification service (org.freedesktop.Notifications)
// on the session bus, over a connection and a thread of its own, so that neither a slow
// service nor the lack of a GLib main loop (the headless backend) holds up the main thread.
// Without a session bus or a service on it nothing is shown, and set_on_unavailable's callback
// hears why, once.
class DesktopNotifier : public Notifier {
  public:
    // Callbacks are posted to `application`'s main queue.
    explicit DesktopNotifier(Application& application);
    ~DesktopNotifier() override;
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    Id show(const Notification& notification, std::optional<Id> replaces = std::nullopt) override;
    void withdraw(Id id) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quorvel::platform
