/*
 * Decides from the events, the settings and the clock which reminders to show and which to take
 * away. look() withdraws those whose meetings are gone, collects the meetings now due, joins
 * clashing ones into one reminder and notes them as sent; next_due() tells when to look again. The
 * two share m_sent, which stops a meeting from being announced twice for the same kind, and
 * m_shown, which holds the reminders on show with the time each lasts until.
 */
#include "reminders/reminder_schedule.h"

#include <algorithm>
#include <chrono>

#include "calendar_data/time_texts.h"
#include "support/text.h"

namespace quorvel::reminders {

using calendar_data::Event;

namespace {

double seconds_between(support::TimePoint from, support::TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

// "in 2 min", "in 1 h", "in 1 h 5 min": the time left, rounded up to the minute.
std::string time_left(const Event& e, support::TimePoint now) {
    // Adding 59.999 before the cut rounds up but keeps whole minutes: 120 s gives 2, 121 s gives
    // 3. Zero or less still reads as 1.
    long long minutes =
        std::max(1LL, static_cast<long long>((seconds_between(now, e.start.utc) + 59.999) / 60));
    if (minutes < 60) return "in " + std::to_string(minutes) + " min";
    std::string text = "in " + std::to_string(minutes / 60) + " h";
    if (minutes % 60) text += " " + std::to_string(minutes % 60) + " min";
    return text;
}

std::string when_and_where(const Event& e) {
    std::string text = calendar_data::time_range(e.start, e.end);
    if (!e.calendar_name.empty()) text += " \u00b7 " + e.calendar_name;
    return text;
}

// "A", "A and B", "A, B and C".
std::string names_of(const std::vector<const Event*>& group) {
    std::string text;
    for (size_t i = 0; i < group.size(); ++i) {
        if (i > 0) text += i + 1 == group.size() ? " and " : ", ";
        text += calendar_data::shown_title(*group[i]);
    }
    return text;
}

bool overlap(const Event& a, const Event& b) {
    // Strict on both sides, so meetings back to back, 10:00 to 10:30 and 10:30 to 11:00, do not
    // clash.
    return a.start.utc < b.end.utc && b.start.utc < a.end.utc;
}

// The due meetings split into groups that clash, each in start order: a meeting joins a group
// when it overlaps any meeting of it.
std::vector<std::vector<const Event*>> clash_groups(std::vector<const Event*> due) {
    // Puts the earliest meeting at the front of its group, where reminder_for() takes the key
    // from; equal starts keep the order of the events.
    std::stable_sort(due.begin(), due.end(),
                     [](const Event* a, const Event* b) { return a->start.utc < b->start.utc; });
    std::vector<std::vector<const Event*>> groups;
    for (const Event* e : due) {
        // Overlap carries along a chain: 9:00 to 10:00, 9:30 to 11:00 and 10:30 to 11:30 make one
        // group, though the first and the last do not meet.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
            return std::any_of(g.begin(), g.end(), [&](const Event* o) { return overlap(*e, *o); });
        });
        if (it == groups.end())
            groups.push_back({e});
        else
            it->push_back(e);
    }
    return groups;
}

Reminder reminder_for(const std::vector<const Event*>& group, ReminderKind kind,
                      support::TimePoint now) {
    Reminder r;
    r.kind = kind;
    // look() finds the reminders before the start by the "before:" prefix, so the two must change
    // together.
    r.key = std::string(kind == ReminderKind::Before ? "before:" : "start:") +
            meeting_key(*group.front());
    bool several = group.size() > 1;
    if (kind == ReminderKind::Before) {
        r.summary = names_of(group);
    } else {
        r.summary = names_of(group) + (several ? " are starting" : " is starting");
        r.urgent = true;
    }
    for (const Event* e : group) {
        std::string line = kind == ReminderKind::Before ? time_left(*e, now) + " \u00b7 " : "";
        line += when_and_where(*e);
        // A single meeting is already named by the summary; with several, each line has to say
        // whose it is.
        if (several) line = calendar_data::shown_title(*e) + ": " + line;
        if (!r.body.empty()) r.body += "\n";
        r.body += line;
        r.event_ids.push_back(e->id);
        if (e->join_url && !e->join_url->empty())
            r.joins.push_back(
                {several ? "Join " + support::utf8_take(calendar_data::shown_title(*e), 24)
                         : "Join",
                 *e->join_url});
    }
    return r;
}

}  // namespace

std::string meeting_key(const Event& e) {
    // The start is part of the key, so a meeting that is moved counts as a new one: its old
    // reminder is withdrawn and it can be announced again. It also tells apart occurrences that
    // share a uid. Without a uid, meetings with the same title and start count as one.
    std::string start = std::to_string(e.start.utc.time_since_epoch().count());
    if (!e.uid.empty()) return "uid:" + e.uid + "@" + start;
    return "title:" + calendar_data::shown_title(e) + "@" + start;
}

ReminderSchedule::ReminderSchedule() : m_began(support::now()) {}

ReminderStep ReminderSchedule::look(const std::vector<Event>& events,
                                    const ReminderSettings& settings) {
    const support::TimePoint now = support::now();
    ReminderStep step;

    std::set<std::string> present;
    for (const auto& e : events) present.insert(meeting_key(e));
    // Kept while the meeting is away (its calendar switched off, a copy gone), so that it is not
    // reminded of again when it comes back; forgotten once long past.
    std::erase_if(
        m_sent, [&](const auto& sent) { return seconds_between(sent.second, now) > FORGET_AFTER; });
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        // One missing meeting takes the whole reminder away, because its text names them all. The
        // others of the group stay in m_sent and are not announced again for that kind.
        bool gone = std::any_of(it->second.meetings.begin(), it->second.meetings.end(),
                                [&](const std::string& key) { return !present.count(key); });
        if (gone) {
            step.withdraw.push_back(it->first);
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }

    // A threshold counts when it was crossed no earlier than a little before the schedule began.
    auto counts = [&](support::TimePoint threshold) {
        // A threshold crossed after the schedule began makes the second difference negative, so
        // the grace limits only those from before it.
        return seconds_between(threshold, now) >= 0 &&
               seconds_between(threshold, m_began) <= RESTART_GRACE;
    };
    std::vector<const Event*> before, at_start;
    std::set<std::string> seen;  // a meeting held by two calendars is due once
    for (const auto& e : events) {
        const std::string key = meeting_key(e);
        if (!seen.insert(key).second) continue;
        double to_start = seconds_between(now, e.start.utc);
        // Due from the start until AT_START_WINDOW has passed or the meeting has ended, whichever
        // comes first; a look after that finds it no longer due.
        if (settings.at_start && to_start <= 0 && -to_start <= AT_START_WINDOW && now < e.end.utc &&
            counts(e.start.utc) && !m_sent.count({key, ReminderKind::AtStart})) {
            at_start.push_back(&e);
            continue;
        }
        auto lead = std::chrono::duration_cast<support::Micros>(
            std::chrono::minutes(settings.minutes_before));
        // Due at any look between the lead time and the start: with 2 minutes, a 10:00 meeting
        // qualifies from 9:58 until just before 10:00.
        if (settings.minutes_before > 0 && to_start > 0 && counts(e.start.utc - lead) &&
            !m_sent.count({key, ReminderKind::Before}))
            before.push_back(&e);
    }

    std::set<std::string> shown_now;
    const auto hold =
        std::chrono::duration_cast<support::Micros>(std::chrono::duration<double>(AT_START_WINDOW));
    for (auto [kind, due] :
         {std::pair{ReminderKind::Before, before}, std::pair{ReminderKind::AtStart, at_start}}) {
        // Each kind is grouped by itself, so a meeting starting now and an overlapping one that
        // starts in two minutes give two reminders.
        for (const auto& group : clash_groups(due)) {
            Reminder r = reminder_for(group, kind, now);
            Shown shown{{}, group.front()->start.utc};
            for (const Event* e : group) {
                const std::string key = meeting_key(*e);
                shown.meetings.push_back(key);
                shown.until = std::max(shown.until, e->start.utc);
                // The start is stored as the value because FORGET_AFTER is counted from it.
                m_sent[{key, kind}] = e->start.utc;
                // For a start reminder this marks the earlier kind as well, so a meeting announced
                // as starting is not announced as coming up afterwards.
                m_sent[{key, ReminderKind::Before}] = e->start.utc;
                // A reminder can replace only one other. If the meetings of this group had
                // separate earlier reminders, the rest leave by the sweep at the end, once their
                // own time is up.
                if (kind != ReminderKind::AtStart || r.replaces) continue;
                // The meeting's reminder before the start gives way to this one.
                for (const auto& [shown_key, other] : m_shown)
                    if (shown_key.rfind("before:", 0) == 0 &&
                        std::find(other.meetings.begin(), other.meetings.end(), key) !=
                            other.meetings.end())
                        r.replaces = shown_key;
            }
            // Until here the time is the latest start in the group, which is where a reminder
            // before the start ends.
            if (kind == ReminderKind::AtStart) shown.until += hold;
            // Not added to step.withdraw, since `replaces` already names it to the caller.
            if (r.replaces) m_shown.erase(*r.replaces);
            m_shown[r.key] = std::move(shown);
            shown_now.insert(r.key);
            step.show.push_back(std::move(r));
        }
    }

    // Before the start until the start, at the start for its first minutes: then away.
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        // Spares what this look has just added: a meeting that started exactly AT_START_WINDOW ago
        // is still due although its time is already up, and would otherwise be shown and withdrawn
        // in one step.
        if (!shown_now.count(it->first) && it->second.until <= now) {
            step.withdraw.push_back(it->first);
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
    return step;
}

std::optional<support::TimePoint> ReminderSchedule::next_due(
    const std::vector<Event>& events, const ReminderSettings& settings) const {
    const support::TimePoint now = support::now();
    const auto lead =
        std::chrono::duration_cast<support::Micros>(std::chrono::minutes(settings.minutes_before));
    std::optional<support::TimePoint> next;
    auto consider = [&](support::TimePoint t) {
        // Times already reached are passed over, so a reminder that is due but not yet sent does
        // not appear here: call look() first, then this.
        if (t > now && (!next || t < *next)) next = t;
    };
    for (const auto& e : events) {
        const std::string key = meeting_key(e);
        // A meeting that ends as it starts is never reminded of at its start.
        if (settings.at_start && e.end.utc > e.start.utc &&
            !m_sent.count({key, ReminderKind::AtStart}))
            consider(e.start.utc);
        if (settings.minutes_before > 0 && !m_sent.count({key, ReminderKind::Before}))
            consider(e.start.utc - lead);
    }
    for (const auto& [key, shown] : m_shown) {
        // An expired reminder needs a look at once to be withdrawn, whatever lies ahead.
        if (shown.until <= now) return now;
        consider(shown.until);
    }
    return next;
}

void ReminderSchedule::closed(const std::string& key) {
    // m_sent keeps its entries, so a closed reminder does not come back at the next look, and
    // look() has nothing left to withdraw for it.
    m_shown.erase(key);
}

std::vector<std::string> ReminderSchedule::shown() const {
    std::vector<std::string> keys;
    for (const auto& [key, ids] : m_shown) keys.push_back(key);
    return keys;
}

}  // namespace quorvel::reminders
