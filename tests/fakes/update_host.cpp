/*
 * Runs a loopback HTTP server that hands out update feeds and images as a test sets them, and puts
 * fake macOS tools and a private folder tree in place of the real installer environment. Tests
 * register a Served per path with serve() or set_feed(); the server's threads look it up under
 * m_mutex and stream a copy of it. make_bundle() and make_image() build the content to serve.
 * FakeInstaller changes the environment and settings of the whole process and undoes both in its
 * destructor, so it has to outlive the code under test.
 */
#include "update_host.h"

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process.h"
#include "support/settings.h"

namespace quorvel::testing {

namespace fs = std::filesystem;

UpdateHost::UpdateHost() : m_server(std::make_unique<httplib::Server>()) {
    // One pattern matches every GET path, so serve() can add or replace files while the server
    // runs, without new routes.
    m_server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        Served what;
        {
            std::lock_guard lock(m_mutex);
            // Noted before the lookup, so a request answered with 404 counts in requests() too. A
            // request without the header adds an empty string, which keeps one entry per request.
            m_seen[req.path].push_back(req.get_header_value("Cache-Control"));
            auto it = m_files.find(req.path);
            if (it == m_files.end()) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            // Copied so that the lock is free before the body is sent: its pauses hold up neither
            // other requests nor serve(), and a later serve() does not change an answer under way.
            what = it->second;
        }
        res.status = what.status;
        if (!what.location.empty()) res.set_header("Location", what.location);
        // httplib calls the provider after this handler has returned, so the provider has to share
        // ownership of the body.
        auto shared = std::make_shared<Served>(std::move(what));
        // Pieces of 256 KiB, each after the chosen pause; a cut closes the connection early.
        auto provide = [shared](size_t offset, httplib::DataSink& sink) {
            const Served& w = *shared;
            // With a body of 1,000,000 bytes and cut_at 300,000, end is 300,000: pieces of 262,144
            // and 37,856 bytes go out, and the next call, at offset 300,000, ends the connection.
            // A cut_at at or past the body's size cuts nothing.
            size_t end = std::min(w.body.size(), w.cut_at.value_or(w.body.size()));
            if (offset >= end) {
                if (w.cut_at && *w.cut_at < w.body.size()) {
                    // Let the client read what was sent: a close with unread data resets the
                    // connection, which may discard it.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    return false;
                }
                // Without a length only done() tells the client that the body is complete; with
                // one, httplib stops once that many bytes are sent.
                if (!w.announce_length) sink.done();
                return true;
            }
            if (w.piece_delay.count() > 0) std::this_thread::sleep_for(w.piece_delay);
            size_t n = std::min<size_t>(end - offset, 256 * 1024);
            return sink.write(w.body.data() + offset, n);
        };
        if (shared->body.empty() && !shared->cut_at)
            res.set_content("", shared->content_type);
        else if (shared->announce_length)
            res.set_content_provider(shared->body.size(), shared->content_type,
                                     [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                         return provide(offset, sink);
                                     });
        else
            res.set_chunked_content_provider(shared->content_type, provide);
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("cannot bind the update host");
    // The wait below returns once the server runs, so a test can send requests right after
    // construction and the destructor's stop() meets a running server.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateHost::~UpdateHost() {
    // listen_after_bind() returns only after stop(), so the join has to come second.
    m_server->stop();
    m_thread.join();
}

std::string UpdateHost::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void UpdateHost::serve(const std::string& path, Served what) {
    std::lock_guard lock(m_mutex);
    m_files[path] = std::move(what);
}

void UpdateHost::set_feed(const std::string& json, int status) {
    Served s;
    s.body = json;
    s.status = status;
    s.content_type = "application/json";
    serve(FEED_PATH, s);
}

std::vector<std::string> UpdateHost::cache_controls(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    auto it = m_seen.find(path);
    // Returned by value, since server threads may append to the list once the lock is released.
    return it == m_seen.end() ? std::vector<std::string>{} : it->second;
}

int UpdateHost::requests(const std::string& path) const {
    return static_cast<int>(cache_controls(path).size());
}

fs::path fake_tools_dir() {
    return fs::path(QUORVEL_TEST_DATA).parent_path() / "fakes" / "tools";
}

void make_bundle(const fs::path& top, const std::string& team, const std::string& marker,
                 const BundleNames& names) {
    fs::path app = top / "Quorvel.app";
    fs::create_directories(app / "Contents" / "MacOS");
    std::ofstream(app / "Contents" / "MacOS" / "Quorvel") << marker;
    if (!team.empty()) std::ofstream(app / "Contents" / "fake_team") << team;
    // A chosen executable is added beside the usual Quorvel file, both holding marker.
    if (!names.executable.empty()) {
        std::ofstream(app / "Contents" / "MacOS" / names.executable) << marker;
        std::ofstream(app / "Contents" / "fake_executable") << names.executable;
    }
    if (!names.identifier.empty())
        std::ofstream(app / "Contents" / "fake_identifier") << names.identifier;
}

std::string make_image(const fs::path& top) {
    // "-C top ." makes the archive's paths relative to top, so Quorvel.app sits at its root. The
    // archive itself arrives as the program's standard output.
    auto r = support::run_program({"tar", "-cf", "-", "-C", top.string(), "."});
    if (r.exit_code != 0) throw std::runtime_error("tar failed: " + r.err);
    return r.out + "koly fake-dmg";  // the trailer the fake hdiutil looks for
}

namespace {
// Saved and cleared by the constructor, so values from the surrounding environment cannot steer
// the fakes; the first three then get values of this test's own.
const char* const CONTROLS[] = {"TMPDIR",
                                "FAKE_TOOLS_LOG",
                                "FAKE_OSASCRIPT_PROMPT",
                                "FAKE_HDIUTIL_FAIL",
                                "FAKE_SPCTL_STATUS",
                                "FAKE_SPCTL_OUTPUT",
                                "FAKE_OSASCRIPT_REFUSE"};
}

FakeInstaller::FakeInstaller(const std::string& team) {
    // Resolved before TMPDIR changes, so the root lies in the outer temporary folder and tmp_dir()
    // inside the root. mkdtemp writes the final name over the X's in tmpl.
    std::string tmpl = (fs::temp_directory_path() / "quorvel-installer-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_root = tmpl;
    fs::create_directories(tmp_dir());
    fs::create_directories(m_root / "Applications");
    for (const char* name : CONTROLS) {
        const char* v = std::getenv(name);
        // nullopt records that the variable was unset, which the destructor restores with unsetenv
        // rather than an empty value.
        m_saved_env[name] = v ? std::optional<std::string>(v) : std::nullopt;
        ::unsetenv(name);
    }
    ::setenv("TMPDIR", tmp_dir().c_str(), 1);
    ::setenv("FAKE_TOOLS_LOG", (m_root / "tools.log").c_str(), 1);
    ::setenv("FAKE_OSASCRIPT_PROMPT", prompt_file().c_str(), 1);

    auto& s = support::mutable_settings();
    fs::path tools = fake_tools_dir();
    s.hdiutil = (tools / "hdiutil").string();
    s.codesign = (tools / "codesign").string();
    s.spctl = (tools / "spctl").string();
    s.osascript = (tools / "osascript").string();
    s.open = (tools / "open").string();
    s.install_path = install_path().string();
    s.expected_team_id = team;
}

FakeInstaller::~FakeInstaller() {
    for (const auto& [name, value] : m_saved_env) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    support::reset_settings();
    // With an error_code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_root, ec);
}

fs::path FakeInstaller::install_path() const {
    return m_root / "Applications" / "Quorvel.app";
}

void FakeInstaller::set_env(const std::string& name, const std::string& value) {
    // Only the first change saves the old value. A second call for the same name, or a name in
    // CONTROLS, would otherwise save the test's own value and leave it behind.
    if (!m_saved_env.count(name)) {
        const char* v = std::getenv(name.c_str());
        m_saved_env[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> FakeInstaller::calls() const {
    std::vector<std::string> out;
    // Before the first tool call there may be no log; the stream then fails to open and the result
    // is empty.
    std::ifstream in(m_root / "tools.log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> FakeInstaller::calls_of(const std::string& tool) const {
    std::vector<std::string> out;
    // The tab ends the name, so "open" does not match a longer name that starts with it; a call
    // without arguments may be the bare name.
    for (const auto& line : calls())
        if (line.rfind(tool + "\t", 0) == 0 || line == tool) out.push_back(line);
    return out;
}

std::vector<std::string> FakeInstaller::tmp_entries() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp_dir(), ec))
        out.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare the list directly.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace quorvel::testing
