/*
 * Gives a fuzz program a throwaway home directory, a fixed clock and zone, and a loopback HTTP
 * server that replies with whatever was last set. setup_process has to come before code that reads
 * HOME or the time. The fuzzing thread and the server thread share the answer under one mutex, and
 * a failed check ends the process through finding.
 */
#include "fuzz_env.h"

#include <httplib.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/clock.h"
#include "support/instant.h"
#include "support/paths.h"

namespace quorvel::fuzz {

namespace fs = std::filesystem;

namespace {
fs::path& home() {
    static fs::path path;
    return path;
}
void remove_home() {
    std::error_code ec;
    if (!home().empty()) fs::remove_all(home(), ec);
}
}  // namespace

void setup_process() {
    static std::once_flag once;
    std::call_once(once, [] {
        // mkdtemp replaces the X's in place, so tmpl holds the real path afterwards.
        std::string tmpl = (fs::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) finding("cannot make a temporary HOME");
        home() = tmpl;
        // Registered after home() was first used: exit work runs in reverse order, so the path
        // still exists when remove_home reads it.
        std::atexit(remove_home);
        ::setenv("HOME", tmpl.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        support::fix_clock(support::parse_iso("2024-05-02T10:00:00+02:00")->utc);
    });
}

fs::path app_dir() {
    return support::app_support_dir();
}

void write_app_file(const std::string& name, std::string_view content) {
    fs::create_directories(app_dir());
    std::ofstream out(app_dir() / name, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void remove_app_file(const std::string& name) {
    std::error_code ec;
    fs::remove(app_dir() / name, ec);
}

// abort skips the exit handlers, so the temporary home stays on disk after a finding.
void finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

struct BodyServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    int status = 200;
    std::string body, content_type = "application/json";
};

BodyServer::BodyServer() : m(std::make_shared<Impl>()) {
    // Captures a plain pointer because Impl owns the server that holds this handler; a shared_ptr
    // would keep Impl alive in a cycle.
    auto handler = [impl = m.get()](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(impl->mutex);
        res.status = impl->status;
        res.set_content(impl->body, impl->content_type);
    };
    m->server.Get(".*", handler);
    m->server.Post(".*", handler);
    m->port = m->server.bind_to_any_port("127.0.0.1");
    if (m->port <= 0) finding("cannot bind the loopback server");
    m->thread = std::thread([impl = m.get()] { impl->server.listen_after_bind(); });
    m->thread.detach();  // lives as long as the process
    while (!m->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

BodyServer& BodyServer::instance() {
    // Never destroyed: its thread serves until the process ends.
    static BodyServer* server = new BodyServer();
    return *server;
}

std::string BodyServer::base() const {
    return "http://127.0.0.1:" + std::to_string(m->port);
}

// All three fields change under one lock, so a request never sees a mixed answer.
void BodyServer::answer(int status, std::string body, std::string content_type) {
    std::lock_guard lock(m->mutex);
    m->status = status;
    m->body = std::move(body);
    m->content_type = std::move(content_type);
}

}  // namespace quorvel::fuzz
