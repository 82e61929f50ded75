#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "preferences/preferences.h"
#include "support/file_watch.h"

namespace quorvel::preferences {

// The preferences a long-running process (the app, `quorvel bar`) works with: read at start,
// and read again when the file changes, whoever changed it. While the file cannot be read the
// defaults apply and problem() says why; the file is left as it is. One per process: the parts
// that follow the preferences subscribe to it.
class LivePreferences {
  public:
    // While it lives, its function is called whenever the preferences changed.
    class Subscription {
      public:
        Subscription() = default;
        ~Subscription();
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;

      private:
        friend class LivePreferences;
        struct Listeners;
        Subscription(std::weak_ptr<Listeners> listeners, int id)
            : m_listeners(std::move(listeners)), m_id(id) {}
        std::weak_ptr<Listeners> m_listeners;
        int m_id = 0;
    };

    // on_change, when given, is called on a thread of the watch whenever the file may have
    // changed: the time for a refresh() on the owner's thread.
    explicit LivePreferences(std::function<void()> on_change = {});

    const Preferences& current() const { return m_current; }
    // Why the file could not be read at the last look ("can't read the preferences …").
    const std::optional<std::string>& problem() const { return m_problem; }

    // Looks at the file and reads it again when it changed since the last look. True when
    // what it holds, or the problem, changed; the subscribers have then been told.
    bool refresh();
    // Changes the file (see edit()) and takes the result, telling the subscribers when it
    // changed anything. Raises as edit() does; the current preferences then stay as they were.
    void edit(const std::function<void(Preferences&)>& change);

    // fn is called on the owner's thread, after refresh() or edit() changed what current() or
    // problem() hold, until the subscription ends.
    [[nodiscard]] Subscription subscribe(std::function<void()> fn);

  private:
    void read();
    void tell();

    support::FileWatch m_watch;
    Preferences m_current;
    std::optional<std::string> m_problem;
    std::shared_ptr<Subscription::Listeners> m_listeners;
};

}  // namespace quorvel::preferences
