#include "calendar_data/merging.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "calendar_data/my_addresses.h"
#include "calendar_data/source.h"
#include "support/clock.h"
#include "support/http.h"
#include "support/settings.h"
#include "support/text.h"

namespace quorvel::calendar_data {

namespace {

// The source that reads an entry now: none for one disabled (`enabled` false, or a stored
// value that is not a boolean and counts as false), of a kind this build does not read, or
// naming nothing to read.
const Source* reader_of(const calendars::CalendarEntry& c) {
    if (!c.enabled()) return nullptr;
    const Source* source = source_of(c);
    return source && source->readable(c) ? source : nullptr;
}

// An entry to read and the source that reads it.
struct Read {
    const calendars::CalendarEntry* entry;
    const Source* source;
};

std::vector<Read> reads_of(const calendars::CalendarList& calendars) {
    std::vector<Read> enabled;
    for (const auto& cal : calendars)
        if (const Source* source = reader_of(cal)) enabled.push_back({&cal, source});
    return enabled;
}

// One calendar's meetings, or its failure under its name.
struct Answer {
    std::vector<Event> events;
    std::optional<CalendarFailure> failure;
};

Answer read_one(const Read& r) {
    const calendars::CalendarEntry& cal = *r.entry;
    std::string name = cal.name().empty() ? "Calendar" : cal.name();
    Answer a;
    try {
        a.events = r.source->fetch(cal);
    } catch (const std::exception& e) {
        a.failure = CalendarFailure{name, e.what()};
    } catch (...) {
        a.failure = CalendarFailure{name, "unknown failure"};
    }
    return a;
}

}  // namespace

std::string CalendarFailure::text() const {
    return calendar + ": " + support::utf8_take(message, 60);
}

std::optional<std::string> FetchResult::error() const {
    if (!events.empty() || failures.empty()) return std::nullopt;
    return failures.front().text();
}

std::vector<std::string> FetchResult::failing_names() const {
    std::vector<std::string> names;
    for (const auto& f : failures) names.push_back(f.calendar);
    return names;
}

namespace {
// Each calendar's answer in its own slot, so a read keeps the list's order whichever answers
// first. `done` is under the read's mutex.
struct Slot {
    std::vector<Event> events;
    std::optional<CalendarFailure> failure;
    bool done = false;
};

// Sorted by start, duplicates (same summary and start) dropped, clashes marked.
// The order is worked out on indices: moving whole events while sorting thousands of them
// cost more than the rest of the merge. A duplicate starts with the one it repeats, so it
// is looked for among the kept events of the same start only.
std::vector<Event> merged(std::vector<Event> collected) {
    std::vector<size_t> order(collected.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return collected[a].start.utc < collected[b].start.utc;
    });
    std::vector<Event> events;
    events.reserve(collected.size());  // never moves: `titles` points into it
    size_t same_start = 0;             // the first kept event of the current start
    // The kept titles of the current start, once there are many of them.
    std::unordered_set<std::string_view> titles;
    constexpr size_t FEW = 16;
    for (size_t i : order) {
        Event& e = collected[i];
        if (same_start < events.size() && events[same_start].start.utc != e.start.utc) {
            same_start = events.size();
            titles.clear();
        }
        auto kept = events.begin() + static_cast<std::ptrdiff_t>(same_start);
        bool repeated;
        if (events.size() - same_start <= FEW) {
            repeated = std::any_of(kept, events.end(),
                                   [&](const Event& k) { return k.summary == e.summary; });
        } else {
            if (titles.empty())
                for (auto k = kept; k != events.end(); ++k) titles.insert(k->summary);
            repeated = titles.count(e.summary) > 0;
        }
        if (repeated) continue;
        events.push_back(std::move(e));
        if (!titles.empty()) titles.insert(events.back().summary);
    }
    mark_clashes(events);
    return events;
}
}  // namespace

FetchResult fetch_calendars(const calendars::CalendarList& calendars) {
    return fetch_calendars(calendars, {});
}

FetchResult fetch_calendars(const calendars::CalendarList& calendars,
                            const PartialResult& on_partial, std::chrono::milliseconds deadline) {
    const std::vector<Read> enabled = reads_of(calendars);

    std::vector<Slot> slots(enabled.size());
    std::mutex mutex;
    std::condition_variable answered;
    size_t started = 0, finished = 0;  // under `mutex`
    // A meeting declined under any of the user's addresses stays out of every calendar.
    const std::set<std::string> mine = my_addresses_for(calendars);
    auto work = [&] {
        MyAddressesScope scope(mine);
        for (;;) {
            size_t i;
            {
                std::lock_guard lock(mutex);
                if (started == enabled.size()) return;
                i = started++;
            }
            Answer answer = read_one(enabled[i]);
            {
                std::lock_guard lock(mutex);
                slots[i].events = std::move(answer.events);
                slots[i].failure = std::move(answer.failure);
                slots[i].done = true;
                ++finished;
            }
            answered.notify_all();
        }
    };
    std::vector<std::thread> helpers;
    auto add_helper = [&] {
        try {
            helpers.emplace_back(work);
            return true;
        } catch (const std::system_error&) {
            return false;  // no thread to be had: the ones running read the rest
        }
    };
    for (size_t k = 0; k < std::min(FETCH_THREADS, enabled.size()); ++k)
        if (!add_helper()) break;
    if (helpers.empty()) {
        work();
    } else {
        std::unique_lock lock(mutex);
        auto all_done = [&] { return finished == enabled.size(); };
        if (!answered.wait_for(lock, deadline, all_done) && on_partial) {
            // Past the deadline nobody waits behind a stalled calendar: every one not begun
            // gets a reader of its own.
            size_t unstarted = enabled.size() - started;
            lock.unlock();
            for (size_t k = 0; k < unstarted && helpers.size() < MAX_FETCH_THREADS; ++k)
                if (!add_helper()) break;
            lock.lock();
            // What has come so far, now and after each further answer, until the last.
            while (!all_done()) {
                FetchResult partial;
                std::vector<Event> collected;
                for (size_t i = 0; i < slots.size(); ++i) {
                    if (!slots[i].done) {
                        partial.pending.push_back(enabled[i].entry->id());
                        continue;
                    }
                    collected.insert(collected.end(), slots[i].events.begin(),
                                     slots[i].events.end());
                    if (slots[i].failure) partial.failures.push_back(*slots[i].failure);
                }
                size_t seen = finished;
                lock.unlock();
                partial.events = merged(std::move(collected));
                try {
                    on_partial(std::move(partial));
                } catch (...) {
                    // Only an early look: the whole result still comes.
                }
                lock.lock();
                answered.wait(lock, [&] { return finished != seen; });
            }
        }
        answered.wait(lock, all_done);
    }
    for (auto& t : helpers) t.join();

    FetchResult result;
    std::vector<Event> collected;
    for (auto& slot : slots) {
        collected.insert(collected.end(), std::make_move_iterator(slot.events.begin()),
                         std::make_move_iterator(slot.events.end()));
        if (slot.failure) result.failures.push_back(std::move(*slot.failure));
    }
    result.events = merged(std::move(collected));
    return result;
}

std::chrono::milliseconds partial_deadline() {
    const std::string& text = support::settings().calendar_deadline_ms;
    long long ms = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || ms <= 0)
        return PARTIAL_DEADLINE;
    return std::chrono::milliseconds(ms);
}

namespace {
std::string no_answer_within(std::chrono::milliseconds deadline) {
    long long ms = deadline.count();
    return "timed out: no answer within " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}
}  // namespace

FetchResult fetch_calendars_within(const calendars::CalendarList& calendars,
                                   std::chrono::milliseconds deadline) {
    const std::vector<Read> enabled = reads_of(calendars);

    std::vector<Slot> slots(enabled.size());
    std::mutex mutex;
    std::condition_variable answered;
    size_t started = 0, finished = 0;  // under `mutex`
    bool given_up = false;             // under `mutex`
    // Ends the requests of every reader: each is joined below, before this goes.
    std::atomic<bool> cancel{false};
    const std::set<std::string> mine = my_addresses_for(calendars);
    auto work = [&] {
        MyAddressesScope scope(mine);
        support::cancel_requests_on(&cancel);
        for (;;) {
            size_t i;
            {
                std::lock_guard lock(mutex);
                if (given_up || started == enabled.size()) break;
                i = started++;
            }
            Answer answer = read_one(enabled[i]);
            {
                std::lock_guard lock(mutex);
                // An answer after the deadline is not used: the result has been made without it.
                if (!given_up) {
                    slots[i].events = std::move(answer.events);
                    slots[i].failure = std::move(answer.failure);
                    slots[i].done = true;
                }
                ++finished;
            }
            answered.notify_all();
        }
        support::cancel_requests_on(nullptr);
    };
    std::vector<std::thread> readers;
    for (size_t k = 0; k < std::min(MAX_FETCH_THREADS, enabled.size()); ++k) {
        try {
            readers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the ones running read the rest
        }
    }
    if (readers.empty()) {
        work();  // no reader to give up on: this thread reads them all
    } else {
        std::unique_lock lock(mutex);
        if (!answered.wait_for(lock, deadline, [&] { return finished == enabled.size(); })) {
            given_up = true;
            cancel = true;
        }
    }
    for (auto& t : readers) t.join();

    FetchResult result;
    std::vector<Event> collected;
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = slots[i];
        if (!slot.done) {
            const std::string& name = enabled[i].entry->name();
            result.failures.push_back(
                CalendarFailure{name.empty() ? "Calendar" : name, no_answer_within(deadline)});
            continue;
        }
        collected.insert(collected.end(), std::make_move_iterator(slot.events.begin()),
                         std::make_move_iterator(slot.events.end()));
        if (slot.failure) result.failures.push_back(std::move(*slot.failure));
    }
    result.events = merged(std::move(collected));
    return result;
}

FetchResult with_earlier_events(FetchResult partial, const std::vector<Event>& earlier) {
    std::set<std::string> pending(partial.pending.begin(), partial.pending.end());
    std::vector<Event> collected = std::move(partial.events);
    for (const auto& e : earlier)
        if (pending.count(e.calendar_id)) collected.push_back(e);
    partial.events = merged(std::move(collected));
    return partial;
}

std::pair<std::vector<Event>, std::optional<std::string>> fetch_all(
    const calendars::CalendarList& calendars) {
    FetchResult result = fetch_calendars(calendars);
    std::optional<std::string> error = result.error();
    return {std::move(result.events), std::move(error)};
}

std::vector<Event>& restamp(std::vector<Event>& events) {
    TimePoint now = support::now();
    for (auto& e : events) e.status = status_at(e.start, e.end, now);
    return events;
}

std::vector<Event>& mark_clashes(std::vector<Event>& events) {
    // Two meetings clash when each starts before the other ends. Comparing every pair took
    // minutes when tens of thousands of meetings overlap. Instead each meeting is compared
    // with the one ending last among the earlier meetings that start before it ends: it has
    // an earlier clash exactly when that one clashes with it, and a meeting whose clashes all
    // start later is that last-ending one for the first of them.
    for (auto& e : events) e.clashes = false;
    // latest[k]: the index of the meeting that ends last among the first k (the earliest
    // of those on a tie).
    std::vector<size_t> latest(events.size() + 1, 0);
    for (size_t k = 1; k < events.size(); ++k) {
        size_t best = latest[k - 1];
        latest[k] = (k == 1 || events[k - 1].end.utc > events[best].end.utc) ? k - 1 : best;
    }
    for (size_t i = 1; i < events.size(); ++i) {
        Event& b = events[i];
        // The meetings before b that start before it ends.
        auto first_not_before = std::lower_bound(
            events.begin(), events.begin() + static_cast<std::ptrdiff_t>(i), b.end.utc,
            [](const Event& e, TimePoint t) { return e.start.utc < t; });
        size_t k = static_cast<size_t>(first_not_before - events.begin());
        if (k == 0) continue;
        Event& a = events[latest[k]];
        if (a.end.utc > b.start.utc) a.clashes = b.clashes = true;
    }
    return events;
}

}  // namespace quorvel::calendar_data
