#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorvel::google_auth {

// The page the browser shows after the redirect (and for every other request the catcher
// answers, such as the browser's icon request).
extern const std::string DONE_PAGE;

// The short-lived loopback server of one sign-in, bound to 127.0.0.1 only, logging nothing.
// Only a redirect that carries this sign-in's state can end it; any other process on the
// machine can connect, so a request with another state is refused and the wait goes on, and
// each connection gets a few seconds to send its request before it is dropped: a client that
// sends nothing, or a byte now and then, holds one of several places for that long and never
// keeps the real redirect out. When every place is taken, a connection that has sent nothing
// makes way; one that has begun its request is never pushed out by another. (cpp-httplib times out
// each read, not the request, so a trickling client would hold its worker for ever: hence this
// small server of its own.)
class Catcher {
  public:
    // From query-parameter name to its first non-empty value.
    using Result = std::map<std::string, std::string>;
    struct Answer {
        int status;
        std::string content_type;
        std::string body;
    };

    // How long a connection may take to send its request, from the moment it is accepted.
    static constexpr std::chrono::seconds READ_DEADLINE{5};
    // Connections served at once; one more makes the oldest idle one make way. Room for a
    // crowd of local clients each in the middle of a request, beside the browser.
    static constexpr size_t MAX_CONNECTIONS = 64;
    // Connections accepted between two reads of those already open.
    static constexpr size_t ACCEPTS_PER_ROUND = 8;
    // The longest request head read; a longer one is refused.
    static constexpr size_t MAX_HEAD = 16 * 1024;

    explicit Catcher(std::string expected_state);
    ~Catcher();
    Catcher(const Catcher&) = delete;
    Catcher& operator=(const Catcher&) = delete;

    // Binds 127.0.0.1:port and starts serving. Raises support::Error when it cannot bind.
    void start(int port);
    // Ends the serving loop, closes every socket and waits for the serving thread.
    void stop();

    // The answer to a GET with these query parameters. A redirect (code or error) whose state
    // is this sign-in's is recorded, unless one is recorded already.
    Answer do_GET(const std::multimap<std::string, std::string>& params);
    // The answer to a whole request head ("GET /?… HTTP/1.1", headers): any other method,
    // or a head that is not HTTP, is refused.
    Answer answer(const std::string& head);
    // Waits until a result is recorded or the deadline passes.
    bool wait_until(std::chrono::steady_clock::time_point deadline);
    // The recorded result, leaving none behind.
    std::optional<Result> take();

  private:
    void serve();

    const std::string m_state;
    int m_listen = -1;
    int m_wake = -1;  // an eventfd that ends the serving loop
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_recorded;
    std::optional<Result> m_result;
};

}  // namespace quorvel::google_auth
