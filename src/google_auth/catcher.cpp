#include "google_auth/catcher.h"

#include <httplib.h>

#include "support/error.h"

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

Catcher::Catcher() : m_server(std::make_unique<httplib::Server>()) {
    // One request at a time, one request per connection: nothing lingers after stop().
    m_server->new_task_queue = [] { return new httplib::ThreadPool(1); };
    m_server->set_keep_alive_max_count(1);
    m_server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        do_GET(req.params);
        res.status = 200;
        res.set_content(DONE_PAGE, "text/html; charset=utf-8");
    });
}

Catcher::~Catcher() { stop(); }

void Catcher::start(int port) {
    if (!m_server->bind_to_port("127.0.0.1", port))
        throw support::Error("cannot listen on 127.0.0.1:" + std::to_string(port));
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only ends a loop that has begun, so return once it has.
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Catcher::stop() {
    if (!m_thread.joinable()) return;
    m_server->stop();
    m_thread.join();
}

void Catcher::do_GET(const std::multimap<std::string, std::string>& params) {
    Result got;
    for (const auto& [name, value] : params)
        if (!value.empty() && !got.count(name)) got.emplace(name, value);
    if (!got.count("code") && !got.count("error")) return;
    {
        std::lock_guard lock(m_mutex);
        if (m_result) return;  // the first redirect wins
        m_result = std::move(got);
    }
    m_recorded.notify_all();
}

bool Catcher::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    return m_recorded.wait_until(lock, deadline, [this] { return m_result.has_value(); });
}

std::optional<Catcher::Result> Catcher::take() {
    std::lock_guard lock(m_mutex);
    std::optional<Result> out = std::move(m_result);
    m_result.reset();
    return out;
}

}  // namespace quorvel::google_auth
