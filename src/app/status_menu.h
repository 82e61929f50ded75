#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar_data/event.h"
#include "platform/status_item.h"

namespace quorvel::app {

// The meeting the menu's Join entry opens: the one in progress (the latest started) when it
// has a link, else the next one when it has a link; none otherwise.
std::optional<calendar_data::Event> join_target(const std::vector<calendar_data::Event>& events);

// "Join ‹title›", the title cut to fit a menu.
std::string join_entry_title(const calendar_data::Event& meeting);

// The status item's own menu (a right click): "Join ‹meeting›" for the meeting in progress,
// else the next one, when it has a link; then Open Quorvel, Refresh, Settings… and Quit.
// It is set on the item again only when the Join entry changes.
class StatusMenu {
  public:
    struct Commands {
        std::function<void(const std::optional<std::string>&)> join;
        std::function<void()> open, refresh, settings, quit;
    };

    StatusMenu(platform::StatusItem& item, Commands commands);
    // Follows the meetings (main thread).
    void update(const std::vector<calendar_data::Event>& events);

  private:
    platform::StatusItem& m_item;
    Commands m_commands;
    bool m_set = false;
    std::string m_join_title;
    std::optional<std::string> m_join_link;
};

}  // namespace quorvel::app
