#pragma once
// The Google sign-in: the loopback sign-in on a worker (the browser opened on the main
// thread), then the picker of the account's calendars, whose commit adds the chosen ones.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/calendar_editor.h"
#include "app/popover_control.h"
#include "app/refresh_cycle.h"
#include "app/workers.h"
#include "google_auth/token_store.h"
#include "views/state.h"

namespace quorvel::app {

class SignInFlow {
  public:
    SignInFlow(views::State& state, Workers& workers, PopoverControl& popover,
               CalendarEditor& editor, RefreshCycle& refresh, std::chrono::seconds timeout);
    SignInFlow(const SignInFlow&) = delete;
    SignInFlow& operator=(const SignInFlow&) = delete;

    // Starts a sign-in unless one is running.
    void start();
    void toggle_pick(const std::string& cal_id, bool on);
    // Adds the chosen calendars and shows the settings.
    void commit_pick();

  private:
    // The completion step of a sign-in (main thread).
    void done(const std::string& account, std::vector<google_auth::AccountCalendar> calendars,
              std::optional<std::string> error);

    views::State& m_state;
    Workers& m_workers;
    PopoverControl& m_popover;
    CalendarEditor& m_editor;
    RefreshCycle& m_refresh;
    const std::chrono::seconds m_timeout;
};

}  // namespace quorvel::app
