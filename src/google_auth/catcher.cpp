#include "google_auth/catcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "support/error.h"
#include "support/url.h"

namespace quorvel::google_auth {

const std::string DONE_PAGE = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Quorvel</title>
<style>
  html, body { height: 100%; }
  body { margin: 0; background: #16181C; color: #ECEEF1;
         font: 15px system-ui, -apple-system, "Segoe UI", "Inter", sans-serif;
         display: flex; align-items: center; justify-content: center; }
  main { text-align: center; }
  .title { font-size: 17px; font-weight: 600; }
  .hint { color: #9BA1AA; }
</style>
</head>
<body>
<main>
<p class="title">Signed in.</p>
<p class="hint">You can close this tab and go back to Quorvel.</p>
</main>
</body>
</html>
)";

namespace {

const std::string NOT_OURS_PAGE = "This is not the sign-in Quorvel is waiting for.\n";

using Clock = std::chrono::steady_clock;

// Same length and bytes, in a time that does not tell how much of a guess was right.
bool same_secret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences are collected over the full length instead of leaving at the first one, which
    // would make the time depend on the guess.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A query's parameters as a browser writes them: "+" is a space, then %XX.
std::multimap<std::string, std::string> query_params(const std::string& target) {
    std::multimap<std::string, std::string> out;
    size_t q = target.find('?');
    if (q == std::string::npos) return out;
    // The fragment is cut off: in "/?a=1#x" the "?" is at 1 and the "#" at 5, which leaves the 3
    // characters "a=1". Without a "#" the length is huge and substr stops at the end.
    std::string query = target.substr(q + 1, target.find('#', q) - q - 1);
    // The plus signs must be replaced before decoding, or a real plus sent as %2B would turn into
    // a space.
    auto decode = [](std::string s) {
        std::replace(s.begin(), s.end(), '+', ' ');
        return support::percent_decode(s);
    };
    for (size_t i = 0; i <= query.size();) {
        size_t end = std::min(query.find('&', i), query.size());
        std::string pair = query.substr(i, end - i);
        if (!pair.empty()) {
            // Splits at the first "=", so "a=b=c" gives the value "b=c"; a name without "=" gets
            // an empty value.
            size_t eq = pair.find('=');
            out.emplace(decode(pair.substr(0, eq)),
                        eq == std::string::npos ? "" : decode(pair.substr(eq + 1)));
        }
        i = end + 1;
    }
    return out;
}

std::string reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 405:
            return "Method Not Allowed";
        default:
            return "Error";
    }
}

std::string response(const Catcher::Answer& a) {
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) + "\r\n";
    if (a.status == 405) out += "Allow: GET\r\n";
    // The length is counted in bytes of the body, and the connection is closed after one answer,
    // so no second request is read from it.
    out += "Content-Type: " + a.content_type +
           "\r\nContent-Length: " + std::to_string(a.body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + a.body;
    return out;
}

// The end of a request head (after its blank line), or npos while it is incomplete.
size_t head_end(const std::string& in) {
    // Accepts blank lines made of CRLF or of bare LF and takes whichever comes first. For "GET /
    // HTTP/1.1" followed by two CRLFs the match is at 14 and the head ends at 18.
    size_t crlf = in.find("\r\n\r\n");
    size_t lf = in.find("\n\n");
    if (crlf != std::string::npos && (lf == std::string::npos || crlf + 2 <= lf)) return crlf + 4;
    return lf == std::string::npos ? std::string::npos : lf + 2;
}

struct Connection {
    int fd;
    Clock::time_point deadline;
    std::string in;
};

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

Catcher::Catcher(std::string expected_state) : m_state(std::move(expected_state)) {}

Catcher::~Catcher() {
    stop();
}

void Catcher::start(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw support::Error(std::string("cannot open a socket: ") + std::strerror(errno));
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 128) != 0) {
        ::close(fd);
        throw support::Error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(fd);
        throw support::Error(std::string("cannot make an event: ") + std::strerror(errno));
    }
    m_listen = fd;
    m_wake = wake;
    m_thread = std::thread([this] { serve(); });
}

void Catcher::stop() {
    // Nothing to do if never started or already stopped, so the destructor may follow an explicit
    // stop().
    if (!m_thread.joinable()) return;
    uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
    // The thread polls both descriptors, so they are closed after it has ended; closed earlier,
    // their numbers could be reused under it.
    m_thread.join();
    close_fd(m_listen);
    close_fd(m_wake);
}

void Catcher::serve() {
    std::vector<Connection> conns;  // in the order they were accepted
    auto drop = [&](size_t i) {
        ::close(conns[i].fd);
        conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
    };
    // Reads what has come; true when the connection is over (answered, closed or failed).
    auto read_some = [&](Connection& c) {
        char buf[4096];
        ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
        if (got <= 0) return true;
        c.in.append(buf, static_cast<size_t>(got));
        size_t end = head_end(c.in);
        if (end == std::string::npos && c.in.size() <= MAX_HEAD) return false;
        Answer a = end == std::string::npos || end > MAX_HEAD
                       ? Answer{400, "text/plain; charset=utf-8", "Request too large.\n"}
                       : answer(c.in.substr(0, end));
        std::string out = response(a);
        // A small answer to a fresh connection fits its send buffer; what does not is lost.
        (void)::send(c.fd, out.data(), out.size(), MSG_NOSIGNAL);
        ::shutdown(c.fd, SHUT_WR);
        return true;
    };
    // Only a connection that has sent nothing yet ever makes way for a new one, the one
    // that has waited longest first: whoever has begun a request (the browser with its
    // redirect) keeps its place until it is answered or its read deadline passes.
    auto room = [&] {
        if (conns.size() < MAX_CONNECTIONS) return true;
        for (size_t i = 0; i < conns.size(); ++i)
            if (conns[i].in.empty()) {
                drop(i);
                return true;
            }
        return false;
    };
    for (;;) {
        // Every place taken by a begun request: new connections wait in the listen queue.
        bool full = conns.size() >= MAX_CONNECTIONS &&
                    std::none_of(conns.begin(), conns.end(),
                                 [](const Connection& c) { return c.in.empty(); });
        std::vector<pollfd> fds = {{m_wake, POLLIN, 0},
                                   {m_listen, static_cast<short>(full ? 0 : POLLIN), 0}};
        for (const auto& c : conns) fds.push_back({c.fd, POLLIN, 0});
        // Asleep until a connection or the earliest read deadline; with no connection, until one.
        int wait_ms = -1;
        if (!conns.empty()) {
            auto next = conns.front().deadline;
            for (const auto& c : conns) next = std::min(next, c.deadline);
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            wait_ms = static_cast<int>(std::max<long long>(wait.count(), 0));
        }
        int n = ::poll(fds.data(), fds.size(), wait_ms);
        if (n < 0 && errno != EINTR) return;
        if (fds[0].revents) return;

        // Read what has come, back to front so that dropping keeps the indices right.
        for (size_t i = conns.size(); i-- > 0;)
            if (fds[i + 2].revents && read_some(conns[i])) drop(i);
        auto now = Clock::now();
        for (size_t i = conns.size(); i-- > 0;)
            if (conns[i].deadline <= now) drop(i);

        // A few at a time, so that the connections just accepted are read before a crowd
        // behind them in the queue could push them out.
        if (fds[1].revents & POLLIN) {
            for (size_t taken = 0; taken < ACCEPTS_PER_ROUND && room(); ++taken) {
                int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) break;
                conns.push_back({fd, Clock::now() + READ_DEADLINE, {}});
                // A browser sends its request with the connection: often it is there already.
                if (read_some(conns.back())) drop(conns.size() - 1);
            }
        }
    }
}

// For "GET /?code=x HTTP/1.1" the spaces are at 3 and 12, so the target is the 8 characters
// between them. The header lines are ignored.
Catcher::Answer Catcher::answer(const std::string& head) {
    std::string line = head.substr(0, head.find_first_of("\r\n"));
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos || line.compare(sp2 + 1, 7, "HTTP/1.") != 0)
        return {400, "text/plain; charset=utf-8", "Bad request.\n"};
    if (line.compare(0, sp1, "GET") != 0)
        return {405, "text/plain; charset=utf-8", "Only GET is answered here.\n"};
    return do_GET(query_params(line.substr(sp1 + 1, sp2 - sp1 - 1)));
}

Catcher::Answer Catcher::do_GET(const std::multimap<std::string, std::string>& params) {
    Result got;
    // Equal names keep their order in a multimap, so "code=&code=x" records "x": empty values are
    // passed over and the first other one stays.
    for (const auto& [name, value] : params)
        if (!value.empty() && !got.count(name)) got.emplace(name, value);
    const Answer done{200, "text/html; charset=utf-8", DONE_PAGE};
    // The browser's other requests (its icon) carry none of these.
    if (!got.count("code") && !got.count("error") && !got.count("state")) return done;
    auto state = got.find("state");
    if (state == got.end() || !same_secret(state->second, m_state))
        return {400, "text/plain; charset=utf-8", NOT_OURS_PAGE};
    // The right state with neither a code nor an error is answered politely but does not end the
    // wait.
    if (!got.count("code") && !got.count("error")) return done;
    {
        std::lock_guard lock(m_mutex);
        if (m_result) return done;  // the first redirect wins
        m_result = std::move(got);
    }
    m_recorded.notify_all();
    return done;
}

bool Catcher::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    // The predicate covers a result recorded before the wait began as well as spurious wake-ups.
    return m_recorded.wait_until(lock, deadline, [this] { return m_result.has_value(); });
}

std::optional<Catcher::Result> Catcher::take() {
    std::lock_guard lock(m_mutex);
    std::optional<Result> out = std::move(m_result);
    // Moving from an optional leaves it engaged, so without the reset wait_until() would still
    // report a result.
    m_result.reset();
    return out;
}

}  // namespace quorvel::google_auth
