#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/http.h"

namespace quorvel::support {

// A loopback server for the client's behaviour: statuses, redirects, slow and large bodies.
class HttpClient : public ::testing::Test {
  protected:
    void SetUp() override {
        // Echoes X-Test, which lets a test see whether a request header survived a redirect.
        server.Get("/ok", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("hello " + req.get_header_value("X-Test"), "text/plain");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nope", "text/plain");
        });
        server.Get("/to-ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/ok");
        });
        server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        server.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            // Sends one byte and then goes silent, so the client has status, headers and some body
            // before the wait begins. A time-out that covered only connecting or the first byte
            // would miss this.
            res.set_chunked_content_provider(
                "text/plain", [](size_t offset, httplib::DataSink& sink) {
                    if (offset == 0) {
                        sink.write("x", 1);
                        return true;
                    }
                    // curl tells a stall from a slow start only after a second or two more than
                    // the time-out: stall well past that.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
                    sink.done();
                    return true;
                });
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(100000, 'b'), "text/plain");
        });
        server.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        // Binding comes before the thread starts, so the port is known to url() and connections
        // have somewhere to go.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        // stop() makes listen_after_bind() return; without it join() would wait for ever, and a
        // thread destroyed while still joinable ends the process.
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    httplib::Server server;
    int port = 0;
    std::thread thread;
};

TEST_F(HttpClient, GetsFollowsRedirectsAndPostsForms) {
    // The header is set on the first request, yet /ok answers "hello there": it was sent again
    // after the redirect.
    auto r = http_get(url("/to-ok"), {{"X-Test", "there"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello there");
    EXPECT_EQ(r.final_url, url("/ok"));
    // The lookup is in lower case although the server sends "Content-Type": header names are
    // matched without regard to case.
    EXPECT_EQ(r.header("content-type"), "text/plain");
    auto p = http_post_form(url("/form"), {{"code", "a b"}, {"grant_type", "authorization_code"}});
    // Fields keep the order given, and a space becomes %20, not a plus sign.
    EXPECT_EQ(p.body, "application/x-www-form-urlencoded|code=a%20b&grant_type=authorization_code");
}

TEST_F(HttpClient, ErrorStatusCarriesStatusAndReason) {
    try {
        http_get(url("/missing"));
        FAIL() << "no error for 404";
    } catch (const HTTPError& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_STREQ(e.what(), "HTTP Error 404: Not Found");
        EXPECT_EQ(e.body(), "nope");
        EXPECT_STREQ(e.kind(), "HTTPError");
    }
    HttpRequest req;
    req.url = url("/missing");
    // With this off, a 404 comes back as an ordinary response and the caller has to look at the
    // status.
    req.raise_for_status = false;
    EXPECT_EQ(http_request(req).status, 404);
}

TEST_F(HttpClient, RefusesRedirectsOutsideHttp) {
    // The server is reached and answers; it is the target's scheme that is refused, just as when
    // the caller asks for it directly below.
    EXPECT_THROW(http_get(url("/to-file")), NetworkError);
    EXPECT_THROW(http_get("file:///etc/passwd"), NetworkError);
}

TEST_F(HttpClient, WaitForDataTimesOutAndBodiesAreCapped) {
    HttpRequest slow;
    slow.url = url("/stall");
    // One second against the five that /stall keeps silent.
    slow.timeout = std::chrono::seconds(1);
    try {
        http_request(slow);
        FAIL() << "no time-out";
    } catch (const Timeout& e) {
        EXPECT_STREQ(e.kind(), "Timeout");
    }
    HttpRequest big;
    big.url = url("/big");
    // The body is 100000 bytes, a hundred times this cap.
    big.max_body = 1000;
    EXPECT_THROW(http_request(big), ResponseTooLarge);
    // Zero lifts the cap: the same 100000 bytes now arrive in full.
    big.max_body = 0;
    size_t streamed = 0;
    uint64_t last_progress = 0;
    // Pieces may come in any sizes, so only their sum is checked. Progress reports a running
    // total, so its last value is the whole length.
    big.on_data = [&](std::string_view piece) { streamed += piece.size(); };
    big.on_progress = [&](uint64_t got, uint64_t) { last_progress = got; };
    http_request(big);
    EXPECT_EQ(streamed, 100000u);
    EXPECT_EQ(last_progress, 100000u);
}

// A reader whose answer is no longer awaited: its request waiting on a stalled body ends
// (the stall would otherwise answer after 5 s), and so does any it begins later, while
// another thread's requests go on; with the flag taken away it reads again.
TEST_F(HttpClient, ACancelledThreadsRequestsEnd) {
    std::atomic<bool> cancel{false};
    cancel_requests_on(&cancel);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    try {
        http_get(url("/stall"));
        ADD_FAILURE() << "the stalled request was not given up";
    } catch (const Cancelled& e) {
        EXPECT_STREQ(e.kind(), "Cancelled");
    }
    setter.join();
    EXPECT_THROW(http_get(url("/ok")), Cancelled);
    std::thread other([&] { EXPECT_EQ(http_get(url("/ok")).status, 200); });
    other.join();
    cancel_requests_on(nullptr);
    EXPECT_EQ(http_get(url("/ok")).status, 200);
}

TEST(HttpClientOffline, ConnectionRefusedIsANetworkError) {
    // A port that was free a moment ago and has nobody listening: refused at once.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the kernel for a free one; getsockname then tells which it
    // chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // Timeout is caught ahead of NetworkError so that a time-out fails the test even where it is a
    // kind of NetworkError.
    try {
        http_get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
        FAIL() << "no failure";
    } catch (const Timeout&) {
        FAIL() << "a refused connection is not a time-out";
    } catch (const NetworkError&) {
    }
}

}  // namespace quorvel::support
