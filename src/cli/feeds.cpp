#include "cli/feeds.h"

#include "support/text.h"

namespace quorvel::cli {

calendars::CalendarList calendars_from_feeds(const std::vector<std::string>& urls) {
    calendars::CalendarList list;
    for (const auto& url : urls) {
        calendars::CalendarEntry e = calendars::_blank(support::trim(url), list);
        e.set("name", "Feed " + std::to_string(list.size() + 1));
        list.push_back(std::move(e));
    }
    return list;
}

}  // namespace quorvel::cli
