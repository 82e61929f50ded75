#include "calendar_data/meeting_link.h"

#include <memory>
#include <mutex>

#include "support/pattern.h"
#include "support/text.h"
#include "support/url.h"

namespace quorvel::calendar_data {

namespace {

// Which host names of a service's links count.
enum class Hosts {
    Exact,  // the name alone
    Under,  // any host under the domain, never the bare domain
    ExactOrUnder,
};

struct LinkHost {
    const char* domain;
    Hosts hosts;
    const char* path = "";  // what the path must start with, after the host
};

// The five first services, as they write their meeting links. They come first: a text that
// holds one of them and a later service's link gives theirs.
constexpr LinkHost FIRST_SERVICES[] = {
    {"meet.google.com", Hosts::Exact}, {"teams.microsoft.com", Hosts::Exact},
    {"zoom.us", Hosts::Under},  // us02web.zoom.us; the bare domain is the company's site
    {"webex.com", Hosts::Under},       {"meet.lync.com", Hosts::Exact},
};

constexpr LinkHost LATER_SERVICES[] = {
    {"meet.jit.si", Hosts::Exact},
    {"8x8.vc", Hosts::Exact},
    {"whereby.com", Hosts::ExactOrUnder},
    {"meet.goto.com", Hosts::Exact},
    {"gotomeeting.com", Hosts::ExactOrUnder},  // global.gotomeeting.com/join/…
    {"gotomeet.me", Hosts::Exact},
    {"chime.aws", Hosts::ExactOrUnder},
    {"app.slack.com", Hosts::Exact, "/huddle/"},  // the rest of Slack is no meeting
    {"zoomgov.com", Hosts::Under},
    {"teams.live.com", Hosts::Exact},
    {"join.skype.com", Hosts::Exact},
    {"bluejeans.com", Hosts::ExactOrUnder},
    {"meeting.zoho.com", Hosts::Exact},
    {"meeting.zoho.eu", Hosts::Exact},
    {"meeting.zoho.in", Hosts::Exact},
    {"meeting.zoho.com.au", Hosts::Exact},
    {"meeting.zoho.jp", Hosts::Exact},
};

// A host name's characters: letters and digits of any script, "_", "." and "-".
constexpr const char* HOST_CHARS = R"([\p{L}\p{N}_.\-])";

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '.' || c == '-') out += '\\';
        out += c;
    }
    return out;
}

std::string host_pattern(const LinkHost& h) {
    std::string domain = escaped(h.domain);
    std::string sub = std::string(HOST_CHARS) + "+\\.";
    std::string out;
    switch (h.hosts) {
        case Hosts::Exact:
            out = domain;
            break;
        case Hosts::Under:
            out = sub + domain;
            break;
        case Hosts::ExactOrUnder:
            out = "(?:" + sub + ")?" + domain;
            break;
    }
    if (*h.path) out += "(?=" + escaped(h.path) + ")";
    return out;
}

// "http", maybe "s", "://", one of the hosts, "/", then everything up to white space, "<",
// ">" or a quote.
std::string link_pattern(const std::vector<LinkHost>& hosts) {
    std::string alternatives;
    for (const auto& h : hosts) {
        if (!alternatives.empty()) alternatives += '|';
        alternatives += host_pattern(h);
    }
    return R"(https?://(?:)" + alternatives + R"()/[^\s<>"']+)";
}

const support::Pattern& first_services() {
    static const support::Pattern compiled(
        link_pattern({std::begin(FIRST_SERVICES), std::end(FIRST_SERVICES)}),
        support::Pattern::CASELESS);
    return compiled;
}

// The later services with the extra hosts of the moment; replaced whole when they change, so a
// reader on another thread keeps the one it took.
std::mutex later_mutex;
std::shared_ptr<const std::vector<std::string>> extra_hosts =
    std::make_shared<const std::vector<std::string>>();
std::shared_ptr<const support::Pattern> later_compiled;

std::shared_ptr<const support::Pattern> later_services() {
    std::lock_guard lock(later_mutex);
    if (!later_compiled) {
        std::vector<LinkHost> hosts(std::begin(LATER_SERVICES), std::end(LATER_SERVICES));
        for (const auto& h : *extra_hosts) hosts.push_back({h.c_str(), Hosts::ExactOrUnder});
        later_compiled = std::make_shared<const support::Pattern>(link_pattern(hosts),
                                                                  support::Pattern::CASELESS);
    }
    return later_compiled;
}

bool plain_host(const std::string& host) {
    if (host.empty() || host.front() == '.' || host.back() == '.' ||
        host.find("..") != std::string::npos)
        return false;
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
    return true;
}

// A mark that ends a sentence is the prose's, not the link's; so is a ")" that closes a
// parenthesis the link never opened.
std::string_view without_trailing_marks(std::string_view link) {
    while (!link.empty()) {
        char last = link.back();
        if (std::string_view(".,;:!?").find(last) != std::string_view::npos) {
            link.remove_suffix(1);
            continue;
        }
        if (last == ')') {
            long opened = 0;
            for (char c : link) opened += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (opened < 0) {
                link.remove_suffix(1);
                continue;
            }
        }
        break;
    }
    return link;
}

// The value of a query parameter of a URL, still encoded; nullopt when there is none.
std::optional<std::string_view> query_value(std::string_view url, std::string_view name) {
    size_t q = url.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = url.substr(q + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t eq = pair.find('=');
        if (eq != std::string_view::npos &&
            support::to_lower_ascii(std::string(pair.substr(0, eq))) == name)
            return pair.substr(eq + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

const support::Pattern& wrapper() {
    // Safe Links (nam12.safelinks.protection.outlook.com/?url=…) and Google's redirect
    // (www.google.com/url?q=…), up to where an address ends in text.
    static const support::Pattern compiled(
        R"(https?://(?:([\p{L}\p{N}_.\-]+\.safelinks\.protection\.outlook\.com)/?|((?:www\.)?google\.com)/url)\?[^\s<>"']+)",
        support::Pattern::CASELESS);
    return compiled;
}

// One wrapper's target, when `m` (a match of wrapper()) holds one that is a web address.
std::optional<std::string> target_of(const std::vector<std::string_view>& m) {
    std::string_view whole = m[0];
    auto value = !m[1].empty() ? query_value(whole, "url") : query_value(whole, "q");
    if (!value && m[1].empty()) value = query_value(whole, "url");
    if (!value) return std::nullopt;
    std::string target = support::percent_decode(*value);
    static const support::Pattern web(R"(https?://\S+)",
                                      support::Pattern::CASELESS | support::Pattern::WHOLE);
    if (!web.matches(target)) return std::nullopt;
    return target;
}

// The text with every wrapper replaced by the address it leads to.
std::string unwrapped_text(std::string_view text) {
    std::string out(text);
    // A wrapper may wrap a wrapper; a few rounds unwrap any real one.
    for (int round = 0; round < 4; ++round) {
        std::string next;
        bool changed = false;
        std::string_view rest = out;
        while (auto m = wrapper().search(rest)) {
            size_t at = static_cast<size_t>((*m)[0].data() - rest.data());
            next.append(rest.substr(0, at));
            if (auto target = target_of(*m)) {
                next += *target;
                changed = true;
            } else {
                next.append((*m)[0]);
            }
            rest.remove_prefix(at + (*m)[0].size());
        }
        if (!changed) break;
        next.append(rest);
        out = std::move(next);
    }
    return out;
}

// The leftmost match that is still a link without the marks after it (something after the
// host's "/").
std::optional<std::string> leftmost_link(const support::Pattern& pattern, std::string_view text) {
    while (auto m = pattern.search(text)) {
        std::string_view link = without_trailing_marks((*m)[0]);
        size_t slash = link.find('/', link.find("://") + 3);
        if (slash + 1 < link.size()) return std::string(link);
        text.remove_prefix(static_cast<size_t>((*m)[0].data() - text.data()) + 1);
    }
    return std::nullopt;
}

}  // namespace

std::string unwrap_link(std::string_view url) {
    auto m = wrapper().search(url);
    if (!m || (*m)[0].data() != url.data() || (*m)[0].size() != url.size()) return std::string(url);
    return unwrapped_text(url);
}

std::optional<std::string> find_meeting_link(std::string_view text) {
    std::string plain;
    if (wrapper().matches(text)) {
        plain = unwrapped_text(text);
        text = plain;
    }
    if (auto link = leftmost_link(first_services(), text)) return link;
    return leftmost_link(*later_services(), text);
}

bool has_meeting_link(std::string_view text) {
    return find_meeting_link(text).has_value();
}

void set_extra_link_hosts(const std::vector<std::string>& hosts) {
    auto kept = std::make_shared<std::vector<std::string>>();
    for (const auto& h : hosts) {
        std::string host = support::to_lower_ascii(support::trim(h));
        if (plain_host(host)) kept->push_back(std::move(host));
    }
    std::lock_guard lock(later_mutex);
    if (*kept == *extra_hosts) return;
    extra_hosts = std::move(kept);
    later_compiled.reset();
}

}  // namespace quorvel::calendar_data
