#include "app/preference_settings.h"

#include <cctype>

#include "app/services.h"
#include "support/error.h"
#include "views/settings_preferences.h"

namespace quorvel::app {

PreferenceSettings::PreferenceSettings(views::State& state, platform::StatusItem& item,
                                       PopoverControl& popover,
                                       preferences::LivePreferences& preferences)
    : m_state(state),
      m_item(item),
      m_popover(popover),
      m_preferences(preferences),
      m_subscription(preferences.subscribe([this] { taken(); })) {
    show();
}

void PreferenceSettings::show() {
    m_state.preferences = m_preferences.current();
    // A text typed into a list row stands while it reads as what is stored.
    std::erase_if(m_state.typed_lists, [this](const auto& typed) {
        const preferences::TextList* list = views::list_row(typed.first);
        return !list ||
               preferences::texts_typed(*list, typed.second) != m_state.preferences.get(*list);
    });
    m_item.set_icon_countdown(m_state.preferences.get(views::ICON_COUNTDOWN));
}

void PreferenceSettings::taken() {
    show();
    if (!m_changing && m_state.view == views::PopoverView::Settings) m_popover.rerender();
}

bool PreferenceSettings::change(const std::function<void(preferences::Preferences&)>& edit) {
    try {
        m_changing = true;
        m_preferences.edit(edit);
        m_changing = false;
        show();
        return true;
    } catch (const support::Error& e) {
        m_changing = false;
        std::string message = e.what();
        if (!message.empty())
            message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
        alert("Couldn't change your settings", message);
        // A switch already moved shows what is stored again.
        show();
        m_popover.rerender();
        return false;
    }
}

void PreferenceSettings::toggle_choice_menu(const std::string& key) {
    if (m_state.open_choice_menu == key)
        m_state.open_choice_menu.reset();
    else
        m_state.open_choice_menu = key;
    m_popover.rerender();
}

void PreferenceSettings::set_preference(const std::string& key,
                                        const support::ordered_json& value) {
    // A switch leaves an open menu as it is, and has moved already: no render for it. A
    // choice picked from its menu, or stepped to by the arrow keys, shows its new value.
    bool picked = m_state.open_choice_menu == key;
    if (picked) m_state.open_choice_menu.reset();
    // A list row hands over its field's text: the list is what it reads as.
    if (const preferences::TextList* list = views::list_row(key); list && value.is_string()) {
        const std::string typed = value.get<std::string>();
        m_state.typed_lists[key] = typed;
        change([&](preferences::Preferences& p) {
            p.set(*list, preferences::texts_typed(*list, typed));
        });
        return;
    }
    if (change([&](preferences::Preferences& p) { p.set(key, value); }) &&
        (picked || !value.is_boolean()))
        m_popover.rerender();
}

}  // namespace quorvel::app
