#pragma once
// The refresh cycle: fetches every calendar on a worker, applies the result on the main
// thread, shows the status texts (status_text.h) for it, and times the next fetch and the next
// change of those texts from a loop thread.
// The loop sleeps until the title next changes or the next fetch falls due, so an idle
// desktop is left alone; a started meeting's texts hold for its whole phase. In the last five
// minutes before a meeting the title changes every second, and the main loop's own timer
// shows each change and starts the fetches due meanwhile: the loop thread sleeps to the start.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/status_text.h"
#include "app/workers.h"
#include "calendar_data/event.h"
#include "calendar_data/merging.h"
#include "platform/status_item.h"
#include "support/clock.h"
#include "views/state.h"

namespace quorvel::app {

class RefreshCycle {
  public:
    using Fetch = std::function<calendar_data::FetchResult(const calendars::CalendarList&)>;

    // fetch reads the calendars on the worker; fetch_calendars when empty.
    RefreshCycle(views::State& state, platform::StatusItem& item, Workers& workers, Fetch fetch);
    ~RefreshCycle();
    RefreshCycle(const RefreshCycle&) = delete;
    RefreshCycle& operator=(const RefreshCycle&) = delete;

    // With the built-in fetch: how long the calendars that answered wait for the others
    // before they are shown (calendar_data::PARTIAL_DEADLINE unless set).
    void set_partial_deadline(std::chrono::milliseconds deadline) { m_partial_deadline = deadline; }
    // With the built-in fetch: past the deadline the calendars still being read are given up
    // and fail, and the fetch ends (a run that prints one result and exits).
    void set_give_up_at_deadline(bool give_up) { m_give_up = give_up; }

    // Called on the main thread after each result is applied (the popover shows it).
    void set_on_applied(std::function<void()> fn) { m_on_applied = std::move(fn); }
    // Called on the main thread at each title update, before the title is set; in the order
    // added.
    void add_on_title(std::function<void()> fn) { m_on_title.push_back(std::move(fn)); }
    // While the title changes every second, its timer is the app's one wake a second: a part
    // with something of its own to show each second (the open popover) follows it rather than
    // keeping a timer. on_second runs after each of those titles is shown (the last one, at
    // the start, too); on_change as the title's timer starts (true) or stops (false).
    void set_seconds_hooks(std::function<void()> on_second, std::function<void(bool)> on_change) {
        m_on_second = std::move(on_second);
        m_on_seconds_change = std::move(on_change);
    }
    // Whether the main loop's timer shows the title's seconds now.
    bool times_the_seconds() const { return m_seconds_on_main; }

    // Starts one fetch of all calendars unless one is running.
    void refresh();
    // A fetch now, or, while one runs, another once its result is applied (what it read may
    // be out of date).
    void refresh_soon();
    // Stores a refresh's result (main thread): the events, the refresh's error and the names of
    // the calendars that failed.
    void apply_result(std::vector<calendar_data::Event> events, std::optional<std::string> error,
                      std::vector<std::string> failing = {});
    // Seconds after a refresh started before the next is due (refresh-loop thread).
    double fetch_interval() const;
    // One tick of the refresh loop after its sleep: queue a title update, and a refresh when due.
    void refresh_tick();
    // After the wall clock jumped or the machine woke up: the title at once and a refresh.
    void clock_stepped();
    // The status texts for the meetings as they stand now, shown on the item.
    void update_title();

    // The refresh loop's thread; stop() ends its wait at once.
    void start_loop();
    void stop();

    bool is_fetching() const { return m_fetching; }
    // When the last refresh started, in seconds of the clock.
    double last_attempt() const { return m_last_attempt; }
    // Whether the title is in an alert phase.
    bool is_alerting() const { return m_alerting; }
    // Counts the results stored and the steps of the clock (main thread): a title hook that
    // reads every meeting need not read them again at a title update that follows neither.
    std::uint64_t change_count() const { return m_change_count; }
    // The status texts shown since the last update_title.
    const StatusText& status() const { return m_status; }
    TitlePhase title_phase() const { return m_status.phase; }

  private:
    // What the calendars that answered gave while others are still read (main thread): shown
    // with the pending calendars' earlier meetings; the fetch goes on.
    void apply_partial(calendar_data::FetchResult partial);
    // The state and snapshot part of applying a result.
    void store_result(std::vector<calendar_data::Event> events, std::optional<std::string> error,
                      std::vector<std::string> failing, bool complete);
    void loop();
    // How long the loop sleeps from now (refresh-loop thread).
    support::Micros next_wait() const;
    // Times the next change of a title that changes every second, on the main loop.
    void time_the_seconds();
    // That change: the title, and the fetch when one is due.
    void seconds_tick();
    bool fetch_due() const;
    void publish_snapshot();

    views::State& m_state;
    platform::StatusItem& m_item;
    Workers& m_workers;
    Fetch m_fetch;
    bool m_own_fetch = false;  // fetch_calendars, which can show a part early
    std::chrono::milliseconds m_partial_deadline = calendar_data::PARTIAL_DEADLINE;
    bool m_give_up = false;
    std::function<void()> m_on_applied;
    std::vector<std::function<void()>> m_on_title;
    std::function<void()> m_on_second;
    std::function<void(bool)> m_on_seconds_change;

    bool m_fetching = false;
    std::uint64_t m_change_count = 0;
    // A change arrived while a fetch ran: fetch again when it is applied.
    bool m_refresh_again = false;
    std::atomic<double> m_last_attempt{0.0};
    std::atomic<bool> m_alerting{false};
    // The title changes every second and the main loop times it (m_seconds_timer): the loop
    // thread then sleeps through those changes.
    std::atomic<bool> m_seconds_on_main{false};
    std::shared_ptr<platform::Timer> m_seconds_timer;
    StatusText m_status;
    support::Sleeper m_sleeper;

    // What the loop thread reads, published by the main thread with each result.
    mutable std::mutex m_snapshot_mutex;
    bool m_snapshot_error = false;
    std::vector<MeetingTimes> m_snapshot_times;
};

}  // namespace quorvel::app
