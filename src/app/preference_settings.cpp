/*
 * Keeps the settings rows and the status item in step with the stored preferences. Changes travel
 * two ways: a row's setter goes through change(), which edits the store, and an outside change
 * arrives as a request on m_look, which runs look() on the main thread. Both end in show(), the
 * one place that copies stored values into the state and the status item.
 */
#include "app/preference_settings.h"

#include <cctype>

#include "app/services.h"
#include "support/error.h"

namespace quorvel::app {

namespace {

using preferences::IconCountdown;

platform::IconCountdown shown_as(IconCountdown when) {
    switch (when) {
        case IconCountdown::Always:
            return platform::IconCountdown::AlwaysShown;
        case IconCountdown::Never:
            return platform::IconCountdown::NeverShown;
        case IconCountdown::Automatic:
            break;
    }
    // Reached by Automatic and by a value outside the enum, so an unexpected one falls back to
    // Automatic.
    return platform::IconCountdown::Automatic;
}

IconCountdown stored_as(platform::IconCountdown when) {
    switch (when) {
        case platform::IconCountdown::AlwaysShown:
            return IconCountdown::Always;
        case platform::IconCountdown::NeverShown:
            return IconCountdown::Never;
        case platform::IconCountdown::Automatic:
            break;
    }
    return IconCountdown::Automatic;
}

}  // namespace

PreferenceSettings::PreferenceSettings(views::State& state, platform::StatusItem& item,
                                       platform::Application& application, PopoverControl& popover)
    : m_state(state),
      m_item(item),
      m_popover(popover),
      m_look(application, [this] { look(); }),
      m_preferences([this] { m_look.request(); }) {
    // Fills the state and the status item from the store at once, without waiting for a first
    // change.
    show();
}

PreferenceSettings::~PreferenceSettings() = default;

void PreferenceSettings::show() {
    const preferences::Preferences& p = m_preferences.current();
    m_state.remind_minutes_before = p.remind_minutes_before();
    m_state.remind_at_start = p.remind_at_start();
    m_state.icon_countdown = shown_as(p.icon_countdown());
    m_item.setIconCountdown(m_state.icon_countdown);
}

void PreferenceSettings::look() {
    // Without a change to take, neither the state nor the popover is touched.
    if (!m_preferences.refresh()) return;
    show();
    // The preference rows belong to the settings view; another view has nothing of them to redraw.
    if (m_state.view == views::PopoverView::Settings) m_popover.rerender();
}

// On success the redraw is left to the caller; on refusal it happens here. Only support::Error
// counts as a refusal, and any other exception passes on to the caller.
bool PreferenceSettings::change(const std::function<void(preferences::Preferences&)>& edit) {
    try {
        m_preferences.edit(edit);
        show();
        return true;
    } catch (const support::Error& e) {
        std::string message = e.what();
        // The check for an empty message guards the access to its first character; "cannot write"
        // becomes "Cannot write".
        if (!message.empty())
            message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
        alert("Couldn't change your settings", message);
        // A switch already moved shows what is stored again.
        show();
        m_popover.rerender();
        return false;
    }
}

void PreferenceSettings::toggle_choice_menu(views::ChoiceMenu menu) {
    if (m_state.open_choice_menu == menu)
        m_state.open_choice_menu.reset();
    else
        m_state.open_choice_menu = menu;
    m_popover.rerender();
}

void PreferenceSettings::set_remind_minutes(int minutes) {
    // Closed before the change, so the single redraw that follows, here on success or in change()
    // on refusal, shows the menu folded.
    m_state.open_choice_menu.reset();
    if (change([minutes](preferences::Preferences& p) { p.set_remind_minutes_before(minutes); }))
        m_popover.rerender();
}

void PreferenceSettings::set_remind_at_start(bool on) {
    // Success needs no redraw, because the switch has already moved; a refusal redraws it from the
    // stored value.
    change([on](preferences::Preferences& p) { p.set_remind_at_start(on); });
}

void PreferenceSettings::set_icon_countdown(platform::IconCountdown when) {
    m_state.open_choice_menu.reset();
    IconCountdown stored = stored_as(when);
    if (change([stored](preferences::Preferences& p) { p.set_icon_countdown(stored); }))
        m_popover.rerender();
}

}  // namespace quorvel::app
