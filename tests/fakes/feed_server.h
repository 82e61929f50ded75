#pragma once
// A loopback iCal feed server: fixtures, error statuses, redirects, slow and endless bodies.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace quorvel::testing {

struct FeedAnswer {
    std::string body;
    int status = 200;
    std::string location;                      // sent as Location (with a 3xx status)
    std::chrono::milliseconds piece_delay{0};  // pause before each piece of piece_size bytes
    size_t piece_size = 4096;
    bool endless = false;                // repeats body for ever (until the client hangs up)
    std::chrono::milliseconds delay{0};  // pause before answering at all
};

class FeedServer {
  public:
    FeedServer();
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    // "http://127.0.0.1:{port}{path}".
    std::string url(const std::string& path) const;
    void serve(const std::string& path, FeedAnswer answer);
    void serve(const std::string& path, const std::string& body, int status = 200);
    // Serves a file of tests/data (e.g. "ics/google_weekly_moved.ics").
    void serve_fixture(const std::string& path, const std::string& fixture);
    int hits(const std::string& path) const;
    int total_hits() const;
    // The most requests that were being answered at the same time.
    int max_in_flight() const;

  private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, FeedAnswer> m_answers;
    std::map<std::string, int> m_hits;
    int m_in_flight = 0;
    int m_max_in_flight = 0;
};

// The text of a file under tests/data.
std::string read_test_data(const std::string& name);

}  // namespace quorvel::testing
