/*
 * Reads calendars from a CalDAV server: it finds an account's calendars, turns one into a list
 * entry and fetches that entry's events as iCalendar text. Each request goes through dav(), which
 * decides where the password may be sent, and each answer through parse_xml() and multistatus().
 * discover() walks from the server address to the principal, then to the calendar home and its
 * calendars, collecting the trusted origins that later requests are held to. fetch_caldav() ties
 * this together: it remembers discoveries and calendar texts in two maps under g_mutex, and reads
 * a calendar again only when its state or the time window has changed.
 */
#include "calendar_data/caldav.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "calendar_data/ical_reader.h"
#include "calendars/calendars.h"
#include "support/crypto.h"
#include "support/http.h"
#include "support/text.h"
#include "support/url.h"

namespace quorvel::calendar_data::caldav {

namespace {

constexpr const char* NS_DAV = "DAV:";
constexpr const char* NS_CALDAV = "urn:ietf:params:xml:ns:caldav";
constexpr const char* NS_CS = "http://calendarserver.org/ns/";
constexpr const char* NS_APPLE = "http://apple.com/ns/ical/";
constexpr int MAX_REDIRECTS = 10;

// ---- Addresses -------------------------------------------------------------------------

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// `ref` read against `base`, as a browser would (RFC 3986); raises when either is no address.
std::string resolve(const std::string& base, const std::string& ref) {
    // Setting a full address first and a second one after it makes libcurl resolve the second
    // against the first: with a base path of /dav/, "cal/" gives /dav/cal/ and "/x" gives /x. The
    // trim removes white space that XML text or a header may carry around the reference.
    std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_URL, support::trim(ref).c_str(), 0) != CURLUE_OK)
        throw CalDavError("the server named an address that cannot be read");
    char* out = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK)
        throw CalDavError("the server named an address that cannot be read");
    std::string result(out);
    // The text was allocated by libcurl and has to go back through curl_free; the result is
    // already a copy.
    curl_free(out);
    return result;
}

struct Origin {
    std::string scheme, host, text;  // text: "scheme://host:port"
};

// The port is always written out, so that an https address without a port and the same one with
// :443 give equal text. The sets of trusted origins compare these strings exactly.
Origin origin_of(const std::string& url) {
    auto parts = support::parse_url(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty())
        throw CalDavError("not an http or https address");
    int port = parts->port.value_or(parts->scheme == "https" ? 443 : 80);
    return {parts->scheme, parts->host,
            parts->scheme + "://" + parts->host + ":" + std::to_string(port)};
}

bool is_loopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// Basic authentication goes only where nobody between can read it.
void check_may_send_password(const Origin& o) {
    if (o.scheme != "https" && !is_loopback(o.host))
        throw CalDavError("Refusing to send the password over plain http to " + o.host +
                          ": use an https address");
}

// Changes a to z only, whatever the locale, so bytes of UTF-8 text pass through as they are.
std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string base64(std::string_view in) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Three bytes become four characters: "Man" gives "TWFu". The test adds to i instead of
    // subtracting from the size, which would wrap around for inputs shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // Without the casts a byte above 127 could be negative where char is signed, and its sign
        // bits would spill over the other bytes.
        unsigned n = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += {table[(n >> 18) & 63], table[(n >> 12) & 63], table[(n >> 6) & 63], table[n & 63]};
    }
    // One or two bytes left over are padded to four characters: "M" gives "TQ==" and "Ma" gives
    // "TWE=". An input whose length divides by three takes neither branch.
    if (i + 1 == in.size()) {
        unsigned n = static_cast<unsigned char>(in[i]) << 16;
        out += {table[(n >> 18) & 63], table[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        unsigned n = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8);
        out += {table[(n >> 18) & 63], table[(n >> 12) & 63], table[(n >> 6) & 63], '='};
    }
    return out;
}

// ---- Requests --------------------------------------------------------------------------

struct DavAnswer {
    int status = 0;
    std::string body;
    std::string url;  // where the answer came from, after redirects
};

// One WebDAV request with the account's password. Redirects are followed here rather than by
// the HTTP client, so that the password follows them only where the rules allow: at most 10,
// http and https only, never from https down to http; when `trusted` is given, every origin
// reached is added to it (discovery), otherwise only origins already in `allowed` are sent
// the password.
DavAnswer dav(const Account& account, const std::string& method, std::string url, int depth,
              const std::string& body, std::set<std::string>* trusted,
              const std::set<std::string>& allowed) {
    // The checks at the top run again for each hop, before its request is built, so an address
    // reached by a redirect is tested before it gets the password. With no trusted set, a redirect
    // to an origin outside allowed ends here.
    for (int hop = 0;; ++hop) {
        Origin here = origin_of(url);
        if (!trusted && !allowed.contains(here.text))
            throw CalDavError("the calendar is on " + here.host +
                              ", where this account's server did not send it");
        check_may_send_password(here);
        if (trusted) trusted->insert(here.text);

        support::HttpRequest req;
        req.method = method;
        req.url = url;
        req.headers = {
            {"Authorization", "Basic " + base64(account.user + ":" + account.password)},
            {"Content-Type", "application/xml; charset=utf-8"},
            {"Depth", std::to_string(depth)},
        };
        req.body = body;
        req.timeout = std::chrono::seconds(30);
        // Both must stay off: a redirect followed by the client would skip the checks above, and
        // an exception for an error status would keep callers from telling 404 or 410 from the
        // rest.
        req.follow_redirects = false;
        req.raise_for_status = false;
        req.max_body = MAX_FEED_BYTES;
        support::HttpResponse resp = support::http_request(req);

        // All five codes are treated alike: the next request repeats the method and body, since a
        // PROPFIND or REPORT turned into a GET would not bring the properties asked for.
        bool redirect = resp.status == 301 || resp.status == 302 || resp.status == 303 ||
                        resp.status == 307 || resp.status == 308;
        if (redirect) {
            auto location = resp.header("location");
            if (!location || location->empty())
                throw CalDavError("the server redirected without saying where");
            // The tenth redirect, at hop 9, is still followed; the eleventh, at hop 10, raises.
            // That makes eleven requests at most.
            if (hop + 1 > MAX_REDIRECTS) throw CalDavError("the server redirected too often");
            // The location may be relative, so it is read against the address of this hop and not
            // the one the call began with.
            std::string next = resolve(url, *location);
            Origin there = origin_of(next);
            if (here.scheme == "https" && there.scheme != "https")
                throw CalDavError("the server redirected from https to plain http");
            url = next;
            continue;
        }
        // A refused password is the same failure for every caller. Other statuses are returned,
        // because what they mean depends on the request.
        if (resp.status == 401) throw CalDavError(AUTH_REFUSED);
        return {resp.status, std::move(resp.body), url};
    }
}

// ---- XML -------------------------------------------------------------------------------

QUORVEL_DEFINE_ERROR(NotXml, CalDavError);

struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocDeleter>;

// Whether the prolog (all before the root element) holds a document type declaration.
bool declares_doctype(std::string_view body) {
    size_t at = 0;
    while ((at = body.find('<', at)) != std::string_view::npos) {
        std::string_view rest = body.substr(at);
        if (rest.starts_with("<?")) {
            // Steps over the opening only; the next search then goes on to the following '<',
            // normally past the end of the instruction.
            at += 2;
        } else if (rest.starts_with("<!--")) {
            // A comment is skipped whole, so a doctype written inside one does not count. One that
            // never closes gives false here and then fails in the parser as malformed.
            size_t end = body.find("-->", at + 4);
            if (end == std::string_view::npos) return false;
            at = end + 3;
        } else {
            // The first '<' that opens neither an instruction nor a comment settles it: it is the
            // doctype or the root element, and a doctype cannot follow the root. Nine is the
            // length of "<!doctype".
            return rest.size() >= 9 && support::to_lower_ascii(rest.substr(0, 9)) == "<!doctype";
        }
    }
    return false;
}

// A DAV answer never needs a document type: one that brings its own (entities that expand a
// billion times, entities that read files or the network) is refused before it is parsed.
Doc parse_xml(const std::string& body) {
    // Checked first, also because the size is cast to int for the parser below.
    if (body.size() > MAX_FEED_BYTES) throw CalDavError("the server's answer is too large");
    if (declares_doctype(body))
        throw CalDavError("the server's answer declares entities, which are not read");
    // XML_PARSE_NONET keeps the parser off the network, and the other two flags silence its
    // messages. Malformed input gives null, which becomes NotXml so that principal_at() can tell a
    // web page from other failures.
    xmlDoc* doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "caldav.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) throw NotXml("the server's answer is not XML");
    Doc owned(doc);
    // Asks the parsed document too, whatever the text scan above concluded. The document already
    // has its owner, so it is freed when this raises.
    if (doc->intSubset || doc->extSubset)
        throw CalDavError("the server's answer declares entities, which are not read");
    return owned;
}

// Compares the namespace's address and not its prefix, since servers choose their own prefixes:
// d:response and D:response both match when bound to "DAV:". An element without a namespace never
// matches.
bool is(const xmlNode* n, const char* ns, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           xmlStrEqual(n->ns->href, BAD_CAST ns) && xmlStrEqual(n->name, BAD_CAST name);
}

// Looks at direct children only and keeps document order. A null node gives an empty list, so
// lookups can be chained without testing each step for a missing element.
std::vector<const xmlNode*> children(const xmlNode* n, const char* ns, const char* name) {
    std::vector<const xmlNode*> out;
    if (!n) return out;
    for (const xmlNode* c = n->children; c; c = c->next)
        if (is(c, ns, name)) out.push_back(c);
    return out;
}

const xmlNode* child(const xmlNode* n, const char* ns, const char* name) {
    auto all = children(n, ns, name);
    return all.empty() ? nullptr : all.front();
}

// The text directly inside an element (its text and CDATA children), trimmed.
std::string text_of(const xmlNode* n) {
    std::string out;
    if (!n) return out;
    for (const xmlNode* c = n->children; c; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            out += reinterpret_cast<const char*>(c->content);
    return support::trim(out);
}

// One <response> of a multistatus: its href and the properties of its 200 propstats.
struct DavResponse {
    std::string href;
    // These point into the parsed document and do not own it: the Doc has to outlive every
    // DavResponse made from it, which is why callers keep it in a local variable.
    std::vector<const xmlNode*> props;  // <prop> elements
    const xmlNode* find(const char* ns, const char* name) const {
        for (const xmlNode* p : props)
            if (const xmlNode* c = child(p, ns, name)) return c;
        return nullptr;
    }
};

std::vector<DavResponse> multistatus(const xmlDoc* doc) {
    const xmlNode* root = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
    // Null, as for an empty document, fails this test as well.
    if (!is(root, NS_DAV, "multistatus")) throw CalDavError(NOT_CALDAV);
    std::vector<DavResponse> out;
    for (const xmlNode* r : children(root, NS_DAV, "response")) {
        DavResponse one;
        one.href = text_of(child(r, NS_DAV, "href"));
        for (const xmlNode* ps : children(r, NS_DAV, "propstat")) {
            std::string status = text_of(child(ps, NS_DAV, "status"));
            // Matches "HTTP/1.1 200 OK" and, by its ending, "HTTP/1.1 200" without a reason.
            // Properties the server lists under another status, such as 404, are left out, so
            // find() gives null for them.
            if (status.find(" 200 ") == std::string::npos && !status.ends_with(" 200")) continue;
            if (const xmlNode* prop = child(ps, NS_DAV, "prop")) one.props.push_back(prop);
        }
        out.push_back(std::move(one));
    }
    return out;
}

// The href inside a property such as current-user-principal; empty when it holds none.
std::string href_in(const xmlNode* prop) {
    return text_of(child(prop, NS_DAV, "href"));
}

// Apple writes #RRGGBB or #RRGGBBAA; the list keeps #RRGGBB in capitals.
std::string palette_color(const std::string& apple) {
    // "#ff8800cc" becomes "#FF8800"; the two digits for opacity are dropped unread. Anything else
    // gives an empty string, for which blank_caldav() picks a free color.
    if (apple.size() != 7 && apple.size() != 9) return "";
    if (apple[0] != '#') return "";
    std::string out = "#";
    for (size_t i = 1; i < 7; ++i) {
        char c = apple[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

const std::string PROPFIND_PRINCIPAL =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop>)"
    R"(<d:current-user-principal/><d:resourcetype/></d:prop></d:propfind>)";
const std::string PROPFIND_HOME =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" )"
    R"(xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><c:calendar-home-set/>)"
    R"(<c:calendar-user-address-set/></d:prop></d:propfind>)";
// Used in two ways: discover() sends it with depth 1 to list the home, collection_state() with
// depth 0 to read the state of a single calendar.
const std::string PROPFIND_CALENDARS =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" )"
    R"(xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:cs="http://calendarserver.org/ns/" )"
    R"(xmlns:a="http://apple.com/ns/ical/"><d:prop><d:resourcetype/><d:displayname/>)"
    R"(<a:calendar-color/><cs:getctag/><d:sync-token/><c:supported-calendar-component-set/>)"
    R"(</d:prop></d:propfind>)";

// The principal an address names, or empty when it names none.
std::string principal_at(const Account& account, const std::string& url,
                         std::set<std::string>& trusted) {
    DavAnswer a = dav(account, "PROPFIND", url, 0, PROPFIND_PRINCIPAL, &trusted, {});
    // An empty result lets discover() go on to its second address. A refused password or a
    // forbidden redirect still raises out of dav() and ends the search.
    if (a.status != 207) return "";
    Doc doc;
    try {
        doc = parse_xml(a.body);
    } catch (const NotXml&) {
        return "";  // a web page where the calendars were looked for: try .well-known
    }
    // Tested here because multistatus() would raise on another root, and discover() would then
    // never try the second address.
    if (!is(xmlDocGetRootElement(doc.get()), NS_DAV, "multistatus")) return "";
    for (const auto& r : multistatus(doc.get())) {
        std::string href = href_in(r.find(NS_DAV, "current-user-principal"));
        // Relative to where the answer came from, which after a redirect is not the address asked
        // for.
        if (!href.empty()) return resolve(a.url, href);
    }
    return "";
}

// Copies everything out of the document, so the result may outlive it. Properties the server did
// not send become empty strings; fetch_caldav() relies on that for the ctag and sync token.
CalendarInfo calendar_of(const DavResponse& r, const std::string& base) {
    CalendarInfo c;
    c.href = resolve(base, r.href);
    c.name = support::sanitize_utf8(text_of(r.find(NS_DAV, "displayname")));
    c.color = palette_color(text_of(r.find(NS_APPLE, "calendar-color")));
    c.ctag = text_of(r.find(NS_CS, "getctag"));
    c.sync_token = text_of(r.find(NS_DAV, "sync-token"));
    return c;
}

bool holds_events(const DavResponse& r) {
    const xmlNode* type = r.find(NS_DAV, "resourcetype");
    if (!child(type, NS_CALDAV, "calendar")) return false;
    const xmlNode* set = r.find(NS_CALDAV, "supported-calendar-component-set");
    // A calendar that does not say which components it takes counts as holding events. One that
    // lists only VTODO does not.
    if (!set) return true;
    for (const xmlNode* comp : children(set, NS_CALDAV, "comp")) {
        xmlChar* name = xmlGetProp(comp, BAD_CAST "name");
        bool vevent =
            name && support::to_lower_ascii(reinterpret_cast<const char*>(name)) == "vevent";
        // The attribute is a copy made by libxml2. It is freed before the early return, so neither
        // way out leaks it.
        xmlFree(name);
        if (vevent) return true;
    }
    return false;
}

// Writes the UTC form iCalendar uses, to the second: the epoch gives "19700101T000000Z". gmtime_r
// fills the caller's own tm, so fetches on several threads do not share a buffer.
std::string utc_text(TimePoint t) {
    std::time_t secs =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// The lines of one calendar-data, unfolded neither here nor there: components are taken
// whole from BEGIN to their END, so folded lines stay with them.
void take_components(const std::string& data, std::map<std::string, std::string>& zones,
                     std::string& events) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        std::string line = data.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // The line ending is removed here and written back as CRLF below, so the blocks come out
        // uniform whichever ending the server used.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    int depth = 0;
    std::string block, tzid;
    bool in_zone = false;
    for (const std::string& line : lines) {
        std::string upper = upper_ascii(line);
        bool begin = upper.starts_with("BEGIN:");
        bool end = upper.starts_with("END:");
        // Depth goes up before a BEGIN line is handled and down after an END line, so both lines
        // land in their block. VCALENDAR is depth 1, a VEVENT 2 and a VALARM inside it 3; lines at
        // depth 1, such as VERSION, are dropped.
        if (begin) ++depth;
        if (depth >= 2) {
            if (depth == 2 && begin) {
                block.clear();
                tzid.clear();
                in_zone = upper == "BEGIN:VTIMEZONE";
            }
            block += line + "\r\n";
            // The whole TZID line serves as the key. Only depth 2 counts, which leaves out the
            // STANDARD and DAYLIGHT parts nested in the zone.
            if (in_zone && depth == 2 && upper.starts_with("TZID")) tzid = line;
        }
        if (end) {
            if (depth == 2) {
                if (in_zone) {
                    // emplace keeps the first block stored under a key, so a zone that comes along
                    // with many events is written once.
                    zones.emplace(tzid, block);
                } else {
                    events += block;
                }
                block.clear();
            }
            // A stray END must not push the depth below zero, or the components after it would be
            // missed.
            if (depth > 0) --depth;
        }
    }
}

}  // namespace

std::string normalized_server(const std::string& address) {
    std::string t = support::trim(address);
    size_t scheme = t.find("://");
    if (scheme == std::string::npos) {
        t = "https://" + t;
        // The length of "https", as if find() had met "://" in the completed address.
        scheme = 5;
    }
    // A user name or password written into the address would end up in the list and the
    // keyring's attributes, which anyone may read: the user name comes with --user.
    size_t host = scheme + 3;
    size_t end = t.find_first_of("/?#", host);
    size_t at = t.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= host) t.erase(host, at + 1 - host);
    return t;
}

// Each step needs the result of the one before, and a missing principal or home raises, so a
// returned Discovery has both. The calendar list may still be empty.
Discovery discover(const Account& account) {
    Discovery found;
    const std::string server = normalized_server(account.server);
    std::string principal = principal_at(account, server, found.trusted);
    // The address as given is tried first, since it may already lead to a principal. The leading
    // slash of the second address replaces the given path and keeps the host.
    if (principal.empty())
        principal = principal_at(account, resolve(server, "/.well-known/caldav"), found.trusted);
    if (principal.empty()) throw CalDavError(NOT_CALDAV);
    found.principal = principal;

    DavAnswer p = dav(account, "PROPFIND", principal, 0, PROPFIND_HOME, &found.trusted, {});
    if (p.status != 207) throw CalDavError(NOT_CALDAV);
    Doc pdoc = parse_xml(p.body);
    for (const auto& r : multistatus(pdoc.get())) {
        // The first home found wins, while addresses are gathered from every response.
        if (found.home.empty()) {
            std::string home = href_in(r.find(NS_CALDAV, "calendar-home-set"));
            if (!home.empty()) found.home = resolve(p.url, home);
        }
        if (const xmlNode* set = r.find(NS_CALDAV, "calendar-user-address-set"))
            for (const xmlNode* h : children(set, NS_DAV, "href"))
                found.addresses.push_back(text_of(h));
    }
    if (found.home.empty()) throw CalDavError(NOT_CALDAV);
    // The home its own principal names is where the server keeps this user's calendars,
    // on whichever of its hosts (iCloud's are on another).
    found.trusted.insert(origin_of(found.home).text);

    // Depth 1 brings the home and its direct members. holds_events() then drops whatever is not a
    // calendar, such as plain folders.
    DavAnswer h = dav(account, "PROPFIND", found.home, 1, PROPFIND_CALENDARS, &found.trusted, {});
    if (h.status == 404) throw CalDavError("the calendar home is missing on the server");
    if (h.status != 207) throw CalDavError(NOT_CALDAV);
    Doc hdoc = parse_xml(h.body);
    for (const auto& r : multistatus(hdoc.get()))
        if (holds_events(r)) found.calendars.push_back(calendar_of(r, h.url));
    return found;
}

CalendarInfo collection_state(const Account& account, const Discovery& found,
                              const std::string& href) {
    // The null in place of a trusted set means no new origin can be added: the password goes only
    // to those discovery found.
    DavAnswer a = dav(account, "PROPFIND", href, 0, PROPFIND_CALENDARS, nullptr, found.trusted);
    if (a.status == 404 || a.status == 410)
        throw CalDavError("the calendar is no longer on the server");
    if (a.status != 207) throw support::HTTPError(a.status, "not a calendar");
    Doc doc = parse_xml(a.body);
    for (const auto& r : multistatus(doc.get())) {
        // Only the first response is looked at, since depth 0 asks about the collection alone. A
        // multistatus without responses falls through to the error at the end.
        if (!holds_events(r)) throw CalDavError("the address is not a calendar");
        CalendarInfo c = calendar_of(r, a.url);
        // Keeps the address the caller asked with, even if the server spelled it differently or
        // redirected.
        c.href = href;
        return c;
    }
    throw CalDavError("the calendar is no longer on the server");
}

std::string calendar_text(const Account& account, const Discovery& found, const std::string& href,
                          const Window& window) {
    // The server picks the events that touch the window. The two times hold only digits, T and Z,
    // so they need no escaping inside the XML.
    const std::string query =
        R"(<?xml version="1.0" encoding="utf-8"?><c:calendar-query xmlns:d="DAV:" )"
        R"(xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><c:calendar-data/></d:prop>)"
        R"(<c:filter><c:comp-filter name="VCALENDAR"><c:comp-filter name="VEVENT">)"
        R"(<c:time-range start=")" +
        utc_text(window.start) + R"(" end=")" + utc_text(window.end) +
        R"("/></c:comp-filter></c:comp-filter></c:filter></c:calendar-query>)";
    DavAnswer a = dav(account, "REPORT", href, 1, query, nullptr, found.trusted);
    if (a.status == 404 || a.status == 410)
        throw CalDavError("the calendar is no longer on the server");
    if (a.status != 207) throw support::HTTPError(a.status, "the calendar could not be read");
    Doc doc = parse_xml(a.body);
    std::map<std::string, std::string> zones;
    std::string events;
    for (const auto& r : multistatus(doc.get()))
        if (const xmlNode* data = r.find(NS_CALDAV, "calendar-data")) {
            // Joins all the text below the element into one allocated string, which
            // take_components() reads before it is freed.
            xmlChar* content = xmlNodeGetContent(data);
            if (content) take_components(reinterpret_cast<const char*>(content), zones, events);
            xmlFree(content);
        }
    std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvel//CalDAV//EN\r\n";
    // Each answer carried a calendar of its own; here their parts share a single envelope, zones
    // first and then events. With no events the result is still a valid frame and never an empty
    // string, which fetch_caldav() depends on.
    for (const auto& [tzid, block] : zones) out += block;
    out += events;
    out += "END:VCALENDAR\r\n";
    return out;
}

// Gives the first mailto address in lower case without its prefix of seven characters:
// "MAILTO:U@h" becomes "u@h". Entries of other kinds, such as paths, are passed over; empty when
// no mailto is found.
std::string owner_address(const std::vector<std::string>& addresses) {
    for (const std::string& a : addresses) {
        std::string lower = support::to_lower_ascii(support::trim(a));
        if (lower.starts_with("mailto:")) return support::trim(lower.substr(7));
    }
    return "";
}

std::string account_name(const std::string& server, const std::string& user) {
    return user + "@" + server;
}

std::optional<AccountKey> parse_account_name(const std::string& name) {
    std::string t = support::trim(name);
    for (const char* scheme : {"@https://", "@http://"}) {
        size_t at = t.rfind(scheme);
        if (at != std::string::npos && at > 0) return AccountKey{t.substr(at + 1), t.substr(0, at)};
    }
    return std::nullopt;
}

calendars::CalendarEntry blank_caldav(const std::string& server, const std::string& user,
                                      const CalendarInfo& calendar,
                                      const calendars::CalendarList& existing) {
    support::ordered_json e = support::ordered_json::object();
    // The first 12 of the 32 hex digits.
    e["id"] = support::uuid4_hex().substr(0, 12);
    e["kind"] = CALDAV_KIND;
    e["name"] = calendar.name.empty() ? user : calendar.name;
    auto parts = support::parse_url(server);
    e["source"] = "CalDAV \u00b7 " + user + "@" + (parts ? parts->host : server);
    e["color"] = calendar.color.empty() ? calendars::next_free_color(existing) : calendar.color;
    e["enabled"] = true;
    // These three fields are what fetch_caldav() needs to find the calendar again. The password is
    // not among them: it is looked up in the keyring at each fetch.
    e["server"] = server;
    e["user"] = user;
    e["href"] = calendar.href;
    return calendars::CalendarEntry(std::move(e));
}

calendars::CalendarList add_caldav(const std::string& server, const std::string& user,
                                   const CalendarInfo& calendar, const std::string& name,
                                   const std::string& color) {
    return calendars::add_entry(
        [&](const calendars::CalendarEntry& e) {
            // A calendar is the same when kind, server, user and href agree. Its name and color
            // are left out, as either may change. The server is compared as text, so both sides
            // need the same spelling.
            return e.kind_text() == CALDAV_KIND && e.text("server") == server &&
                   e.text("user") == user && e.text("href") == calendar.href;
        },
        [&](const calendars::CalendarList& list) {
            return blank_caldav(server, user, calendar, list);
        },
        name, color);
}

namespace {

// A calendar's text with the marks it was read under; it is used again only while all three marks
// still match.
struct Remembered {
    std::string ctag, sync_token;
    TimePoint window_start;
    std::string text;
};

// Guards both maps. It is held for a lookup or a store and never during a request, so a slow
// server does not block the fetches of other calendars.
std::mutex g_mutex;
std::map<std::string, Discovery> g_accounts;      // by server and user
std::map<std::string, Remembered> g_collections;  // by server, user and href

}  // namespace

std::vector<Event> fetch_caldav(const calendars::CalendarEntry& entry) {
    const std::string server = entry.text("server"), user = entry.text("user"),
                      href = entry.text("href");
    if (server.empty() || user.empty() || href.empty())
        throw CalDavError("the calendar has no server, user or href");
    auto password = lookup_password(server, user);
    if (!password) throw CalDavError("the keyring holds no password for " + user);
    Account account{server, user, *password};
    // The line break keeps the parts apart: without it, "ab" with "c" and "a" with "bc" would
    // share a key.
    const std::string account_key = server + "\n" + user;

    Discovery found;
    {
        std::lock_guard lock(g_mutex);
        if (auto it = g_accounts.find(account_key); it != g_accounts.end()) found = it->second;
    }
    // discover() never returns an empty principal, so an empty one means the account is not in the
    // map yet. Once stored, it is not discovered again while the process runs.
    if (found.principal.empty()) {
        found = discover(account);
        // Each calendar's state is read afresh below, so the list is not worth keeping.
        found.calendars.clear();
        std::lock_guard lock(g_mutex);
        g_accounts[account_key] = found;
    }

    TimePoint now = support::now();
    Window window = window_for(now);
    // Read before the text on purpose of order: if the calendar changes between the two requests,
    // the newer text is stored under the older marks, and the next fetch sees a difference and
    // reads it again.
    CalendarInfo state = collection_state(account, found, href);
    const std::string collection_key = account_key + "\n" + href;
    std::string text;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_collections.find(collection_key);
        // A server that sends neither mark gives two empty strings, which would match every time
        // and hide changes, so such a calendar is read at each fetch. The window's start is
        // compared too, because a moved window lets in other events.
        bool marked = !state.ctag.empty() || !state.sync_token.empty();
        if (it != g_collections.end() && marked && it->second.ctag == state.ctag &&
            it->second.sync_token == state.sync_token && it->second.window_start == window.start)
            text = it->second.text;
    }
    if (text.empty()) {
        text = calendar_text(account, found, href, window);
        std::lock_guard lock(g_mutex);
        g_collections[collection_key] = {state.ctag, state.sync_token, window.start, text};
    }
    // Parsed at every call, even from remembered text, since the result also depends on the entry
    // and the current time.
    return events_from_ics(std::string_view(text), entry, owner_address(found.addresses), now);
}

}  // namespace quorvel::calendar_data::caldav
