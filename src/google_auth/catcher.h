#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace quorvel::google_auth {

// The page the browser shows after the redirect (and for every other request the catcher
// answers, such as the browser's icon request).
extern const std::string DONE_PAGE;

// The short-lived loopback server of one sign-in. Every GET, whatever its path, is answered
// with the done page; the first one that carries `code` or `error` is recorded as the result.
// Serves one request at a time on its own thread, bound to 127.0.0.1 only, and logs nothing.
class Catcher {
public:
    // From query-parameter name to its first non-empty value.
    using Result = std::map<std::string, std::string>;

    Catcher();
    ~Catcher();
    Catcher(const Catcher&) = delete;
    Catcher& operator=(const Catcher&) = delete;

    // Binds 127.0.0.1:port and starts serving. Raises support::Error when it cannot bind.
    void start(int port);
    // Ends the serving loop and closes the socket; waits for the serving thread.
    void stop();

    // Records the parameters of one request unless a result is already there.
    void do_GET(const std::multimap<std::string, std::string>& params);
    // Waits until a result is recorded or the deadline passes.
    bool wait_until(std::chrono::steady_clock::time_point deadline);
    // The recorded result, leaving none behind.
    std::optional<Result> take();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_recorded;
    std::optional<Result> m_result;
};

}  // namespace quorvel::google_auth
