// Raw bytes sent to the sign-in's loopback catcher as one request (request line, headers,
// anything): the catcher answers or hangs up, records only a code or an error carrying its
// state, and keeps serving the next connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_env.h"
#include "google_auth/catcher.h"
#include "google_auth/sign_in.h"

using namespace quorvel;

namespace {
void send_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return;  // the catcher may hang up on a bad request at once
        data += n;
        size -= static_cast<size_t>(n);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup_process();
    // A short state, so that the fuzzer finds requests that are recorded as well as refused.
    static google_auth::Catcher catcher("s");
    static int port = [] {
        int p = google_auth::free_port();
        catcher.start(p);
        return p;
    }();

    // Millions of short connections: each is closed with a reset (no TIME_WAIT left behind to
    // use up the loopback's ports), and a connect that fails is tried again for a while
    // before the catcher counts as gone.
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 200; ++attempt) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) fuzz::finding("no socket");
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            fd = -1;
            ::usleep(10000);
        }
    }
    if (fd < 0) fuzz::finding("the catcher stopped accepting connections");
    send_all(fd, data, size);
    ::shutdown(fd, SHUT_WR);  // the request ends here: no wait for the rest of it
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        answer.append(buf, static_cast<size_t>(n));
    ::close(fd);
    if (!answer.empty() && answer.rfind("HTTP/1.1 ", 0) != 0)
        fuzz::finding("an answer that is not HTTP");

    if (auto result = catcher.take()) {
        if (!result->count("code") && !result->count("error"))
            fuzz::finding("a result without code or error");
        if (!result->count("state") || result->at("state") != "s")
            fuzz::finding("a result with another state");
        for (const auto& [name, value] : *result)
            if (value.empty()) fuzz::finding("an empty value recorded for " + name);
    }
    return 0;
}
