#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.h"

namespace quorvel::platform::headless {

// Shows nothing and remembers everything: what was shown (and in whose place), what was
// withdrawn; a test plays the user's part with choose() and dismiss().
class RecordingNotifier : public Notifier {
  public:
    struct Shown {
        Id id;
        Notification notification;
        std::optional<Id> replaces;
    };

    Id show(const Notification& notification, std::optional<Id> replaces = std::nullopt) override;
    void withdraw(Id id) override;

    const std::vector<Shown>& shown() const { return m_shown; }
    const std::vector<Id>& withdrawn() const { return m_withdrawn; }
    // The notifications on screen now, in the order they came.
    std::vector<Shown> on_screen() const;

    // The user picks an action of a notification, or closes it (on the main thread).
    void choose(Id id, const std::string& action_key);
    void dismiss(Id id);

  private:
    std::vector<Shown> m_shown;
    std::vector<Id> m_withdrawn;
    std::vector<Id> m_on_screen;
    Id m_next = 1;
};

}  // namespace quorvel::platform::headless
