#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform {

struct NotificationAction {
    std::string key;
    std::string label;
};

// A desktop notification: a summary line, a body (plain text), and the actions it offers.
struct Notification {
    std::string summary;
    std::string body;
    bool urgent = false;
    // Never expires: it stays until the user closes it or it is withdrawn (and, where the
    // service keeps notifications, stays there after an action too).
    bool stays = false;
    // The action with key Notifier::DEFAULT_ACTION is a click on the notification itself.
    std::vector<NotificationAction> actions;
};

// Shows, replaces and withdraws desktop notifications, and tells what the user did with
// them. Main thread; the callbacks come on the main queue.
class Notifier {
  public:
    using Id = std::uint64_t;
    static constexpr const char* DEFAULT_ACTION = "default";

    virtual ~Notifier() = default;

    // Shows a notification, in the place of `replaces` while that one is still shown, and
    // returns its id.
    virtual Id show(const Notification& notification,
                    std::optional<Id> replaces = std::nullopt) = 0;
    // Takes a notification away; one already gone is no matter.
    virtual void withdraw(Id id) = 0;

    // The user chose an action of a notification.
    void set_on_action(std::function<void(Id, const std::string&)> fn);
    // A notification went away: closed by the user, expired or withdrawn.
    void set_on_closed(std::function<void(Id)> fn);
    // The desktop cannot show notifications (no service): why. Told once.
    void set_on_unavailable(std::function<void(const std::string&)> fn);

  protected:
    // For implementations, on the main thread.
    void tell_action(Id id, const std::string& key) const;
    void tell_closed(Id id) const;
    void tell_unavailable(const std::string& why) const;

  private:
    mutable std::mutex m_mutex;
    std::function<void(Id, const std::string&)> m_on_action;
    std::function<void(Id)> m_on_closed;
    std::function<void(const std::string&)> m_on_unavailable;
};

}  // namespace quorvel::platform
