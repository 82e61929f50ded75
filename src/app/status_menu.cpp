/*
 * Builds the status item's menu around the meeting that can be joined now. update may be called at
 * every change of the meetings, as it returns early while the Join entry's title and link stay the
 * same. The entries call back through this, so the object has to live as long as the item can use
 * its menu.
 */
#include "app/status_menu.h"

#include "app/status_face.h"

namespace quorvel::app {

StatusMenu::StatusMenu(platform::StatusItem& item, Commands commands)
    : m_item(item), m_commands(std::move(commands)) {}

void StatusMenu::update(const std::vector<calendar_data::Event>& events) {
    std::optional<calendar_data::Event> target = join_target(events);
    std::string join_title = target ? join_entry_title(*target) : "";
    std::optional<std::string> link = target ? target->join_url : std::nullopt;
    // Without m_set a first call with no meeting to join would match the empty initial fields, and
    // the item would get no menu.
    if (m_set && join_title == m_join_title && link == m_join_link) return;
    m_set = true;
    m_join_title = join_title;
    m_join_link = link;
    std::vector<platform::StatusMenuItem> entries;
    // The link is captured by value, since target ends with this call.
    if (target) entries.push_back({join_title, [this, link] { m_commands.join(link); }});
    entries.push_back({"Open Quorvel", [this] { m_commands.open(); }});
    entries.push_back({"Refresh", [this] { m_commands.refresh(); }});
    entries.push_back({"Settings\u2026", [this] { m_commands.settings(); }});
    entries.push_back({"", nullptr});
    entries.push_back({"Quit", [this] { m_commands.quit(); }});
    m_item.setMenu(std::move(entries));
}

}  // namespace quorvel::app
