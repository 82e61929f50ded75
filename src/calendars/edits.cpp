// The edit operations: load, change, save, return the new list.
#include "calendars/calendars.h"
#include "support/text.h"

namespace quorvel::calendars {

namespace {
void apply_name_and_color(CalendarEntry& entry, const std::string& name, const std::string& color) {
    std::string trimmed = support::trim(name);
    if (!trimmed.empty()) entry.set("name", trimmed);
    if (!color.empty()) entry.set("color", color);
}
}  // namespace

CalendarList add(const std::string& url, const std::string& name, const std::string& color) {
    CalendarList list = load();
    CalendarEntry entry = _blank(support::trim(url), list);
    apply_name_and_color(entry, name, color);
    list.push_back(std::move(entry));
    save(list);
    return list;
}

CalendarList add_google(const std::string& account, const std::string& calendar_id,
                        const std::string& summary, const std::string& name, const std::string& color) {
    CalendarList list = load();
    for (const auto& e : list)
        if (e.kind() == "google" && e.account() == account && e.calendar_id() == calendar_id) return list;
    CalendarEntry entry = blank_google(account, calendar_id, summary, list);
    apply_name_and_color(entry, name, color);
    list.push_back(std::move(entry));
    save(list);
    return list;
}

CalendarList remove(const std::string& cal_id) {
    CalendarList list = load();
    CalendarList kept;
    for (auto& e : list)
        if (e.id() != cal_id) kept.push_back(std::move(e));
    save(kept, true);
    return kept;
}

CalendarList rename(const std::string& cal_id, const std::string& name) {
    CalendarList list = load();
    std::string trimmed = support::trim(name);
    for (auto& e : list) {
        if (e.id() != cal_id) continue;
        if (!trimmed.empty()) e.set("name", trimmed);
        else if (!e.has("name")) e.set("name", "Calendar");
    }
    save(list);
    return list;
}

CalendarList set_enabled(const std::string& cal_id, bool enabled) {
    CalendarList list = load();
    for (auto& e : list)
        if (e.id() == cal_id) e.set("enabled", enabled);
    save(list);
    return list;
}

}  // namespace quorvel::calendars
