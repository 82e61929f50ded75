#include "calendar_data/meeting_link.h"

#include <memory>
#include <mutex>

#include "support/crypto.h"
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
    const char* path = "";  // a pattern the path must start with, after the host
};

// Zoom's meeting paths: on the bare domain only these are meetings, the rest is its site.
constexpr const char* ZOOM_MEETING_PATHS = "/(?:j|my|s|w|wc/join)/";

// The five first services, as they write their meeting links. They come first: a text that
// holds one of them and a later service's link gives theirs.
constexpr LinkHost FIRST_SERVICES[] = {
    {"meet.google.com", Hosts::Exact},
    {"teams.microsoft.com", Hosts::Exact},
    {"zoom.us", Hosts::Under},  // us02web.zoom.us
    {"zoom.us", Hosts::Exact, ZOOM_MEETING_PATHS},
    {"webex.com", Hosts::Under},
    {"meet.lync.com", Hosts::Exact},
    {"teams.cloud.microsoft", Hosts::Exact},  // Teams' newer host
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
    {"zoomgov.com", Hosts::Exact, ZOOM_MEETING_PATHS},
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
    if (*h.path) out += std::string("(?=") + h.path + ")";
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
    // Safe Links (nam12.safelinks.protection.outlook.com/?url=…), Google's redirect
    // (www.google.com/url?q=…) and Proofpoint's URL Defense (urldefense.proofpoint.com/v2/url?u=…,
    // urldefense.com/v3/__URL__;BYTES!!…$), up to where an address ends in text.
    static const support::Pattern compiled(
        R"(https?://(?:(?:([\p{L}\p{N}_.\-]+\.safelinks\.protection\.outlook\.com)/?|((?:www\.)?google\.com)/url|urldefense\.proofpoint\.com/(v[12])/url)\?[^\s<>"']+|urldefense(?:\.proofpoint)?\.com/v3/__([^\s<>"']+?)__;([A-Za-z0-9\-_=]*)![^\s<>"'$]*\$?))",
        support::Pattern::CASELESS);
    return compiled;
}

// Proofpoint v2 writes "%" as "-" and "/" as "_" in its u= value.
std::string proofpoint_v2(std::string_view value) {
    std::string out(value);
    for (char& c : out) c = c == '-' ? '%' : c == '_' ? '/' : c;
    return support::percent_decode(out);
}

// Proofpoint v3 leaves the address readable but puts "*" for each character it took out and
// "**" + a letter for a run of them; the characters follow "__;", base64url-encoded.
std::optional<std::string> proofpoint_v3(std::string_view url, std::string_view encoded) {
    std::optional<std::string> taken = support::base64url_decode(encoded);
    if (!taken) return std::nullopt;
    std::vector<std::string> chars;  // one code point each
    for (size_t i = 0; i < taken->size();) {
        size_t n = 1;
        while (i + n < taken->size() &&
               (static_cast<unsigned char>((*taken)[i + n]) & 0xC0) == 0x80)
            ++n;
        chars.push_back(taken->substr(i, n));
        i += n;
    }
    static constexpr std::string_view RUNS =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string decoded = support::percent_decode(url);
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] != '*') {
            out += decoded[i];
            continue;
        }
        size_t count = 1;
        if (i + 2 < decoded.size() && decoded[i + 1] == '*') {
            size_t run = RUNS.find(decoded[i + 2]);
            if (run == std::string_view::npos) return std::nullopt;
            count = run + 2;
            i += 2;
        }
        for (; count > 0; --count) {
            if (next >= chars.size()) return std::nullopt;
            out += chars[next++];
        }
    }
    return out;
}

// One wrapper's target, when `m` (a match of wrapper()) holds one that is a web address.
std::optional<std::string> target_of(const std::vector<std::string_view>& m) {
    std::string_view whole = m[0];
    std::optional<std::string> target;
    if (!m[4].empty()) {
        target = proofpoint_v3(m[4], m[5]);
    } else if (!m[3].empty()) {
        if (auto value = query_value(whole, "u"))
            target = m[3] == "v1" || m[3] == "V1" ? support::percent_decode(*value)
                                                  : proofpoint_v2(*value);
    } else {
        auto value = !m[1].empty() ? query_value(whole, "url") : query_value(whole, "q");
        if (!value && m[1].empty()) value = query_value(whole, "url");
        if (value) target = support::percent_decode(*value);
    }
    if (!target) return std::nullopt;
    static const support::Pattern web(R"(https?://\S+)",
                                      support::Pattern::CASELESS | support::Pattern::WHOLE);
    if (!web.matches(*target)) return std::nullopt;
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

// "&amp;", "&#38;", "&#x26;" and the other references a mail writer puts into HTML; an unknown
// one stays as written.
void append_decoded(std::string& out, std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> NAMED[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "},
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        size_t semi = text.find(';', i);
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        std::string name = support::to_lower_ascii(std::string(text.substr(i + 1, semi - i - 1)));
        bool done = false;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x';
            std::string digits = name.substr(hex ? 2 : 1);
            char32_t cp = 0;
            bool ok = !digits.empty();
            for (char c : digits) {
                int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : hex && c >= 'a' && c <= 'f'               ? c - 'a' + 10
                                                                    : -1;
                if (v < 0 || cp > 0x10FFFF) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v);
            }
            if (ok && cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
                support::append_utf8(out, cp);
                done = true;
            }
        } else {
            for (const auto& [n, value] : NAMED)
                if (name == n) {
                    out += value;
                    done = true;
                }
        }
        if (done)
            i = semi;
        else
            out += '&';
    }
}

// The value of a tag's href attribute, as written; none when it has none.
std::optional<std::string_view> href_of(std::string_view tag) {
    static const support::Pattern href(
        R"re((?:^|\s)href\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re",
        support::Pattern::CASELESS);
    auto m = href.search(tag);
    if (!m) return std::nullopt;
    for (size_t g = 1; g <= 3; ++g)
        if (!(*m)[g].empty()) return (*m)[g];
    return std::string_view();
}

}  // namespace

std::string html_text(std::string_view html) {
    std::string out;
    size_t i = 0;
    while (i < html.size()) {
        size_t lt = html.find('<', i);
        append_decoded(out, html.substr(i, lt == std::string_view::npos ? lt : lt - i));
        if (lt == std::string_view::npos) break;
        if (html.substr(lt, 4) == "<!--") {
            size_t end = html.find("-->", lt + 4);
            out += ' ';
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        size_t gt = html.find('>', lt);
        char first = lt + 1 < html.size() ? html[lt + 1] : ' ';
        bool tag_like = std::isalpha(static_cast<unsigned char>(first)) || first == '/' ||
                        first == '!' || first == '?';
        std::string_view inside =
            gt == std::string_view::npos ? std::string_view() : html.substr(lt + 1, gt - lt - 1);
        // "<https://…>" is how mail writes an address in text, not a tag.
        if (!tag_like || gt == std::string_view::npos ||
            support::to_lower_ascii(std::string(inside.substr(0, 4))) == "http") {
            out += '<';
            i = lt + 1;
            continue;
        }
        out += ' ';
        if (auto href = href_of(inside)) {
            append_decoded(out, *href);
            out += ' ';
        }
        std::string name = support::to_lower_ascii(std::string(inside.substr(0, 6)));
        i = gt + 1;
        // A style sheet or a script is no text.
        for (std::string_view skipped : {"style", "script"}) {
            if (name.rfind(skipped, 0) == 0 &&
                (name.size() == skipped.size() ||
                 !std::isalpha(static_cast<unsigned char>(name[skipped.size()])))) {
                std::string lower = support::to_lower_ascii(std::string(html.substr(i)));
                size_t close = lower.find("</" + std::string(skipped));
                i = close == std::string::npos ? html.size() : i + close;
            }
        }
    }
    return out;
}

bool looks_like_html(std::string_view text) {
    if (text.find('<') == std::string_view::npos) return false;
    static const support::Pattern tag(
        R"(<(?:/?(?:a|p|br|div|span|html|body|head|meta|table|tbody|tr|td|b|i|u|strong|em|font|ul|ol|li|h[1-6]|img|hr|o:p|style|center)(?:\s[^<>]*)?/?|!doctype[^<>]*)>)",
        support::Pattern::CASELESS);
    return tag.matches(text);
}

std::string unwrap_link(std::string_view url) {
    auto m = wrapper().search(url);
    if (!m || (*m)[0].data() != url.data() || (*m)[0].size() != url.size()) return std::string(url);
    return unwrapped_text(url);
}

std::optional<std::string> find_meeting_link(std::string_view text) {
    // Every link found holds "://" as the text writes it, unless an HTML text spells part of
    // it as a character reference: most texts (titles, places, plain notes) hold neither.
    if (text.find("://") == std::string_view::npos && text.find('&') == std::string_view::npos)
        return std::nullopt;
    std::string read;
    if (looks_like_html(text)) {
        read = html_text(text);
        text = read;
    }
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
