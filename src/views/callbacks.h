#pragma once
// What the views may ask of the application: one typed function for each thing a control
// does. A function left empty is a feature this run does not offer, and its control is inert
// (no click, no hover fill, a disabled button), never one that looks as if it worked.
#include <functional>
#include <optional>
#include <string>

#include "calendar_data/event.h"
#include "support/files.h"
#include "views/state.h"

namespace quorvel::views {

struct Callbacks {
    // Header and footer.
    std::function<void()> refresh;
    std::function<void()> toggle_settings;
    std::function<void()> quit;

    // The meetings.
    std::function<void(const std::string& event_id)> toggle_event;
    std::function<void(const std::optional<std::string>& url)> join;
    std::function<void(const std::optional<std::string>& url)> copy;
    std::function<void(const calendar_data::Event& event)> details;

    // Settings.
    std::function<void()> go_settings;
    std::function<void()> go_add;
    std::function<void(bool on)> toggle_login;
    std::function<void(const std::string& cal_id, bool on)> toggle_calendar;
    std::function<void(const std::string& cal_id)> remove_calendar;
    std::function<void(const std::string& cal_id)> rename_calendar;
    std::function<void()> check_updates;
    std::function<void()> help;
    // The preference rows, by the preference's key: a choice row opens or closes its menu; a
    // switch or a choice from the menu stores the value as the file holds it (picking a choice
    // closes its menu).
    std::function<void(const std::string& key)> toggle_choice_menu;
    std::function<void(const std::string& key, const support::ordered_json& value)> set_preference;

    // The add form. commit_add gets the name field's text as it stands (empty without one).
    std::function<void(const std::string& text)> draft_url;
    std::function<void(const std::string& text)> draft_name;
    std::function<void(const std::string& hex)> draft_color;
    std::function<void()> toggle_help;
    std::function<void(const std::string& name_field_text)> commit_add;
    std::function<void()> sign_in;
    // The CalDAV account fields: a field's text as typed ("server", "user" or "password"),
    // and connecting with them, which leads to the picker of the account's calendars.
    std::function<void(const std::string& key, const std::string& text)> draft_caldav;
    std::function<void()> connect_caldav;
    // Adds the desktop's calendar of this UID with its own name and colour.
    std::function<void(const std::string& source_uid)> add_desktop;

    // The calendar picker.
    std::function<void(const std::string& cal_id, bool on)> toggle_pick;
    std::function<void()> commit_pick;
};

}  // namespace quorvel::views
