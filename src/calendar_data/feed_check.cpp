/*
 * Fetches an address once and judges from the start of the answer whether it is an iCalendar feed.
 * check_feed strips what may precede the text, compares its opening and, for a feed, has
 * feed_calendar_name look for a name in the lines before the first component. A failed request or
 * an oversized answer is turned into an outcome with a short reason to show. Nothing is kept
 * between calls.
 */
#include "calendar_data/feed_check.h"

#include <chrono>

#include "calendars/calendars.h"
#include "support/error.h"
#include "support/http.h"
#include "support/text.h"
#include "support/url.h"

namespace quorvel::calendar_data {

namespace {
// Enough for the calendar's header and any number of meetings a check has to see: the name
// comes before the first component.
constexpr size_t CHECK_BYTES = 4u * 1024 * 1024;

std::string_view without_bom_and_blanks(std::string_view body) {
    // The byte order mark is only recognised at the very start, so it goes before the blanks.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    while (!body.empty() && std::isspace(static_cast<unsigned char>(body.front())))
        body.remove_prefix(1);
    return body;
}
}  // namespace

std::string feed_calendar_name(std::string_view body) {
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find('\n', at);
        if (end == std::string_view::npos) end = body.size();
        std::string line(body.substr(at, end - at));
        at = end + 1;
        // Folded lines go on after a blank.
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) {
            size_t next = body.find('\n', at);
            if (next == std::string_view::npos) next = body.size();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            line += body.substr(at + 1, next - at - 1);
            at = next + 1;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string lower = support::to_lower_ascii(line);
        // The calendar's own properties come before its first component.
        if (lower.rfind("begin:", 0) == 0 && lower.rfind("begin:vcalendar", 0) != 0) break;
        std::string head = lower.substr(0, lower.find(':'));
        // Parameters are cut off for the comparison, so "X-WR-CALNAME;VALUE=TEXT:Team" is found as
        // well.
        if (head.substr(0, head.find(';')) != "x-wr-calname") continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) return "";
        std::string value;
        for (size_t i = colon + 1; i < line.size(); ++i) {
            // An escaped character stands for itself, as "\," for a comma, but an escaped n
            // becomes a blank, since a name is shown on one line. A lone backslash at the end is
            // kept.
            if (line[i] == '\\' && i + 1 < line.size()) {
                char c = line[++i];
                value += (c == 'n' || c == 'N') ? ' ' : c;
            } else {
                value += line[i];
            }
        }
        return support::utf8_take(support::trim(support::sanitize_utf8(value)), 100);
    }
    return "";
}

FeedCheck check_feed(const std::string& typed) {
    FeedCheck check;
    support::HttpRequest request;
    request.url = calendars::feed_address(typed);
    request.timeout = std::chrono::seconds(15);
    request.max_body = CHECK_BYTES;
    try {
        support::HttpResponse response = support::http_request(request);
        std::string_view body = without_bom_and_blanks(response.body);
        // 15 is the length of "begin:vcalendar"; a shorter body just compares unequal.
        if (support::to_lower_ascii(std::string(body.substr(0, 15))) != "begin:vcalendar") {
            check.outcome = FeedCheck::Outcome::NotAFeed;
            std::string type = response.header("content-type").value_or("");
            check.reason =
                "its answer is no iCalendar feed" +
                (type.empty() ? std::string() : " (" + support::utf8_take(type, 60) + ")");
            return check;
        }
        check.outcome = FeedCheck::Outcome::Feed;
        check.name = feed_calendar_name(body);
    } catch (const support::ResponseTooLarge&) {
        // The address did answer, so this is told apart from one that cannot be reached.
        check.outcome = FeedCheck::Outcome::NotAFeed;
        check.reason = "its answer is larger than a check reads";
    } catch (const std::exception& e) {
        check.outcome = FeedCheck::Outcome::Unreachable;
        // Passwords are hidden in the whole text, before it is cut to length.
        check.reason = support::utf8_take(support::hide_passwords(e.what()), 120);
    }
    return check;
}

}  // namespace quorvel::calendar_data
