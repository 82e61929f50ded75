#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"

namespace quorvel::support {

// Connection, name lookup, TLS and protocol failures.
QUORVEL_DEFINE_ERROR(NetworkError, Error);
// The time-out of a request ran out (connecting, or one wait for data).
class Timeout : public NetworkError {
  public:
    using NetworkError::NetworkError;
    const char* kind() const noexcept override { return "Timeout"; }
};
// The response body grew past the request's limit.
QUORVEL_DEFINE_ERROR(ResponseTooLarge, NetworkError);
// The request was given up: its answer is no longer awaited (cancel_requests_on).
QUORVEL_DEFINE_ERROR(Cancelled, NetworkError);

// An error status; what() is "HTTP Error {status}: {reason}".
class HTTPError : public Error {
  public:
    HTTPError(int status, std::string reason, std::string body = {});
    const char* kind() const noexcept override { return "HTTPError"; }
    int status() const { return m_status; }
    const std::string& reason() const { return m_reason; }
    const std::string& body() const { return m_body; }

  private:
    int m_status;
    std::string m_reason, m_body;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::optional<std::string> body;  // sent as is (POST a form: form_encode + its header)
    // Limits connecting and each wait for data: a transfer averaging under `min_rate` bytes a
    // second over this long ends with Timeout.
    std::chrono::seconds timeout{30};
    size_t min_rate = 1;
    // Limits the whole transfer (0: none), so a body trickling in just fast enough to pass
    // the waits still ends: one calendar must not hold a refresh of all of them for ever.
    std::chrono::seconds deadline{120};
    bool follow_redirects = true;  // only to http and https
    // Statuses outside 200-299 raise HTTPError when true; otherwise they are returned.
    bool raise_for_status = true;
    // Largest body accepted, kept in memory or handed to on_data; 0 means no limit. A larger
    // announced Content-Length is refused before any of the body is read.
    size_t max_body = 0;
    // When set, the body is handed over piece by piece instead of being kept.
    std::function<void(std::string_view)> on_data;
    // Called with the bytes received so far and the announced total (0 when unknown).
    std::function<void(uint64_t, uint64_t)> on_progress;
};

struct HttpResponse {
    int status = 0;
    std::string reason;
    std::string body;
    std::string final_url;
    Headers headers;  // of the final response, names lower case
    std::optional<std::string> header(std::string_view name) const;
};

// Performs one request through libcurl (http and https only). Raises NetworkError, Timeout,
// ResponseTooLarge, HTTPError (see raise_for_status), or what on_data raises.
HttpResponse http_request(const HttpRequest& request);

// From now on every request of the calling thread ends with Cancelled once `*flag` is set
// (at most about a second later: libcurl looks at least that often while it waits), and
// one begun after that fails at once; nullptr ends this. The flag must outlive the requests.
void cancel_requests_on(const std::atomic<bool>* flag);

// Tests only: multiplies every request's time-out (1 in the application), so that a test
// of a stalled server waits seconds where the application waits half a minute.
void scale_timeouts_for_tests(double factor);

HttpResponse http_get(const std::string& url, const Headers& headers = {},
                      std::chrono::seconds timeout = std::chrono::seconds(30));
HttpResponse http_post_form(const std::string& url,
                            const std::vector<std::pair<std::string, std::string>>& fields,
                            std::chrono::seconds timeout = std::chrono::seconds(30),
                            const Headers& headers = {});

}  // namespace quorvel::support
