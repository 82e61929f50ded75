#pragma once
#include <functional>
#include <optional>
#include <string>

#include "preferences/preferences.h"
#include "support/file_watch.h"

namespace quorvel::preferences {

// The preferences a long-running process (the app, `quorvel bar`) works with: read at start,
// and read again when the file changes, whoever changed it. While the file cannot be read the
// defaults apply and problem() says why; the file is left as it is.
class LivePreferences {
  public:
    // on_change, when given, is called on a thread of the watch whenever the file may have
    // changed: the time for a refresh() on the owner's thread.
    explicit LivePreferences(std::function<void()> on_change = {});

    const Preferences& current() const { return m_current; }
    // Why the file could not be read at the last look ("can't read the preferences …").
    const std::optional<std::string>& problem() const { return m_problem; }

    // Looks at the file and reads it again when it changed since the last look. True when
    // what it holds, or the problem, changed.
    bool refresh();
    // Changes the file (see edit()) and takes the result. Raises as edit() does; the current
    // preferences then stay as they were.
    void edit(const std::function<void(Preferences&)>& change);

  private:
    void read();

    support::FileWatch m_watch;
    Preferences m_current;
    std::optional<std::string> m_problem;
};

}  // namespace quorvel::preferences
