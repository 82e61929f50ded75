#pragma once
// The settings' edits: the calendar list (enable, rename, remove), the add form's draft and
// its commit, and the login item. Every edit of the list goes through edit(), which refuses
// with an alert what cannot be read or written and keeps what the state had.
#include <functional>
#include <string>

#include "app/popover_control.h"
#include "app/refresh_cycle.h"
#include "app/workers.h"
#include "calendars/calendars.h"
#include "platform/application.h"
#include "views/state.h"

namespace quorvel::app {

class CalendarEditor {
  public:
    CalendarEditor(views::State& state, Workers& workers, PopoverControl& popover,
                   RefreshCycle& refresh, platform::Application& application);
    ~CalendarEditor();
    CalendarEditor(const CalendarEditor&) = delete;
    CalendarEditor& operator=(const CalendarEditor&) = delete;

    // Runs one edit of the calendar list and stores the list it returns; false when refused.
    bool edit(const std::function<calendars::CalendarList()>& edit);

    // The settings, with an empty draft; the add form, empty.
    void go_settings();
    void go_add();

    void toggle_calendar(const std::string& cal_id, bool enabled);
    // Signs the account out as well when this was its last calendar.
    void remove_calendar(const std::string& cal_id);
    // Asks for the new name in a prompt.
    void rename_calendar(const std::string& cal_id);
    void toggle_login(bool enabled);

    void draft_url(const std::string& value);
    void draft_name(const std::string& value);
    void draft_color(const std::string& hex_value);
    void toggle_help();
    // Adds the drafted address: the draft's name, else the name field's text, else the
    // address's suggestion.
    void commit_add(const std::string& name_field_text);
    // Asks the desktop for its calendars, for the add view, on a worker.
    void look_for_desktop_calendars();
    // Adds the desktop's calendar of this UID, as the add view listed it.
    void add_desktop(const std::string& source_uid);

  private:
    // Starts the one look at a drafted address that only its answer can tell as a feed, once
    // the address has stood still for CHECK_AFTER (typing it gives one look, not one a key).
    void check_draft();
    static constexpr double CHECK_AFTER = 0.6;  // seconds
    void read_draft(const std::string& address);

    views::State& m_state;
    Workers& m_workers;
    PopoverControl& m_popover;
    RefreshCycle& m_refresh;
    platform::Application& m_application;
    std::shared_ptr<platform::Timer> m_check_timer;
};

}  // namespace quorvel::app
