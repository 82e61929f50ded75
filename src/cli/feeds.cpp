#include "cli/feeds.h"

#include "support/text.h"

namespace quorvel::cli {

calendars::CalendarList calendars_from_feeds(const std::vector<std::string>& urls) {
    // Stable ids, so the event ids of a run can be compared with the next run's.
    calendars::CalendarList list;
    for (size_t i = 0; i < urls.size(); ++i) {
        support::ordered_json j = support::ordered_json::object();
        j["id"] = "feed" + std::to_string(i + 1);
        j["kind"] = calendars::ICS_KIND;
        j["name"] = "Feed " + std::to_string(i + 1);
        j["enabled"] = true;
        j["url"] = support::trim(urls[i]);
        list.emplace_back(std::move(j));
    }
    return list;
}

}  // namespace quorvel::cli
