#include <nlohmann/json.hpp>

#include "support/clock.h"
#include "support/files.h"
#include "support/http.h"
#include "support/instant.h"
#include "support/paths.h"
#include "support/settings.h"
#include "support/text.h"
#include "support/url.h"
#include "updater/updater.h"

namespace quorvel::updater {

namespace fs = std::filesystem;
using nlohmann::json;

// Digits are collected in runs and other characters only separate them, so "v2.050-rc1" gives (2,
// 50, 1). The numbers stay texts, so a long run cannot overflow. The result is never empty.
VersionNumbers parse_version(std::string_view text) {
    VersionNumbers out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        std::string_view run = text.substr(start, i - start);
        // A run of zeros becomes "0" and "007" becomes "7". compare_versions needs this form,
        // since it takes the longer text for the larger number.
        size_t nz = run.find_first_not_of('0');
        out.emplace_back(nz == std::string_view::npos ? "0" : std::string(run.substr(nz)));
    }
    if (out.empty()) out.emplace_back("0");
    return out;
}

int compare_versions(const VersionNumbers& a, const VersionNumbers& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Normalised decimal texts: the longer is the larger, else the order of the digits.
        if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
        if (int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string format_numbers(const VersionNumbers& numbers) {
    std::string out = "(";
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i) out += ", ";
        out += numbers[i];
    }
    if (numbers.size() == 1) out += ",";
    return out + ")";
}

bool has_update_feed() {
    return !support::settings().update_feed.empty();
}

fs::path log_path() {
    return support::app_support_dir() / "updater.log";
}

void log_line(const std::string& message) {
    try {
        support::ensure_app_support_dir();
        // Each line made safe: no quoted text can drive a terminal showing the log. A text
        // from outside comes in cleaned to one line already, so it cannot forge an entry.
        support::append_log(log_path(),
                            support::format_local_iso(support::now()) + "  " +
                                support::terminal_lines(support::hide_passwords(message)) + "\n");
    } catch (...) {
        // Logging never disturbs a check or an update.
    }
}

namespace {
// Null, false, 0 and empty texts, arrays and objects count as absent.
bool is_falsy(const json& v) {
    if (v.is_null()) return true;
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_number()) return v == 0;
    if (v.is_string() || v.is_array() || v.is_object()) return v.empty();
    return false;
}

// Absent values give an empty text. A value of another type throws or comes back as JSON text: an
// unquoted version 2.5 is refused, while notes of ["a"] become the text ["a"].
std::string text_of(const json& doc, const char* key, bool raise_on_other) {
    auto it = doc.find(key);
    if (it == doc.end() || is_falsy(*it)) return "";
    if (it->is_string()) return it->get<std::string>();
    if (raise_on_other)
        throw FeedError(std::string("feed '") + key + "' is not a text: " + it->dump());
    return it->dump();
}
}  // namespace

std::optional<UpdateInfo> fetch_update() {
    const auto& s = support::settings();
    if (s.update_feed.empty()) throw NoUpdateFeed("this build has no update feed address");
    support::HttpRequest req;
    req.url = s.update_feed;
    req.headers = {{"Cache-Control", "no-cache"}};
    req.timeout = FEED_TIMEOUT;
    // A feed is a few hundred bytes; a huge body is not a feed.
    req.max_body = 1 << 20;
    support::HttpResponse resp = support::http_request(req);

    if (!support::is_valid_utf8(resp.body)) throw FeedError("feed is not valid UTF-8");
    json doc;
    try {
        // Nesting deeper than a feed ever has would overflow the stack when notes are written out.
        doc = json::parse(resp.body, [](int depth, json::parse_event_t event, json&) {
            bool opens = event == json::parse_event_t::object_start ||
                         event == json::parse_event_t::array_start;
            if (opens && depth >= support::MAX_JSON_DEPTH)
                throw FeedError("feed nests deeper than " +
                                std::to_string(support::MAX_JSON_DEPTH) + " levels");
            return true;
        });
    } catch (const json::exception& e) {
        throw support::JSONError(e.what());
    }
    if (!doc.is_object())
        throw FeedError(std::string("feed is a JSON ") + doc.type_name() + ", not an object");

    std::string remote = text_of(doc, "version", true);
    std::string version = s.version_text();
    VersionNumbers local = parse_version(version);
    VersionNumbers remote_numbers = parse_version(remote);
    // The template puts parentheses around {local}, which is itself "(2, 50)": "((2, 50))".
    log_line("check: local=" + version + " (" + format_numbers(local) + ") remote=" +
             support::terminal_line(remote) + " (" + format_numbers(remote_numbers) + ")");
    if (local == VersionNumbers{"0"}) {
        log_line("local version unknown; skipping update");
        return std::nullopt;
    }
    if (compare_versions(remote_numbers, local) <= 0) return std::nullopt;
    std::string url = text_of(doc, "url", true);
    if (url.empty()) return std::nullopt;
    return UpdateInfo{remote, url, text_of(doc, "notes", false)};
}

std::optional<UpdateInfo> check_for_update() {
    if (!has_update_feed()) return std::nullopt;  // nothing to poll; not a failure
    try {
        return fetch_update();
    } catch (const std::exception& e) {
        log_line(std::string("check failed: ") + support::kind_of(e) + ": " +
                 support::utf8_take(support::terminal_line(e.what()), 120));
    } catch (...) {
        log_line("check failed: UnknownError: unknown failure");
    }
    return std::nullopt;
}

}  // namespace quorvel::updater
