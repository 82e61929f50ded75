#include "app/app_delegate.h"

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "app/constants.h"
#include "calendar_data/merging.h"
#include "calendar_data/time_texts.h"
#include "support/clock.h"
#include "support/error.h"
#include "support/files.h"
#include "support/instant.h"
#include "support/paths.h"
#include "support/text.h"
#include "theme/theme.h"

namespace quorvel::app {

namespace fs = std::filesystem;
using calendar_data::Event;

void _log_error(const std::string& text) {
    try {
        std::string record = support::format_local_iso(support::now()) + "\n" + text + "\n";
        support::append_log(support::app_support_dir() / "error.log", record);
    } catch (...) {
        // Losing a log record must never disturb the application.
    }
}

std::string describe_failure(const std::exception_ptr& failure, const std::string& where) {
    std::string text;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text = std::string(support::kind_of(e)) + ": " + e.what();
    } catch (...) {
        text = "UnknownError: a failure that carries no description";
    }
    return text + "\n  in " + where;
}

fs::path resources_dir() {
    if (const char* env = std::getenv("QUORVEL_RESOURCES"); env && *env) return env;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path dir = ec ? fs::current_path() : exe.parent_path();
    // A bundle-like install keeps them in ../share/quorvel; a build tree beside the program.
    for (fs::path candidate : {dir / "resources", dir.parent_path() / "share" / "quorvel"})
        if (fs::is_directory(candidate, ec)) return candidate;
    return dir / "resources";
}

AppDelegate::AppDelegate(platform::Backend& backend, AppOptions options)
    : m_backend(backend), m_options(std::move(options)), m_alive(std::make_shared<AppDelegate*>(this)) {}

AppDelegate::~AppDelegate() {
    m_stopping = true;
    m_alive.reset();
    std::vector<Worker> threads;
    {
        std::lock_guard lock(m_threads_mutex);
        threads.swap(m_threads);
    }
    for (auto& w : threads)
        if (w.thread.joinable()) w.thread.join();
}

void AppDelegate::start_thread(std::function<void()> body) {
    std::lock_guard lock(m_threads_mutex);
    // Reap the workers that have ended, so a long run keeps no dead threads.
    std::erase_if(m_threads, [](Worker& w) {
        if (!w.done->load()) return false;
        w.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_threads.push_back({std::thread([body = std::move(body), done] {
                             try {
                                 body();
                             } catch (...) {
                                 _log_error(describe_failure(std::current_exception(), "a worker thread"));
                             }
                             done->store(true);
                         }),
                         done});
}

void AppDelegate::on_main(std::function<void()> fn) {
    std::weak_ptr<AppDelegate*> alive = m_alive;
    m_backend.application().post([alive, fn = std::move(fn)] {
        if (alive.expired()) return;
        try {
            fn();
        } catch (...) {
            _log_error(describe_failure(std::current_exception(), "a queued function"));
        }
    });
}

Action AppDelegate::safe(std::function<void(const ActionArgs&)> fn, std::string name) const {
    return [fn = std::move(fn), name = std::move(name)](const ActionArgs& args) {
        try {
            fn(args);
        } catch (...) {
            _log_error(describe_failure(std::current_exception(), "action " + name));
        }
    };
}

void AppDelegate::applicationDidFinishLaunching() {
    application().setAccessory();
    state = std::make_unique<State>(m_options.calendars);
    _fetching = false;
    _last_attempt = 0.0;
    _alerting = false;
    _auto_updating = false;

    item = m_backend.makeStatusItem();
    if (auto icon = platform::Image::from_file(resources_dir() / "menubar_icon.png")) {
        icon->setTemplate(true);
        icon->setSize({platform::StatusItem::IMAGE_POINTS, platform::StatusItem::IMAGE_POINTS});
        item->setImage(*icon);
    }

    actions["refresh"] = safe([this](const ActionArgs&) { refresh(); }, "refresh");

    refresh();
    if (m_options.start_loops) start_thread([this] { _refresh_loop(); });
}

void AppDelegate::refresh() {
    if (_fetching) return;
    _fetching = true;
    _last_attempt = support::now_seconds();
    calendars::CalendarList copy = state->calendars;
    start_thread([this, copy = std::move(copy)] {
        auto [events, error] = calendar_data::fetch_all(copy);
        if (m_stopping) return;
        on_main([this, events = std::move(events), error = std::move(error)]() mutable {
            _apply(std::move(events), std::move(error));
        });
    });
}

void AppDelegate::_apply(std::vector<Event> events, std::optional<std::string> error) {
    if (error && events.empty() && !state->events.empty()) {
        state->error = std::move(error);
    } else {
        state->events = std::move(events);
        state->error = std::move(error);
    }
    if (!state->error) state->last_synced = support::now_seconds();
    publish_snapshot();
    _fetching = false;
    update_title();
}

void AppDelegate::publish_snapshot() {
    std::vector<support::TimePoint> starts;
    starts.reserve(state->events.size());
    for (const auto& e : state->events) starts.push_back(e.start.utc);
    std::lock_guard lock(m_snapshot_mutex);
    m_snapshot_error = state->error && !state->error->empty();
    m_snapshot_starts = std::move(starts);
}

double AppDelegate::_fetch_interval() const {
    std::lock_guard lock(m_snapshot_mutex);
    if (m_snapshot_error) return RETRY_SECS;
    support::TimePoint now = support::now();
    std::optional<support::TimePoint> earliest;
    for (auto s : m_snapshot_starts)
        if (s > now && (!earliest || s < *earliest)) earliest = s;
    if (earliest && support::to_seconds(*earliest) - support::to_seconds(now) <= NEAR_WINDOW) return NEAR_SECS;
    return IDLE_SECS;
}

void AppDelegate::_refresh_tick() {
    on_main([this] { update_title(); });
    bool due = true;
    try {
        due = support::now_seconds() - _last_attempt.load() >= _fetch_interval();
    } catch (...) {
        due = true;
    }
    if (due) on_main([this] { refresh(); });
}

void AppDelegate::_refresh_loop() {
    while (!m_stopping) {
        double secs = _alerting ? ALERT_TICK : TICK_SECS;
        // Sleep in one-second steps: when the title enters an alert phase meanwhile, its
        // seconds must start counting at once, not after the rest of a 30-s nap.
        for (double slept = 0; slept < secs; slept += ALERT_TICK) {
            if (!support::sleep_for(support::Micros(static_cast<long long>(ALERT_TICK * 1e6)), &m_stopping)) return;
            if (_alerting && secs > ALERT_TICK) break;
        }
        _refresh_tick();
    }
}

std::pair<std::optional<Event>, std::string> AppDelegate::_bar_event() const {
    double now = support::now_seconds();
    const Event* started = nullptr;
    for (const auto& e : state->events) {
        double since = now - support::to_seconds(e.start.utc);
        if (since >= 0 && since <= ALERT_HOLD && (!started || e.start.utc > started->start.utc)) started = &e;
    }
    if (started) return {*started, "started"};
    const Event* next = nullptr;
    for (const auto& e : state->events) {
        if (support::to_seconds(e.start.utc) > now && (!next || e.start.utc < next->start.utc)) next = &e;
    }
    if (!next) return {std::nullopt, "normal"};
    double until = support::to_seconds(next->start.utc) - now;
    return {*next, until <= ALERT_LEAD ? "imminent" : "normal"};
}

void AppDelegate::update_title() {
    calendar_data::restamp(state->events);
    if (state->error && state->events.empty()) {
        m_title_phase = "error";
        m_title_event.reset();
        item->setTitle(" \u26a0");
        _alerting = false;
        return;
    }
    auto [meeting, phase] = _bar_event();
    m_title_phase = phase;
    m_title_event = meeting;
    if (!meeting) {
        item->setTitle("");
        _alerting = false;
        return;
    }
    std::string summary = meeting->summary;
    if (support::utf8_length(summary) > 22) summary = support::utf8_take(summary, 21) + "\u2026";
    if (phase == "started") {
        item->setAttributedTitle("  \u25cf " + summary + " \u00b7 started", theme::LIVE_DOT);
    } else if (phase == "imminent") {
        item->setAttributedTitle("  \u25cf " + summary + " \u00b7 " + calendar_data::countdown(meeting->start, true),
                                 theme::ALERT_TEXT);
    } else {
        item->setTitle("  " + summary + " \u00b7 " + calendar_data::countdown(meeting->start, false));
    }
    _alerting = phase == "started" || phase == "imminent";
}

void AppDelegate::_show_update_icon() {
    if (auto icon = platform::Image::from_file(resources_dir() / "menubar_icon_update.png")) {
        icon->setTemplate(false);
        icon->setSize({platform::StatusItem::IMAGE_POINTS, platform::StatusItem::IMAGE_POINTS});
        item->setImage(*icon);
    }
}

}  // namespace quorvel::app
