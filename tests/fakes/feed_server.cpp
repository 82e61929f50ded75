/*
 * Answers GET requests on a loopback port from a table of prepared answers, on a server thread
 * that lives as long as the FeedServer. A test fills the table through serve; the handler counts
 * the request, copies the answer out and sends it whole, in timed pieces or without end. The table
 * and counters are shared by the test's thread and httplib's workers, so both sides take m_mutex.
 * The sleeps happen outside that lock, which lets slow requests overlap.
 */
#include "feed_server.h"

#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fakes/temp_home.h"
#include "support/url.h"

namespace quorvel::testing {

FeedServer::FeedServer() : m_server(std::make_unique<httplib::Server>()) {
    m_server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        FeedAnswer what;
        {
            std::lock_guard lock(m_mutex);
            m_max_in_flight = std::max(m_max_in_flight, ++m_in_flight);
        }
        // Its destructor lowers the count on both ways out, the early 404 and the normal end. A
        // chunked body is sent after the handler has returned, so that time is not counted.
        struct Leaving {
            FeedServer* server;
            ~Leaving() {
                std::lock_guard lock(server->m_mutex);
                --server->m_in_flight;
            }
        } leaving{this};
        {
            std::lock_guard lock(m_mutex);
            // Counted before the lookup, so requests answered with 404 show up in hits and
            // total_hits too.
            ++m_hits[req.path];
            auto it = m_answers.find(req.path);
            if (it == m_answers.end()) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            what = it->second;
        }
        if (what.delay.count() > 0) std::this_thread::sleep_for(what.delay);
        res.status = what.status;
        if (!what.location.empty()) res.set_header("Location", what.location);
        if (what.piece_delay.count() == 0 && !what.endless) {
            res.set_content(what.body, "text/calendar; charset=utf-8");
            return;
        }
        // The provider runs after the handler's locals are gone, so it shares ownership of the
        // answer.
        auto shared = std::make_shared<FeedAnswer>(std::move(what));
        res.set_chunked_content_provider(
            "text/calendar", [shared](size_t offset, httplib::DataSink& sink) {
                const FeedAnswer& w = *shared;
                if (w.piece_delay.count() > 0) std::this_thread::sleep_for(w.piece_delay);
                if (w.endless) {
                    std::string piece = w.body.empty() ? std::string(w.piece_size, 'x') : w.body;
                    return sink.write(piece.data(), piece.size());
                }
                if (offset >= w.body.size()) {
                    sink.done();
                    return true;
                }
                // With piece_size 4096, a body of 10000 bytes goes out as 4096, 4096 and 1808; the
                // next call has offset 10000 and ends the body.
                size_t n = std::min(w.piece_size, w.body.size() - offset);
                return sink.write(w.body.data() + offset, n);
            });
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("cannot bind the feed server");
    // The port is already bound here, and the constructor returns once the server runs, so a test
    // can connect at once.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FeedServer::~FeedServer() {
    // Makes listen_after_bind return; without it the join would wait for ever.
    m_server->stop();
    m_thread.join();
}

std::string FeedServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

int FeedServer::max_in_flight() const {
    std::lock_guard lock(m_mutex);
    return m_max_in_flight;
}

void FeedServer::serve(const std::string& path, FeedAnswer answer) {
    std::lock_guard lock(m_mutex);
    m_answers[support::percent_decode(path)] = std::move(answer);  // requests arrive decoded
}

void FeedServer::serve(const std::string& path, const std::string& body, int status) {
    FeedAnswer a;
    a.body = body;
    a.status = status;
    serve(path, std::move(a));
}

void FeedServer::serve_fixture(const std::string& path, const std::string& fixture) {
    serve(path, read_test_data(fixture));
}

int FeedServer::hits(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    auto it = m_hits.find(support::percent_decode(path));
    return it == m_hits.end() ? 0 : it->second;
}

int FeedServer::total_hits() const {
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (auto& [p, h] : m_hits) n += h;
    return n;
}

std::string read_test_data(const std::string& name) {
    std::ifstream in(test_data(name), std::ios::binary);
    if (!in) throw std::runtime_error("no test data " + name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace quorvel::testing
