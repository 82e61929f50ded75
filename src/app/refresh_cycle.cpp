#include "app/refresh_cycle.h"

#include <algorithm>

#include "app/constants.h"
#include "support/app_memory.h"
#include "support/url.h"

namespace quorvel::app {

using calendar_data::Event;

RefreshCycle::RefreshCycle(views::State& state, platform::StatusItem& item, Workers& workers,
                           Fetch fetch)
    : m_state(state), m_item(item), m_workers(workers), m_fetch(std::move(fetch)) {
    m_own_fetch = !m_fetch;
}

RefreshCycle::~RefreshCycle() {
    if (m_seconds_timer) m_seconds_timer->invalidate();
}

void RefreshCycle::refresh() {
    if (m_fetching) return;
    m_fetching = true;
    m_last_attempt = support::now_seconds();
    calendars::CalendarList copy = m_state.calendars;
    m_workers.start([this, copy = std::move(copy)] {
        // One slow calendar holds back nobody's other meetings for longer than the deadline.
        auto partial = [this](calendar_data::FetchResult part) {
            if (m_workers.stopping()) return;
            m_workers.on_main(
                [this, part = std::move(part)]() mutable { apply_partial(std::move(part)); });
        };
        calendar_data::FetchResult result =
            !m_own_fetch ? m_fetch(copy)
            : m_give_up  ? calendar_data::fetch_calendars_within(copy, m_partial_deadline)
                         : calendar_data::fetch_calendars(copy, partial, m_partial_deadline);
        support::give_back_freed_memory();
        if (m_workers.stopping()) return;
        m_workers.on_main([this, result = std::move(result)]() mutable {
            std::optional<std::string> error = result.error();
            std::vector<std::string> failing = result.failing_names();
            apply_result(std::move(result.events), std::move(error), std::move(failing));
        });
    });
}

void RefreshCycle::refresh_soon() {
    if (m_fetching)
        m_refresh_again = true;
    else
        refresh();
}

void RefreshCycle::apply_partial(calendar_data::FetchResult partial) {
    calendar_data::FetchResult shown =
        calendar_data::with_earlier_events(std::move(partial), m_state.events);
    std::optional<std::string> error = shown.error();
    std::vector<std::string> failing = shown.failing_names();
    store_result(std::move(shown.events), std::move(error), std::move(failing), false);
    update_title();
    if (m_on_applied) m_on_applied();
}

void RefreshCycle::apply_result(std::vector<Event> events, std::optional<std::string> error,
                                std::vector<std::string> failing) {
    store_result(std::move(events), std::move(error), std::move(failing), true);
    m_fetching = false;
    update_title();
    if (m_on_applied) m_on_applied();
    if (m_refresh_again) {
        m_refresh_again = false;
        refresh();
    }
}

void RefreshCycle::store_result(std::vector<Event> events, std::optional<std::string> error,
                                std::vector<std::string> failing, bool complete) {
    if (m_state.calendars_error) error = m_state.calendars_error;
    if (error) error = support::hide_passwords(*error);
    if (error && events.empty() && !m_state.events.empty()) {
        m_state.error = std::move(error);
    } else {
        m_state.events = std::move(events);
        m_state.error = std::move(error);
    }
    m_state.failing_calendars = std::move(failing);
    ++m_change_count;
    // Synced only once every calendar has answered.
    if (!m_state.error && complete) m_state.last_synced = support::now_seconds();
    publish_snapshot();
}

void RefreshCycle::publish_snapshot() {
    // Copied before the lock is taken, so the loop thread is held up only for the swap.
    std::vector<MeetingTimes> times;
    times.reserve(m_state.events.size());
    for (const auto& e : m_state.events) times.push_back({e.start.utc, e.end.utc});
    {
        std::lock_guard lock(m_snapshot_mutex);
        m_snapshot_error = m_state.error && !m_state.error->empty();
        m_snapshot_times = std::move(times);
    }
    // The loop's next wake may now come sooner: a new meeting, or a retry after a failure.
    m_sleeper.wake();
}

double RefreshCycle::fetch_interval() const {
    std::lock_guard lock(m_snapshot_mutex);
    if (m_snapshot_error) return RETRY_SECS;
    support::TimePoint now = support::now();
    std::optional<support::TimePoint> earliest;
    for (const auto& t : m_snapshot_times)
        if (t.start > now && (!earliest || t.start < *earliest)) earliest = t.start;
    // A next start 1200 seconds away gives NEAR_SECS (120), one 7200 away gives IDLE_SECS (900).
    // Meetings already under way don't count.
    if (earliest && support::to_seconds(*earliest) - support::to_seconds(now) <= NEAR_WINDOW)
        return NEAR_SECS;
    return IDLE_SECS;
}

support::Micros RefreshCycle::next_wait() const {
    auto micros = [](double secs) { return support::Micros(static_cast<long long>(secs * 1e6)); };
    const support::TimePoint now = support::now();
    support::Micros wait = micros(TICK_SECS);
    const bool seconds_on_main = m_seconds_on_main;
    // When the next fetch falls due; one that is due already was asked for at this wake (or
    // is running), and is asked for again a tick later. While the main loop shows each
    // second, its tick starts the fetch.
    try {
        double since = support::to_seconds(now) - m_last_attempt.load();
        double left = fetch_interval() - since;
        if (seconds_on_main)
            wait = support::Micros::max();
        else if (since >= 0 && left > 0)
            wait = micros(left);
    } catch (...) {
    }
    // A started meeting's texts hold until its phase ends: no tick a second then.
    std::optional<support::TimePoint> change;
    {
        std::lock_guard lock(m_snapshot_mutex);
        change = next_title_change(m_snapshot_times, now, !seconds_on_main);
    }
    if (change) wait = std::min(wait, *change - now);
    if (wait == support::Micros::max()) wait = micros(TICK_SECS);
    return std::max(wait, support::Micros(0));
}
bool RefreshCycle::fetch_due() const {
    try {
        double since = support::now_seconds() - m_last_attempt.load();
        // A clock set back to before the last attempt would otherwise hold the next one off.
        return since < 0 || since >= fetch_interval();
    } catch (...) {
        return true;
    }
}

void RefreshCycle::refresh_tick() {
    m_workers.on_main([this] { update_title(); });
    if (fetch_due()) m_workers.on_main([this] { refresh(); });
}

void RefreshCycle::seconds_tick() {
    update_title();
    if (m_on_second) m_on_second();
    // The fetch due meanwhile starts at this wake, not at one of the loop thread's own.
    if (!m_fetching && fetch_due()) refresh();
}

void RefreshCycle::clock_stepped() {
    m_workers.on_main([this] {
        ++m_change_count;
        update_title();
        refresh();
    });
}

void RefreshCycle::start_loop() {
    m_workers.start([this] { loop(); }, true);
}

void RefreshCycle::stop() {
    m_sleeper.stop();
}

void RefreshCycle::loop() {
    using Wake = support::Sleeper::Wake;
    for (;;) {
        // Read before the wait is worked out from now: a clock that moves meanwhile ends the
        // wait early (it is worked out again), never late.
        const support::Micros since = support::monotonic_now();
        switch (m_sleeper.sleep_for(next_wait(), since)) {
            case Wake::Stopped:
                return;
            // New meetings or a new phase: the next wake is worked out again from now.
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

void RefreshCycle::update_title() {
    calendar_data::restamp(m_state.events);
    for (const auto& fn : m_on_title) fn();
    const bool was_alerting = m_alerting;
    // Stored before it is shown: a bar hears the new title and reads these texts.
    m_status = status_text(m_state.events, m_state.error);
    show_status(m_item, m_status);
    m_alerting = m_status.alerting();
    const bool seconds_were_on_main = m_seconds_on_main;
    time_the_seconds();
    if ((m_alerting && !was_alerting) || m_seconds_on_main != seconds_were_on_main)
        m_sleeper.wake();
    if (m_seconds_on_main != seconds_were_on_main && m_on_seconds_change)
        m_on_seconds_change(m_seconds_on_main);
}

void RefreshCycle::time_the_seconds() {
    if (m_seconds_timer) {
        m_seconds_timer->invalidate();
        m_seconds_timer.reset();
    }
    // One wake a second on the main loop, rather than the loop thread's and then the main
    // loop's for the function it queues.
    const bool seconds = m_status.phase == TitlePhase::Imminent && m_status.seconds_to_change;
    m_seconds_on_main = seconds;
    if (!seconds) return;
    m_seconds_timer = m_workers.application().schedule_timer(
        std::max(0.0, *m_status.seconds_to_change), false, [this] { seconds_tick(); });
}

}  // namespace quorvel::app
