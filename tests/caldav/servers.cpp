/*
 * Starts real and fake CalDAV servers as child processes on loopback and sends them requests for
 * the tests. Each server class keeps its files in a scratch folder of its own, launches its
 * program through Server with the output going to a log there, and returns from its constructor
 * once the server accepts connections or, for the fake, has written its port to a file. Folder
 * members are declared before the process, so destruction ends the process first and then removes
 * the folder it was using. The fake takes its calendar data and reports its requests through plain
 * files in that folder.
 */
#include "servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/http.h"
#include "support/process.h"
#include "temp_home.h"

namespace quorvel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ScratchDir::ScratchDir() {
    // mkdtemp writes the chosen name over the six X's in place, so it needs this writable buffer;
    // afterwards tmpl holds the real path.
    std::string tmpl = (fs::temp_directory_path() / "quorvel-caldav-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

ScratchDir::~ScratchDir() {
    // The error_code overload reports a failed removal here instead of throwing, since an
    // exception leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

Server::Server(const std::vector<std::string>& argv, const fs::path& log) {
    // Under coreutils' timeout, so a server outlives no test run for long.
    std::vector<std::string> full = {"timeout", "-k", "5", "600"};
    full.insert(full.end(), argv.begin(), argv.end());
    // These pointers refer to the strings inside full, so full must stay unchanged until execvp
    // has run. The null at the end marks the end of the list for execvp.
    std::vector<char*> args;
    for (auto& a : full) args.push_back(a.data());
    args.push_back(nullptr);
    // O_CLOEXEC closes this descriptor at exec, while the copies dup2 makes as 1 and 2 do not
    // inherit the flag and stay open for the program's output.
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("cannot open " + log.string());
    m_pid = ::fork();
    // The child leaves by _exit, so it neither returns into the test code nor runs the parent's
    // exit handlers. A program that cannot be run does not make this constructor throw; the caller
    // notices when its wait for the port runs out.
    if (m_pid == 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out);
    if (m_pid < 0) throw std::runtime_error("cannot start " + argv[0]);
}

Server::~Server() {
    // kill with 0 or -1 would signal a whole group of processes, or every one it may, so only a
    // real child gets past here.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    // SIGTERM goes to timeout, which passes it on to its program. 100 polls 20 ms apart give about
    // 2 s to end before SIGKILL; a successful waitpid also reaps the child, so no zombie is left.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

// The port in addr stays 0, which makes the kernel pick an unused one; getsockname then reads it
// back. Nothing holds the port after the return, so the server should be started on it at once.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("bind failed");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

void wait_for_port(int port) {
    auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        // Each try takes a new socket, because one whose connect failed cannot portably be used
        // again.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up) return;
        std::this_thread::sleep_for(50ms);
    }
    throw std::runtime_error("no server came up on port " + std::to_string(port));
}

namespace {
// The body goes to curl on standard input, and --data-binary keeps its line ends, which iCalendar
// text depends on. The answer's own body is dropped, so r.out holds just the status code.
void dav_call(const std::string& method, const std::string& url, const std::string& user,
              const std::string& password, const std::string& body, const std::string& type) {
    auto r = support::run_program(
        {"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-X", method, "-u",
         user + ":" + password, "-H", "Content-Type: " + type, "--data-binary", "@-", url},
        30s, body);
    // curl counts an HTTP error as a successful run, so the code's first digit decides: 201
    // passes, 401 throws. Without any answer curl prints 000, which throws too.
    if (r.out.empty() || r.out[0] != '2')
        throw std::runtime_error(method + " " + url + " answered " + r.out + r.err);
}
}  // namespace

Radicale::Radicale(const std::vector<std::pair<std::string, std::string>>& users)
    : m_port(free_port()) {
    fs::path dir = m_dir.path();
    for (size_t i = 0; i < users.size(); ++i) {
        std::vector<std::string> argv = {"htpasswd", "-B", "-b"};
        // -c creates the file anew, so it is given for the first user only; with a later one it
        // would wipe out the users before.
        if (i == 0) argv.push_back("-c");
        for (const std::string& a : {(dir / "users").string(), users[i].first, users[i].second})
            argv.push_back(a);
        auto r = support::run_program(argv, 30s);
        if (r.exit_code != 0) throw std::runtime_error("htpasswd: " + r.err);
    }
    // The temporary stream is closed at the end of this statement, so the whole configuration is
    // on disk before the server starts.
    std::ofstream(dir / "config") << "[server]\nhosts = 127.0.0.1:" << m_port
                                  << "\n[auth]\ntype = htpasswd\nhtpasswd_filename = "
                                  << (dir / "users").string()
                                  << "\nhtpasswd_encryption = bcrypt\n[rights]\ntype = "
                                     "owner_only\n[storage]\nfilesystem_folder = "
                                  << (dir / "collections").string()
                                  << "\n[logging]\nlevel = info\n";
    m_server =
        std::make_unique<Server>(std::vector<std::string>{"/usr/bin/python3", "-m", "radicale",
                                                          "--config", (dir / "config").string()},
                                 dir / "log");
    // If this throws, the members already built are destroyed, which stops the server and removes
    // the folder.
    wait_for_port(m_port);
}

std::string Radicale::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void Radicale::make_calendar(const std::string& user, const std::string& password,
                             const std::string& path, const std::string& name,
                             const std::string& color, bool todos_only) const {
    // One extended MKCOL sets type, name and color together. name and color go in unchanged, so
    // they must already be valid as XML text.
    std::string body =
        R"(<?xml version="1.0"?><d:mkcol xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" )"
        R"(xmlns:a="http://apple.com/ns/ical/"><d:set><d:prop><d:resourcetype><d:collection/>)"
        R"(<c:calendar/></d:resourcetype><d:displayname>)" +
        name + "</d:displayname><a:calendar-color>" + color + "</a:calendar-color>" +
        (todos_only ? R"(<c:supported-calendar-component-set><c:comp name="VTODO"/>)"
                      R"(</c:supported-calendar-component-set>)"
                    : "") +
        "</d:prop></d:set></d:mkcol>";
    dav_call("MKCOL", url(path), user, password, body, "application/xml");
}

void Radicale::put(const std::string& user, const std::string& password, const std::string& path,
                   const std::string& ics) const {
    dav_call("PUT", url(path), user, password, ics, "text/calendar");
}

Xandikos::Xandikos() : m_port(free_port()) {
    m_server = std::make_unique<Server>(
        std::vector<std::string>{"xandikos", "--defaults", "-d", (m_dir.path() / "data").string(),
                                 "-l", "127.0.0.1", "-p", std::to_string(m_port)},
        m_dir.path() / "log");
    wait_for_port(m_port);
}

std::string Xandikos::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

FakeCaldav::FakeCaldav(const std::string& mode, const std::string& base,
                       const std::string& target) {
    std::ofstream(m_dir.path() / "password") << FAKE_PASSWORD;
    // No port is chosen here: the script gets this file name, and the port is read from the file.
    fs::path port_file = m_dir.path() / "port";
    m_server = std::make_unique<Server>(
        std::vector<std::string>{"/usr/bin/python3", test_data("caldav/fake_caldav.py"),
                                 "--port-file", port_file.string(), "--data", m_dir.path().string(),
                                 "--mode", mode, "--base", base, "--target", target},
        m_dir.path() / "log");
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(port_file) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    // With no file to read, m_port keeps its initial 0, which the next line takes as a failed
    // start.
    std::ifstream(port_file) >> m_port;
    if (m_port == 0) throw std::runtime_error("the fake CalDAV server did not start");
}

std::string FakeCaldav::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Each file is closed before the next statement, so the resources are in place before the ctag
// that goes with them.
void FakeCaldav::set_calendar(const std::string& resources, const std::string& ctag) const {
    std::ofstream(m_dir.path() / "calendar.ics") << resources;
    std::ofstream(m_dir.path() / "ctag") << ctag;
}

// The space after method keeps longer words out: "PUT /a" counts the lines "PUT /a" and "PUT /a x"
// but not "PUT /ab". A missing file counts as 0.
int FakeCaldav::count(const std::string& method) const {
    std::ifstream in(m_dir.path() / "requests");
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line == method || line.starts_with(method + " ")) ++n;
    return n;
}

// A file that cannot be opened gives an empty string, not an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> resources() {
    std::string all = read_file(test_data("caldav/resources.ics"));
    std::vector<std::string> out;
    size_t start = 0;
    // The separator is 5 characters long. "A----\nB" is found at 1, gives "A", and the search goes
    // on at 6; the rest, "B", is added after the loop. So n separators give n + 1 texts.
    for (size_t sep; (sep = all.find("----\n", start)) != std::string::npos; start = sep + 5)
        out.push_back(all.substr(start, sep - start));
    out.push_back(all.substr(start));
    return out;
}

}  // namespace quorvel::testing
