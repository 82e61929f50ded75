/*
 * Performs HTTP requests with libcurl, one new handle per request. http_request translates an
 * HttpRequest into options and hands a Transfer to three callbacks, which fill the response or
 * note why they stopped the transfer. Once curl_easy_perform returns, those notes are looked at
 * before libcurl's own result code, and each kind of failure becomes its own exception. Two
 * settings come from outside the request: the calling thread's cancel flag and a time-out factor
 * shared by all threads.
 */
#include "support/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>

#include "support/text.h"
#include "support/url.h"

namespace quorvel::support {

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

std::atomic<double> g_timeout_scale{1.0};
// One per thread, so giving up one thread's requests leaves the others running; null means that
// nothing can cancel.
thread_local const std::atomic<bool>* t_cancel = nullptr;

// Must have finished before the first handle is made; call_once makes threads that arrive together
// wait for it.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The most a body's announced length reserves when the request sets no limit of its own.
constexpr uint64_t MAX_RESERVED_BODY = 64u << 20;

// What the callbacks of one request share; it lives on the stack of http_request. An exception
// must not pass through libcurl's C code, so it is parked in failure and rethrown after the
// transfer.
struct Transfer {
    const HttpRequest* req;
    HttpResponse* resp;
    std::exception_ptr failure;
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;
    bool too_large = false;
    uint64_t received = 0;
};

// Returning anything but len makes libcurl abort, so each return of 0 first records its reason.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    try {
        // Catches bodies that announced no length. With max_body 1000 and 900 bytes received, a
        // piece of 100 is taken and one of 101 ends the transfer.
        if (t->req->max_body && t->received + len > t->req->max_body) {
            t->too_large = true;
            return 0;
        }
        t->received += len;
        if (t->req->on_data)
            t->req->on_data(std::string_view(data, len));
        else
            t->resp->body.append(data, len);
    } catch (...) {
        t->failure = std::current_exception();
        return 0;
    }
    return len;
}

// libcurl calls this once per complete header line, status lines included.
size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or a 100 Continue): forget the previous headers.
        t->resp->headers.clear();
        // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the reason is "Not Found". A
        // status line without a second space gives an empty reason.
        size_t sp1 = line.find(' ');
        size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        // The server's own words end up in error texts the user sees: UTF-8 only.
        t->resp->reason = sp2 == std::string_view::npos ? "" : sanitize_utf8(line.substr(sp2 + 1));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        // Split at the first colon, so a value such as a URL keeps its own. Lower-case names let
        // header() and the check below compare directly.
        t->resp->headers.emplace_back(to_lower_ascii(line.substr(0, colon)),
                                      trim(line.substr(colon + 1)));
        // The body goes into one buffer of its announced length rather than growing by
        // doubling (a large feed's copies cost more than reading it).
        const auto& [name, value] = t->resp->headers.back();
        // The announced length is only a hint: one that is not a plain number or overflows
        // reserves nothing, and a huge one is cut to max_body or 64 MiB, so a header alone cannot
        // claim more memory.
        if (name == "content-length" && !t->req->on_data) {
            uint64_t announced = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), announced);
            uint64_t ceiling = t->req->max_body ? t->req->max_body : MAX_RESERVED_BODY;
            if (ec == std::errc() && end == value.data() + value.size())
                t->resp->body.reserve(static_cast<size_t>(std::min(announced, ceiling)));
        }
    }
    return len;
}

// A result other than 0 aborts the transfer. The cancel flag is looked at first, and also for
// requests without a progress function.
int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel && t->cancel->load()) {
        t->cancelled = true;
        return 1;
    }
    if (!t->req->on_progress) return 0;
    try {
        t->req->on_progress(static_cast<uint64_t>(now), static_cast<uint64_t>(total));
    } catch (...) {
        t->failure = std::current_exception();
        return 1;
    }
    return 0;
}

}  // namespace

// The base class is initialised first, so reason is still intact for the message and is moved from
// only afterwards.
HTTPError::HTTPError(int status, std::string reason, std::string body)
    : Error("HTTP Error " + std::to_string(status) + ": " + reason),
      m_status(status),
      m_reason(std::move(reason)),
      m_body(std::move(body)) {}

// Case does not matter; when a header was sent more than once, the first value is returned.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    std::string lower = to_lower_ascii(name);
    for (const auto& [k, v] : headers)
        if (k == lower) return v;
    return std::nullopt;
}

HttpResponse http_request(const HttpRequest& req) {
    // A thread already told to give up does not even connect.
    if (t_cancel && t_cancel->load()) throw Cancelled("given up");
    global_init();
    CurlHandle curl(curl_easy_init());
    if (!curl) throw NetworkError("cannot start an HTTP request");
    HttpResponse resp;
    Transfer t{&req, &resp, nullptr, t_cancel};
    CURL* c = curl.get();
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    // Redirects have a list of their own; both are needed to keep a request from reaching schemes
    // such as file.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its time-outs, which does not go well with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Quorvel");
    if (req.timeout.count() > 0) {
        double scaled = static_cast<double>(req.timeout.count()) * g_timeout_scale.load();
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, std::lround(scaled * 1000)));
        // Less than a byte a second over the time-out ends the transfer: a time-out per wait,
        // not per request, which also ends a body that trickles in a byte at a time.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT,
                         static_cast<long>(std::max<size_t>(1, req.min_rate)));
        // At least 1, since 0 would switch the limit off: 30 s scaled by 0.01 is 0.3 s, which
        // makes the connect limit 300 ms but would round to 0 here.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, std::lround(scaled)));
    }
    // Covers everything from name lookup to the last byte, redirects included.
    if (req.deadline.count() > 0) {
        double scaled = static_cast<double>(req.deadline.count()) * g_timeout_scale.load();
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(1L, std::lround(scaled * 1000)));
    }
    // Acts on an announced length; on_body enforces the same limit while the data arrives.
    if (req.max_body)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_body));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // libcurl calls on_progress only with this set to 0, and cancelling depends on that call.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    Slist headers;
    for (const auto& [k, v] : req.headers) {
        std::string line = k + ": " + v;
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) throw NetworkError("cannot build request headers");
        // Appending returns the head of the same list, so the old pointer is released, not freed.
        // When it fails, the list is unchanged and still owned.
        headers.release();
        headers.reset(next);
    }
    // Not copied by libcurl: the list has to live until the transfer is over.
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (req.body) {
        // This also turns the request into a POST. The bytes are not copied, so req.body must stay
        // unchanged during the transfer; the explicit size lets it contain null bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    }
    // Only replaces the method word, for example with PUT. A POST without a body needs the empty
    // fields below, or libcurl would send a GET.
    if (req.method != "GET" && req.method != "POST")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    else if (req.method == "POST" && !req.body)
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");

    CURLcode rc = curl_easy_perform(c);
    // A stop by a callback reaches rc only as a general write or abort error, so the recorded
    // reasons come first.
    if (t.failure) std::rethrow_exception(t.failure);
    if (t.cancelled) throw Cancelled("given up");
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        throw ResponseTooLarge("response larger than " + std::to_string(req.max_body) + " bytes");
    if (rc != CURLE_OK) {
        // errbuf stays empty when libcurl has no details; the general text for the code is used
        // then.
        std::string msg = sanitize_utf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
        // Both the wait limits and the deadline end up here.
        if (rc == CURLE_OPERATION_TIMEDOUT) throw Timeout("timed out: " + msg);
        throw NetworkError(msg);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    resp.status = static_cast<int>(status);
    char* final_url = nullptr;
    // The string belongs to the handle, so it is copied before the handle goes.
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &final_url);
    if (final_url) resp.final_url = final_url;
    // With follow_redirects off, a 3xx status raises too. The body in the error is empty if
    // on_data took it.
    if (req.raise_for_status && (resp.status < 200 || resp.status > 299))
        throw HTTPError(resp.status, resp.reason, resp.body);
    return resp;
}

void cancel_requests_on(const std::atomic<bool>* flag) {
    t_cancel = flag;
}

// Scales deadlines as well as time-outs, for requests that any thread starts from now on.
void scale_timeouts_for_tests(double factor) {
    g_timeout_scale = factor;
}

HttpResponse http_get(const std::string& url, const Headers& headers,
                      std::chrono::seconds timeout) {
    HttpRequest r;
    r.url = url;
    r.headers = headers;
    r.timeout = timeout;
    return http_request(r);
}

HttpResponse http_post_form(const std::string& url,
                            const std::vector<std::pair<std::string, std::string>>& fields,
                            std::chrono::seconds timeout, const Headers& headers) {
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.headers = headers;
    // Added after the caller's headers without looking for one already there, so callers leave
    // Content-Type out.
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    r.body = form_encode(fields);
    r.timeout = timeout;
    return http_request(r);
}

}  // namespace quorvel::support
