#include "app/app_delegate.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <type_traits>

#include "app/constants.h"
#include "app/services.h"
#include "calendar_data/merging.h"
#include "calendar_data/time_texts.h"
#include "google_auth/oauth.h"
#include "google_auth/sign_in.h"
#include "google_auth/token_store.h"
#include "support/clock.h"
#include "support/error.h"
#include "support/files.h"
#include "support/instant.h"
#include "support/paths.h"
#include "support/shared_file.h"
#include "support/text.h"
#include "support/url.h"
#include "theme/theme.h"
#include "updater/updater.h"

namespace quorvel::app {

namespace fs = std::filesystem;
using calendar_data::Event;

void log_error(const std::string& text) {
    try {
        std::string record =
            support::format_local_iso(support::now()) + "\n" + support::hide_passwords(text) + "\n";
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
    : m_backend(backend),
      m_options(std::move(options)),
      m_alive(std::make_shared<AppDelegate*>(this)),
      m_alive_token(m_alive) {}

AppDelegate::~AppDelegate() {
    if (m_watch_timer) m_watch_timer->invalidate();
    m_stopping = true;
    m_refresh_sleeper.stop();
    m_update_sleeper.stop();
    m_install_sleeper.stop();
    m_alive.reset();
    std::vector<Worker> threads;
    {
        std::lock_guard lock(m_threads_mutex);
        threads.swap(m_threads);
    }
    for (auto& w : threads)
        if (w.thread.joinable()) w.thread.join();
}

void AppDelegate::wait_for_workers() {
    for (;;) {
        {
            std::lock_guard lock(m_threads_mutex);
            bool busy = false;
            for (auto& w : m_threads)
                if (!w.loop && !w.done->load()) busy = true;
            if (!busy) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void AppDelegate::start_thread(std::function<void()> body, bool loop) {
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
                                 log_error(
                                     describe_failure(std::current_exception(), "a worker thread"));
                             }
                             done->store(true);
                         }),
                         done, loop});
}

void AppDelegate::on_main(std::function<void()> fn) {
    std::weak_ptr<AppDelegate*> alive = m_alive_token;
    m_backend.application().post([alive, fn = std::move(fn)] {
        if (alive.expired()) return;
        try {
            fn();
        } catch (...) {
            log_error(describe_failure(std::current_exception(), "a queued function"));
        }
    });
}

void AppDelegate::applicationDidFinishLaunching() {
    application().setAccessory();
    install_edit_menu();
    state = std::make_unique<State>(m_options.calendars, is_login_item());
    state->login_item_is_build = login_item_is_build();
    m_fetching = false;
    m_last_attempt = 0.0;
    m_alerting = false;
    m_auto_updating = false;
    m_tick_timer.reset();

    item = m_backend.makeStatusItem();
    if (auto icon = platform::Image::from_file(resources_dir() / "menubar_icon.png")) {
        icon->setTemplate(true);
        icon->setSize({platform::StatusItem::IMAGE_POINTS, platform::StatusItem::IMAGE_POINTS});
        item->setImage(*icon);
    }
    item->setAction([this] { togglePopover(); });

    build_callbacks();
    controller.setup(*state, callbacks);
    popover = new_popover();
    // A list that cannot be read is not a new user's empty one: the refresh reports it.
    if (state->calendars.empty() && !state->calendars_error) open_setup_guide();
    if (m_options.watch_files && !m_options.calendars) {
        m_grants = token_grants();
        m_watch = support::FileWatch({calendars::config_file(), google_auth::token_file()});
        m_watch_timer = application().scheduleTimer(WATCH_SECS, true, [this] {
            if (m_watch.changed()) reload_shared_files();
        });
    }
    refresh();
    if (m_options.start_loops) {
        m_resume_watch =
            std::make_unique<platform::ResumeWatch>([] { support::note_clock_step(); });
        start_thread([this] { refresh_loop(); }, true);
        start_thread([this] { update_loop(); }, true);
    }
}

void AppDelegate::build_callbacks() {
    views::Callbacks& c = callbacks;
    auto bind = [](auto& slot, const char* name, auto fn) {
        slot = safe(std::remove_reference_t<decltype(slot)>(std::move(fn)), name);
    };
    bind(c.refresh, "refresh", [this] { act_refresh(); });
    bind(c.toggle_settings, "toggle_settings", [this] { act_toggle_settings(); });
    bind(c.go_settings, "go_settings", [this] { act_go_settings(); });
    bind(c.go_add, "go_add", [this] { act_go_add(); });
    bind(c.quit, "quit", [this] { act_quit(); });
    bind(c.join, "join", [this](const std::optional<std::string>& url) { join(url); });
    bind(c.copy, "copy", [](const std::optional<std::string>& url) { copy_to_clipboard(url); });
    bind(c.details, "details", [this](const Event& e) { act_details(e); });
    bind(c.toggle_event, "toggle_event", [this](const std::string& id) { act_toggle_event(id); });
    bind(c.toggle_login, "toggle_login", [this](bool on) { act_toggle_login(on); });
    bind(c.toggle_calendar, "toggle_calendar",
         [this](const std::string& id, bool on) { act_toggle_calendar(id, on); });
    bind(c.remove_calendar, "remove_calendar",
         [this](const std::string& id) { act_remove_calendar(id); });
    bind(c.rename_calendar, "rename_calendar",
         [this](const std::string& id) { act_rename_calendar(id); });
    bind(c.help, "help", [] { open_setup_guide(); });
    bind(c.draft_url, "draft_url", [this](const std::string& text) { act_draft_url(text); });
    bind(c.draft_name, "draft_name", [this](const std::string& text) { set_draft_name(text); });
    bind(c.draft_color, "draft_color", [this](const std::string& hex) { act_draft_color(hex); });
    bind(c.toggle_help, "toggle_help", [this] { act_toggle_help(); });
    bind(c.commit_add, "commit_add", [this](const std::string& text) { act_commit_add(text); });
    bind(c.check_updates, "check_updates", [this] { act_check_updates(); });
    bind(c.sign_in, "sign_in", [this] { act_sign_in(); });
    bind(c.toggle_pick, "toggle_pick",
         [this](const std::string& id, bool on) { act_toggle_pick(id, on); });
    bind(c.commit_pick, "commit_pick", [this] { act_commit_pick(); });
}

void AppDelegate::refresh() {
    if (m_fetching) return;
    m_fetching = true;
    m_last_attempt = support::now_seconds();
    calendars::CalendarList copy = state->calendars;
    start_thread([this, copy = std::move(copy)] {
        auto [events, error] =
            m_options.fetch ? m_options.fetch(copy) : calendar_data::fetch_all(copy);
        if (m_stopping) return;
        on_main([this, events = std::move(events), error = std::move(error)]() mutable {
            apply_result(std::move(events), std::move(error));
        });
    });
}

void AppDelegate::apply_result(std::vector<Event> events, std::optional<std::string> error) {
    if (state->calendars_error) error = state->calendars_error;
    if (error) error = support::hide_passwords(*error);
    if (error && events.empty() && !state->events.empty()) {
        state->error = std::move(error);
    } else {
        state->events = std::move(events);
        state->error = std::move(error);
    }
    if (!state->error) state->last_synced = support::now_seconds();
    publish_snapshot();
    m_fetching = false;
    update_title();
    rerender();
    if (m_refresh_again) {
        m_refresh_again = false;
        refresh();
    }
}

std::vector<std::string> AppDelegate::token_grants() {
    std::vector<std::string> grants;
    try {
        for (const auto& [account, entry] : google_auth::load_tokens())
            grants.push_back(account + "\n" + entry.refresh_token());
    } catch (const support::Error& e) {
        grants.push_back(e.what());
    }
    return grants;
}

void AppDelegate::reload_shared_files() {
    bool changed = false;
    try {
        calendars::CalendarList list = calendars::load();
        changed = state->calendars_error.has_value() || list != state->calendars;
        state->calendars = std::move(list);
        state->calendars_error.reset();
    } catch (const support::Error& e) {
        // The last list read stays in use; the refresh reports why the file was not.
        changed = state->calendars_error != e.what();
        state->calendars_error = e.what();
    }
    // A new access token changes nothing that is read; an account or a grant does.
    std::vector<std::string> grants = token_grants();
    changed = changed || grants != m_grants;
    m_grants = std::move(grants);
    if (!changed) return;
    if (m_fetching)
        m_refresh_again = true;
    else
        refresh();
    // The add view's fields keep what is being typed; every other view shows the new list.
    if (state->view != PopoverView::Add) rerender();
}

void AppDelegate::publish_snapshot() {
    std::vector<support::TimePoint> starts;
    starts.reserve(state->events.size());
    for (const auto& e : state->events) starts.push_back(e.start.utc);
    std::lock_guard lock(m_snapshot_mutex);
    m_snapshot_error = state->error && !state->error->empty();
    m_snapshot_starts = std::move(starts);
}

double AppDelegate::fetch_interval() const {
    std::lock_guard lock(m_snapshot_mutex);
    if (m_snapshot_error) return RETRY_SECS;
    support::TimePoint now = support::now();
    std::optional<support::TimePoint> earliest;
    for (auto s : m_snapshot_starts)
        if (s > now && (!earliest || s < *earliest)) earliest = s;
    if (earliest && support::to_seconds(*earliest) - support::to_seconds(now) <= NEAR_WINDOW)
        return NEAR_SECS;
    return IDLE_SECS;
}

void AppDelegate::refresh_tick() {
    on_main([this] { update_title(); });
    bool due = true;
    try {
        double since = support::now_seconds() - m_last_attempt.load();
        // A clock set back to before the last attempt would otherwise hold the next one off.
        due = since < 0 || since >= fetch_interval();
    } catch (...) {
        due = true;
    }
    if (due) on_main([this] { refresh(); });
}

void AppDelegate::clock_stepped() {
    on_main([this] {
        update_title();
        refresh();
    });
}

void AppDelegate::refresh_loop() {
    using Wake = support::Sleeper::Wake;
    for (;;) {
        double secs = m_alerting ? ALERT_TICK : TICK_SECS;
        switch (m_refresh_sleeper.sleep_for(support::Micros(static_cast<long long>(secs * 1e6)))) {
            case Wake::Stopped:
                return;
            // The title entered an alert phase: its seconds count from now, not after the nap.
            case Wake::Woken:
                break;
            case Wake::Step:
                clock_stepped();
                break;
            case Wake::Deadline:
                refresh_tick();
                break;
        }
    }
}

std::pair<std::optional<Event>, TitlePhase> AppDelegate::bar_event() const {
    double now = support::now_seconds();
    const Event* started = nullptr;
    for (const auto& e : state->events) {
        double since = now - support::to_seconds(e.start.utc);
        if (since >= 0 && since <= ALERT_HOLD && (!started || e.start.utc > started->start.utc))
            started = &e;
    }
    if (started) return {*started, TitlePhase::Started};
    const Event* next = nullptr;
    for (const auto& e : state->events) {
        if (support::to_seconds(e.start.utc) > now && (!next || e.start.utc < next->start.utc))
            next = &e;
    }
    if (!next) return {std::nullopt, TitlePhase::Normal};
    double until = support::to_seconds(next->start.utc) - now;
    return {*next, until <= ALERT_LEAD ? TitlePhase::Imminent : TitlePhase::Normal};
}

void AppDelegate::update_title() {
    calendar_data::restamp(state->events);
    if (state->error && state->events.empty()) {
        m_title_phase = TitlePhase::Error;
        m_title_event.reset();
        item->setTitle(" \u26a0");
        m_alerting = false;
        return;
    }
    auto [meeting, phase] = bar_event();
    m_title_phase = phase;
    m_title_event = meeting;
    if (!meeting) {
        item->setTitle("");
        m_alerting = false;
        return;
    }
    bool was_alerting = m_alerting;
    std::string summary = calendar_data::shown_title(*meeting);
    if (support::utf8_length(summary) > 22) summary = support::utf8_take(summary, 21) + "\u2026";
    if (phase == TitlePhase::Started) {
        item->setAttributedTitle("  \u25cf " + summary + " \u00b7 started", theme::LIVE_DOT);
    } else if (phase == TitlePhase::Imminent) {
        item->setAttributedTitle(
            "  \u25cf " + summary + " \u00b7 " + calendar_data::countdown(meeting->start, true),
            theme::ALERT_TEXT);
    } else {
        item->setTitle("  " + summary + " \u00b7 " +
                       calendar_data::countdown(meeting->start, false));
    }
    m_alerting = phase == TitlePhase::Started || phase == TitlePhase::Imminent;
    if (m_alerting && !was_alerting) m_refresh_sleeper.wake();
}

void AppDelegate::show_update_icon() {
    if (auto icon = platform::Image::from_file(resources_dir() / "menubar_icon_update.png")) {
        icon->setTemplate(false);
        icon->setSize({platform::StatusItem::IMAGE_POINTS, platform::StatusItem::IMAGE_POINTS});
        item->setImage(*icon);
    }
}

}  // namespace quorvel::app

namespace quorvel::app {

// --- The popover ---

std::shared_ptr<platform::Popover> AppDelegate::new_popover() {
    auto p = m_backend.makePopover();
    p->setContentView(controller.view());
    p->setTransient(true);
    p->setAnimates(false);
    p->setDarkAppearance(true);
    controller.attach_popover(p);
    return p;
}

void AppDelegate::togglePopover() {
    try {
        if (popover && popover->isShown()) {
            close_popover();
            return;
        }
        popover = new_popover();
        state->view = PopoverView::Menu;
        state->expanded_event_id.reset();
        if (!state->last_synced || support::now_seconds() - *state->last_synced > STALE_SECS)
            refresh();
        controller.render();
        popover->showRelativeTo(*item);
        popover->setContentSize(controller.preferredContentSize());
        application().activate();
        start_ticking();
    } catch (...) {
        log_error(describe_failure(std::current_exception(), "togglePopover"));
    }
}

void AppDelegate::close_popover() {
    if (popover) popover->performClose();
    stop_ticking();
}

void AppDelegate::show_view(PopoverView view) {
    state->view = view;
    state->expanded_event_id.reset();
    if (!popover || !popover->isShown()) {
        rerender();
        return;
    }
    popover->close();
    popover = new_popover();
    controller.render();
    popover->showRelativeTo(*item);
    popover->setContentSize(controller.preferredContentSize());
    application().activate();
}

void AppDelegate::rerender() {
    if (popover && popover->isShown()) controller.render();
}

void AppDelegate::start_ticking() {
    stop_ticking();
    m_tick_timer = application().scheduleTimer(1.0, true, [this] { tick(); });
}

void AppDelegate::stop_ticking() {
    if (m_tick_timer) {
        m_tick_timer->invalidate();
        m_tick_timer.reset();
    }
}

void AppDelegate::tick() {
    try {
        if (!popover || !popover->isShown()) {
            stop_ticking();
            return;
        }
        if (state->view == PopoverView::Menu) controller.render();
    } catch (...) {
        log_error(describe_failure(std::current_exception(), "tick"));
    }
}

// --- Action handlers ---

void AppDelegate::act_refresh() {
    refresh();
    rerender();
}

void AppDelegate::act_toggle_settings() {
    show_view(state->view == PopoverView::Menu ? PopoverView::Settings : PopoverView::Menu);
}

void AppDelegate::act_go_settings() {
    state->draft = {{"url", ""}, {"name", ""}, {"color", ""}};
    show_view(PopoverView::Settings);
}

void AppDelegate::act_go_add() {
    state->draft = {{"url", ""}, {"name", ""}, {"color", ""}};
    state->help_open = false;
    state->sign_in_error.reset();
    show_view(PopoverView::Add);
}

void AppDelegate::act_quit() {
    application().terminate();
}

void AppDelegate::join(const std::optional<std::string>& url) {
    open_url(url);
    close_popover();
}

void AppDelegate::act_toggle_event(const std::string& event_id) {
    if (state->expanded_event_id == event_id)
        state->expanded_event_id.reset();
    else
        state->expanded_event_id = event_id;
    rerender();
}

std::vector<std::string> AppDelegate::details_lines(const Event& e) {
    long long minutes = static_cast<long long>(
        std::floor((support::to_seconds(e.end.utc) - support::to_seconds(e.start.utc)) / 60.0));
    std::string duration;
    if (minutes >= 60) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "(%lldh %02lldm)", minutes / 60, minutes % 60);
        duration = buf;
    } else {
        duration = "(" + std::to_string(minutes) + "m)";
    }
    std::vector<std::string> lines = {calendar_data::time_range(e.start, e.end) + "  " + duration};
    if (!e.calendar_name.empty()) lines.push_back(e.calendar_name);
    if (e.location && !e.location->empty()) lines.push_back(*e.location);
    if (!e.attendees.empty()) {
        std::string names;
        for (size_t i = 0; i < e.attendees.size() && i < 5; ++i)
            names += (i ? ", " : "") + e.attendees[i];
        if (e.attendees.size() > 5) names += " +" + std::to_string(e.attendees.size() - 5);
        lines.push_back(names);
    }
    return lines;
}

void AppDelegate::act_details(const Event& event) {
    std::vector<std::string> lines = details_lines(event);
    close_popover();
    std::string message;
    for (size_t i = 0; i < lines.size(); ++i) message += (i ? "\n" : "") + lines[i];
    alert(calendar_data::shown_title(event), message);
}

void AppDelegate::act_toggle_login(bool enabled) {
    set_login_item(enabled);
    state->launch_at_login = enabled;
}

bool AppDelegate::edit_calendars(const std::function<calendars::CalendarList()>& edit) {
    try {
        state->calendars = edit();
        state->calendars_error.reset();
        return true;
    } catch (const support::Error& e) {
        if (dynamic_cast<const support::UnreadableFile*>(&e)) state->calendars_error = e.what();
        std::string message = e.what();
        if (!message.empty())
            message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
        alert("Couldn't change your calendars", message);
        // A switch already moved shows the stored state again.
        rerender();
        return false;
    }
}

void AppDelegate::act_toggle_calendar(const std::string& cal_id, bool enabled) {
    if (!edit_calendars([&] { return calendars::set_enabled(cal_id, enabled); })) return;
    refresh();
}

void AppDelegate::act_remove_calendar(const std::string& cal_id) {
    std::optional<calendars::CalendarEntry> removed;
    for (const auto& e : state->calendars)
        if (e.id() == cal_id) {
            removed = e;
            break;
        }
    if (!edit_calendars([&] { return calendars::remove(cal_id); })) return;
    if (removed && removed->has("account")) {
        std::string account = removed->account();
        bool still_used = false;
        for (const auto& e : state->calendars)
            if (e.has("account") && e.account() == account) still_used = true;
        if (!still_used) {
            start_thread([account] {
                try {
                    google_auth::sign_out(account);
                } catch (...) {
                    // The calendar is gone whatever happens to the sign-out.
                }
            });
        }
    }
    refresh();
    rerender();
}

void AppDelegate::act_rename_calendar(const std::string& cal_id) {
    const calendars::CalendarEntry* entry = nullptr;
    for (const auto& e : state->calendars)
        if (e.id() == cal_id) {
            entry = &e;
            break;
        }
    if (!entry) return;
    std::string current = entry->name();
    close_popover();
    auto answer =
        prompt("Rename calendar", "Shown next to each meeting from this calendar.", current);
    if (answer && !answer->empty() &&
        edit_calendars([&] { return calendars::rename(cal_id, *answer); }))
        refresh();
}

void AppDelegate::act_draft_url(const std::string& value) {
    bool was_valid = calendars::is_valid_ics(state->draft["url"]);
    state->draft["url"] = support::trim(value);
    if (calendars::is_valid_ics(state->draft["url"]) != was_valid) rerender();
}

void AppDelegate::set_draft_name(const std::string& value) {
    state->draft["name"] = value;
}

void AppDelegate::act_draft_color(const std::string& hex_value) {
    state->draft["color"] = hex_value;
    rerender();
}

void AppDelegate::act_toggle_help() {
    state->help_open = !state->help_open;
    rerender();
}

void AppDelegate::act_commit_add(const std::string& name_field_text) {
    std::string url = support::trim(state->draft["url"]);
    if (!calendars::is_valid_ics(url)) return;
    std::string name = state->draft["name"];
    if (name.empty()) name = name_field_text;
    // Refused, the add view stays with the draft as typed.
    if (!edit_calendars([&] { return calendars::add(url, name, state->draft["color"]); })) return;
    state->draft = {{"url", ""}, {"name", ""}, {"color", ""}};
    show_view(PopoverView::Settings);
    refresh();
}

}  // namespace quorvel::app

namespace quorvel::app {

// --- Updates ---

void AppDelegate::update_loop() {
    // A build without a feed is updated by the package manager: nothing to poll.
    if (!updater::has_update_feed()) return;
    auto pause = [this](double secs) {
        return m_update_sleeper.sleep_for(support::Micros(static_cast<long long>(secs * 1e6))) !=
               support::Sleeper::Wake::Stopped;
    };
    if (!pause(m_options.update_first_delay)) return;
    while (!m_stopping) {
        try {
            check_updates(true);
        } catch (...) {
            // The silent check logs its own failures; nothing else may stop the loop.
        }
        if (!pause(m_options.update_interval)) return;
    }
}

std::optional<updater::UpdateInfo> AppDelegate::check_updates(bool silent) {
    std::optional<updater::UpdateInfo> found =
        silent ? updater::check_for_update() : updater::fetch_update();
    on_main([this, found] {
        state->pending_update = found;
        if (found) {
            state->update_status = "Version " + found->version + " is downloading";
            show_update_icon();
            auto_update(*found);
        }
        rerender();
    });
    return found;
}

std::string AppDelegate::update_failure_text(const std::exception& failure,
                                             const std::string& version) {
    if (dynamic_cast<const updater::NoUpdateFeed*>(&failure))
        return "This copy of Quorvel (" + version +
               ") is kept up to date by your system's package manager, so it doesn't check for "
               "updates itself.";
    return "Couldn't reach the update server, so there's no way to tell whether " + version +
           " is current.\n\n" + support::kind_of(failure) + ": " +
           support::utf8_take(failure.what(), 150);
}

void AppDelegate::act_check_updates() {
    // The worker reads nothing of the state: it gets its own copy of the version text.
    start_thread([this, version = state->version] {
        std::string message;
        try {
            auto found = check_updates(false);
            message = found ? "Version " + found->version +
                                  " is available. It will download and install automatically."
                            : "You're on the latest version (v" + version + ").";
        } catch (const std::exception& e) {
            message = update_failure_text(e, version);
        }
        on_main([message] { alert(APP_NAME, message); });
    });
}

void AppDelegate::auto_update(const updater::UpdateInfo& info) {
    if (m_auto_updating) return;
    m_auto_updating = true;
    start_thread([this, info] {
        try {
            auto progress = [this](const std::string& text) {
                on_main([this, text] {
                    state->update_status = text;
                    rerender();
                });
            };
            if (updater::download_and_install(info, progress)) {
                m_install_sleeper.sleep_for(support::Micros(1000000));
                on_main([this] { application().terminate(); });
            } else {
                on_main([this] {
                    state->update_status = "Update failed \u2014 see updater.log";
                    rerender();
                });
                m_auto_updating = false;
            }
        } catch (...) {
            m_auto_updating = false;
        }
    });
}

}  // namespace quorvel::app

namespace quorvel::app {

// --- Google sign-in and the picker ---

void AppDelegate::act_sign_in() {
    if (state->signing_in) return;
    state->signing_in = true;
    state->sign_in_error.reset();
    rerender();
    auto timeout = m_options.sign_in_timeout;
    start_thread([this, timeout] {
        std::string account;
        std::vector<google_auth::AccountCalendar> kept;
        std::optional<std::string> error;
        try {
            // The browser opens through the desktop, on the main thread.
            account = google_auth::sign_in(timeout, [this](const std::string& url) {
                on_main([url] { platform::backend().system().open(url); });
            });
            for (auto& c : google_auth::calendars_for(account))
                if (!c.id.empty()) kept.push_back(std::move(c));
            if (kept.empty()) error = "Signed in, but found no calendars.";
        } catch (const google_auth::SignInError& e) {
            error = e.what();
            log_error(std::string("sign-in: ") + e.what());
        } catch (const std::exception& e) {
            error = "Sign-in failed: " + support::utf8_take(e.what(), 140);
            log_error("sign-in:\n" +
                      describe_failure(std::current_exception(), "the sign-in worker"));
        }
        on_main([this, account, kept = std::move(kept), error]() mutable {
            sign_in_done(account, std::move(kept), error);
        });
    });
}

void AppDelegate::sign_in_done(const std::string& account,
                               std::vector<google_auth::AccountCalendar> calendars,
                               std::optional<std::string> error) {
    state->signing_in = false;
    state->sign_in_error = error;
    if (error) {
        rerender();
        return;
    }
    state->pick_account = account;
    state->pick_selected.clear();
    for (const auto& c : calendars)
        if (c.primary) state->pick_selected.insert(c.id);
    state->pick_calendars = std::move(calendars);
    // The popover closed while the user was in the browser: bring it back with the picker,
    // or the sign-in would seem to have done nothing.
    if (!popover || !popover->isShown()) togglePopover();
    show_view(PopoverView::Pick);
}

void AppDelegate::act_toggle_pick(const std::string& cal_id, bool on) {
    if (on)
        state->pick_selected.insert(cal_id);
    else
        state->pick_selected.erase(cal_id);
    rerender();
}

void AppDelegate::act_commit_pick() {
    std::map<std::string, std::string> summaries;
    for (const auto& c : state->pick_calendars) summaries[c.id] = c.summary;
    std::string account = state->pick_account.value_or("");
    for (const auto& id : state->pick_selected) {
        auto it = summaries.find(id);
        std::string summary = it == summaries.end() ? "" : it->second;
        if (!edit_calendars([&] { return calendars::add_google(account, id, summary); })) return;
    }
    state->pick_account.reset();
    state->pick_calendars.clear();
    state->pick_selected.clear();
    state->view = PopoverView::Settings;
    rerender();
    refresh();
}

}  // namespace quorvel::app
