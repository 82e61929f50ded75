#pragma once
// A small desktop notification service (org.freedesktop.Notifications) on the session bus:
// it records what it is asked and plays the user's part by invoking actions.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::testing {

class NotificationService {
  public:
    struct Notify {
        std::string app_name;
        std::uint32_t replaces_id = 0;
        std::string summary, body;
        std::vector<std::string> actions;  // key, label, key, label …
        int urgency = -1;                  // the hint, -1 when not given
        int resident = -1;                 // the hint: 1 true, 0 false, -1 not given
        int expire_timeout = -1;           // milliseconds; 0 never, -1 the service's own
        std::uint32_t id = 0;              // the id answered
    };

    // Owns org.freedesktop.Notifications on $DBUS_SESSION_BUS_ADDRESS (the test's main context),
    // answering GetCapabilities with these.
    explicit NotificationService(std::vector<std::string> capabilities = {"actions", "body"});
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // Lets the bus deliver calls (the test's main context).
    void pump();
    bool owns_name() const;
    const std::vector<Notify>& notified() const;
    const std::vector<std::uint32_t>& closed() const;  // CloseNotification calls
    // The user picks an action of a notification: ActionInvoked, as a service sends it.
    void invoke(std::uint32_t id, const std::string& action_key);

    struct Impl;

  private:
    std::unique_ptr<Impl> m;
};

}  // namespace quorvel::testing
