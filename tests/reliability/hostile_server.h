#pragma once
// A loopback server that misbehaves on purpose. It speaks HTTP/1.1 by hand over its own
// sockets, so it can lie about lengths, never finish, trickle, or not speak HTTP at all.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

struct Misbehaviour {
    // Sent first, as is: a status line and headers, ending in the blank line (or not: a
    // server may stop at any byte).
    std::string head;
    // Sent after the head; with `endless`, again and again until the client hangs up.
    std::string body;
    bool endless = false;
    // When set, the body goes out one byte at a time with this pause before each byte.
    std::chrono::milliseconds drip{0};
    // Reads the request and then sends nothing at all, keeping the connection open.
    bool silent = false;
};

class HostileServer {
  public:
    HostileServer();
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    // "{scheme}://127.0.0.1:{port}{path}"
    std::string url(const std::string& path, const std::string& scheme = "http") const;
    // Every request whose path (without query) begins with `path` gets this answer (the
    // longest such `path` wins); others a 404. What is not HTTP at all (a TLS handshake)
    // has the path "".
    void on(const std::string& path, Misbehaviour answer);
    // Requests answered through `path`.
    int requests(const std::string& path) const;

  private:
    void accept_loop();
    void serve(int fd);

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::map<std::string, Misbehaviour> m_answers;
    std::map<std::string, int> m_requests;
    std::set<int> m_open;
    std::vector<std::thread> m_workers;
};

// A head for a 200 answer with these extra header lines (each ending in \r\n).
std::string ok_head(const std::string& content_type, const std::string& extra = "");
// A head for a redirect to `location`.
std::string redirect_head(const std::string& location);

}  // namespace quorvel::testing
