/*
 * Picks the meeting to offer for joining and builds the status item's menu around it. An update
 * works out the Join entry's title and link, compares them with those last set, and hands the item
 * a new menu when either differs. The entries call back through this object and its commands, so
 * it must outlive the menu it has set.
 */
#include "app/status_menu.h"

#include "calendar_data/time_texts.h"
#include "support/clock.h"
#include "support/text.h"

namespace quorvel::app {

namespace {
constexpr std::size_t MENU_TITLE_CHARS = 40;
}  // namespace

std::optional<calendar_data::Event> join_target(const std::vector<calendar_data::Event>& events) {
    auto now = support::now();
    const calendar_data::Event* running = nullptr;
    const calendar_data::Event* next = nullptr;
    for (const auto& e : events) {
        // The end is exclusive: a meeting from 10:00 to 10:30 is running at 10:00 and over at
        // 10:30, so back-to-back meetings do not overlap.
        if (e.start.utc <= now && now < e.end.utc) {
            if (!running || e.start.utc > running->start.utc) running = &e;
        } else if (e.start.utc > now && (!next || e.start.utc < next->start.utc)) {
            next = &e;
        }
    }
    // A running meeting without a link does not block the next one from being offered.
    if (running && running->join_url) return *running;
    if (next && next->join_url) return *next;
    return std::nullopt;
}

std::string join_entry_title(const calendar_data::Event& meeting) {
    std::string title = calendar_data::shown_title(meeting);
    // The ellipsis counts towards the limit: 41 characters become 39 and the ellipsis, 40 in all.
    if (support::utf8_length(title) > MENU_TITLE_CHARS)
        title = support::utf8_take(title, MENU_TITLE_CHARS - 1) + "\u2026";
    return "Join " + title;
}

StatusMenu::StatusMenu(platform::StatusItem& item, Commands commands)
    : m_item(item), m_commands(std::move(commands)) {}

void StatusMenu::update(const std::vector<calendar_data::Event>& events) {
    std::optional<calendar_data::Event> target = join_target(events);
    std::string join_title = target ? join_entry_title(*target) : "";
    std::optional<std::string> link = target ? target->join_url : std::nullopt;
    // Without m_set, a first update with no meeting to join would equal the initial empty values
    // and the menu would never be set.
    if (m_set && join_title == m_join_title && link == m_join_link) return;
    m_set = true;
    m_join_title = join_title;
    m_join_link = link;
    std::vector<platform::StatusMenuItem> entries;
    if (target) entries.push_back({join_title, [this, link] { m_commands.join(link); }});
    entries.push_back({"Open Quorvel", [this] { m_commands.open(); }});
    entries.push_back({"Refresh", [this] { m_commands.refresh(); }});
    entries.push_back({"Settings\u2026", [this] { m_commands.settings(); }});
    entries.push_back({"", nullptr});
    entries.push_back({"Quit", [this] { m_commands.quit(); }});
    m_item.set_menu(std::move(entries));
}

}  // namespace quorvel::app
