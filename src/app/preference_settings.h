#pragma once
// The settings' preference rows (the reminders, the tray icon's countdown): what they show and
// what the status item does follow preferences.json, whoever changes it; a change from a row is
// stored there, or refused with an alert when the file cannot be read or written, which then
// stays as it is.
#include <functional>
#include <memory>

#include "app/main_call.h"
#include "app/popover_control.h"
#include "platform/application.h"
#include "platform/status_item.h"
#include "preferences/live_preferences.h"
#include "views/state.h"

namespace quorvel::app {

class PreferenceSettings {
  public:
    PreferenceSettings(views::State& state, platform::StatusItem& item,
                       platform::Application& application, PopoverControl& popover);
    ~PreferenceSettings();
    PreferenceSettings(const PreferenceSettings&) = delete;
    PreferenceSettings& operator=(const PreferenceSettings&) = delete;

    // Opens a row's menu of choices, closing any other; closes it when it is open.
    void toggle_choice_menu(views::ChoiceMenu menu);
    void set_remind_minutes(int minutes);
    void set_remind_at_start(bool on);
    void set_icon_countdown(platform::IconCountdown when);

    // Takes another process's change; the file's watch asks for it.
    void look();

  private:
    // Stores one change; false when refused.
    bool change(const std::function<void(preferences::Preferences&)>& edit);
    void show();

    views::State& m_state;
    platform::StatusItem& m_item;
    PopoverControl& m_popover;
    // Before the preferences, whose watch thread asks it.
    MainCall m_look;
    preferences::LivePreferences m_preferences;
};

}  // namespace quorvel::app
