/*
 * Listens on a loopback port and answers each connection with raw bytes chosen by path, with no
 * check that they form valid HTTP. An accept thread gives each connection a worker thread, which
 * reads the request, copies the matching answer under the mutex and sends it with the mutex
 * released. Tests may therefore register answers and read counts while connections are being
 * served. The destructor stops the accept thread before the workers, so none can start during the
 * teardown.
 */
#include "hostile_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace quorvel::testing {

// Gives no Content-Length: the body ends when the connection closes, unless `extra` declares a
// length, true or not.
std::string ok_head(const std::string& content_type, const std::string& extra) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + content_type + "\r\nConnection: close\r\n" +
           extra + "\r\n";
}

std::string redirect_head(const std::string& location) {
    return "HTTP/1.1 302 Found\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

HostileServer::HostileServer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) throw std::runtime_error("no socket for the hostile server");
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the kernel picks a free one, which getsockname reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    m_port = ntohs(addr.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

HostileServer::~HostileServer() {
    m_stopping = true;
    ::shutdown(m_listen, SHUT_RDWR);
    // Once this join returns, m_open and m_workers can no longer grow.
    m_acceptor.join();
    ::close(m_listen);
    {
        std::lock_guard lock(m_mutex);
        // Wakes workers blocked in recv or send; the lock is released before joining them because
        // each needs it to leave m_open.
        for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : m_workers) t.join();
}

std::string HostileServer::url(const std::string& path, const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

void HostileServer::on(const std::string& path, Misbehaviour answer) {
    std::lock_guard lock(m_mutex);
    m_answers[path] = std::move(answer);
}

int HostileServer::requests(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    auto it = m_requests.find(path);
    return it == m_requests.end() ? 0 : it->second;
}

void HostileServer::accept_loop() {
    while (!m_stopping) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(m_mutex);
        m_open.insert(fd);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void HostileServer::serve(int fd) {
    auto send_all = [&](const char* data, size_t n) {
        while (n > 0 && !m_stopping) {
            // Without MSG_NOSIGNAL, a client that hung up would raise SIGPIPE and end the test
            // process.
            ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
            if (sent <= 0) return false;  // the client hung up
            data += sent;
            n -= static_cast<size_t>(sent);
        }
        return !m_stopping;
    };
    // Waits `d`, or less when the server stops or the client hangs up.
    auto pause = [&](std::chrono::milliseconds d) {
        auto until = std::chrono::steady_clock::now() + d;
        while (!m_stopping && std::chrono::steady_clock::now() < until) {
            // Short slices let a long pause notice m_stopping; with a quiet client, a 1 ms pause
            // lasts about 20 ms.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char sink[512];  // whatever the client still sends is read and dropped
                if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0) return false;
            }
        }
        return !m_stopping;
    };

    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
        // Not HTTP (a TLS handshake, say): answer what came, as a server without TLS would.
        if (!std::isalpha(static_cast<unsigned char>(request[0]))) break;
    }
    // A request that is not HTTP has the path "".
    std::string path;
    if (size_t sp = request.find(' ');
        sp != std::string::npos && std::isalpha(static_cast<unsigned char>(request[0]))) {
        size_t end = request.find_first_of(" ?", sp + 1);
        // For "GET /a?x=1 HTTP/1.1", sp is 3 and end is 6, which gives "/a".
        path = request.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1);
    }
    Misbehaviour answer;
    bool known;
    {
        std::lock_guard lock(m_mutex);
        // The longest registered path that begins the request's path answers it.
        auto it = m_answers.end();
        // With "/a" and "/a/b" registered, "/a/b/c" gets "/a/b"; a registered "" matches every
        // path.
        for (auto a = m_answers.begin(); a != m_answers.end(); ++a)
            if (path.rfind(a->first, 0) == 0 &&
                (it == m_answers.end() || a->first.size() > it->first.size()))
                it = a;
        known = it != m_answers.end();
        if (known) {
            answer = it->second;
            // Counts under the registered path, before anything is sent; a 404 is not counted.
            ++m_requests[it->first];
        }
    }
    if (!known) {
        answer.head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    if (answer.silent) {
        pause(std::chrono::hours(1));
    } else if (send_all(answer.head.data(), answer.head.size())) {
        if (answer.drip.count() > 0) {
            for (size_t i = 0; answer.endless || i < answer.body.size(); ++i) {
                // An empty body stops here, before the modulo below would divide by zero.
                if (answer.body.empty() || !pause(answer.drip)) break;
                if (!send_all(&answer.body[i % answer.body.size()], 1)) break;
            }
        } else if (!answer.body.empty()) {
            do {
                if (!send_all(answer.body.data(), answer.body.size())) break;
            } while (answer.endless);
        }
    }
    {
        std::lock_guard lock(m_mutex);
        // Leaves the set before the close, as the kernel may reuse the number at once and the
        // destructor would then shut down a stranger's descriptor.
        m_open.erase(fd);
    }
    ::close(fd);
}

}  // namespace quorvel::testing
