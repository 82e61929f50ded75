/*
 * Reads typed values out of an entry's JSON object, falling back to a default when a key is absent
 * or, for texts, holds another type.
 */
#include "calendars/calendar_entry.h"

namespace quorvel::calendars {

CalendarKind CalendarEntry::kind() const {
    std::string k = kind_text();
    if (k == ICS_KIND) return CalendarKind::Ics;
    if (k == GOOGLE_KIND) return CalendarKind::Google;
    return CalendarKind::Other;
}

std::string CalendarEntry::text(std::string_view key) const {
    auto it = m_json.find(key);
    if (it == m_json.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

bool CalendarEntry::enabled() const {
    auto it = m_json.find("enabled");
    if (it == m_json.end()) return true;
    // Truth of any JSON value, as a hand-edited file might write it.
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_null()) return false;
    if (it->is_number()) return it->get<double>() != 0;
    // Any non-empty text enables the entry, even "false".
    if (it->is_string()) return !it->get<std::string>().empty();
    // Arrays and objects are left here: an empty one disables the entry.
    return !it->empty();
}

}  // namespace quorvel::calendars
