#pragma once
// What a meeting's row and cards offer: expanding the row, joining, copying the link, and the
// details alert.
#include <optional>
#include <string>
#include <vector>

#include "app/popover_control.h"
#include "calendar_data/event.h"
#include "views/state.h"

namespace quorvel::app {

class MeetingActions {
  public:
    MeetingActions(views::State& state, PopoverControl& popover);

    // Expands the row, or folds it when it is the expanded one.
    void toggle_event(const std::string& event_id);
    // Opens the link (http and https only) and closes the popover.
    void join(const std::optional<std::string>& url);
    void copy(const std::optional<std::string>& url);
    // Closes the popover and shows the details in an alert.
    void details(const calendar_data::Event& event);

    // The lines of a meeting's details alert.
    static std::vector<std::string> details_lines(const calendar_data::Event& event);

  private:
    views::State& m_state;
    PopoverControl& m_popover;
};

}  // namespace quorvel::app
