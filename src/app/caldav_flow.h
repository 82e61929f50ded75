#pragma once
// Adding a CalDAV account from the add view: its discovery on a worker, the password into the
// keyring, then the picker of its calendars, whose commit adds the chosen ones.
#include <string>

#include "app/calendar_editor.h"
#include "app/popover_control.h"
#include "app/refresh_cycle.h"
#include "app/workers.h"
#include "views/state.h"

namespace quorvel::app {

class CaldavFlow {
  public:
    CaldavFlow(views::State& state, Workers& workers, PopoverControl& popover,
               CalendarEditor& editor, RefreshCycle& refresh);
    CaldavFlow(const CaldavFlow&) = delete;
    CaldavFlow& operator=(const CaldavFlow&) = delete;

    // Keeps a field's text as typed, without a render.
    void draft(const std::string& key, const std::string& text);
    // Connects with the drafted fields unless a connection is under way.
    void connect();
    // Adds the ticked calendars with the server's names and colours and shows the settings.
    void commit_pick();

  private:
    views::State& m_state;
    Workers& m_workers;
    PopoverControl& m_popover;
    CalendarEditor& m_editor;
    RefreshCycle& m_refresh;
};

}  // namespace quorvel::app
