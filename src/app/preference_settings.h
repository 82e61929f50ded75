#pragma once
// The settings' preference rows (views/settings_preferences.h): what they show and what the
// status item does follow preferences.json, whoever changes it; a change from a row is stored
// there, or refused with an alert when the file cannot be read or written, which then stays as
// it is.
#include <functional>
#include <string>

#include "app/popover_control.h"
#include "platform/status_item.h"
#include "preferences/live_preferences.h"
#include "views/state.h"

namespace quorvel::app {

class PreferenceSettings {
  public:
    // `preferences` is the process's one, which must outlive this.
    PreferenceSettings(views::State& state, platform::StatusItem& item, PopoverControl& popover,
                       preferences::LivePreferences& preferences);
    PreferenceSettings(const PreferenceSettings&) = delete;
    PreferenceSettings& operator=(const PreferenceSettings&) = delete;

    // Opens a row's menu of choices (by the preference's key), closing any other; closes it
    // when it is open.
    void toggle_choice_menu(const std::string& key);
    // Stores a row's value, as the file holds it; a choice picked from the open menu closes it.
    void set_preference(const std::string& key, const support::ordered_json& value);

  private:
    // Stores one change; false when refused.
    bool change(const std::function<void(preferences::Preferences&)>& edit);
    // Takes another process's change.
    void taken();
    void show();

    views::State& m_state;
    platform::StatusItem& m_item;
    PopoverControl& m_popover;
    preferences::LivePreferences& m_preferences;
    // While a row's own change is stored: its caller renders what it needs.
    bool m_changing = false;
    preferences::LivePreferences::Subscription m_subscription;
};

}  // namespace quorvel::app
