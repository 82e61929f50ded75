#pragma once
// A look at an address before it is added: is its answer an iCalendar feed?
#include <string>

namespace quorvel::calendar_data {

struct FeedCheck {
    enum class Outcome { Feed, NotAFeed, Unreachable };
    Outcome outcome = Outcome::Unreachable;
    std::string name;    // the feed's X-WR-CALNAME; "" when it gives none
    std::string reason;  // why not, for NotAFeed and Unreachable
};

// Fetches the address once (webcal read as https) and tells what its answer is.
FeedCheck check_feed(const std::string& url);

// The calendar's own name in a feed's text (X-WR-CALNAME, unfolded and unescaped); "" when
// it has none.
std::string feed_calendar_name(std::string_view body);

}  // namespace quorvel::calendar_data
