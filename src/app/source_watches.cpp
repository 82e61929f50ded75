/*
 * Keeps one watch for each kind of source that can report changes and turns a report into a
 * refresh. A report goes through m_changed, which runs refresh_soon.
 */
#include "app/source_watches.h"

#include "calendar_data/source.h"
#include "support/clock.h"

namespace quorvel::app {

SourceWatches::SourceWatches(platform::Application& application, RefreshCycle& refresh)
    : m_changed(application, [&refresh] { refresh.refresh_soon(); }) {}

SourceWatches::~SourceWatches() {
    m_watched.clear();
}

void SourceWatches::update(const calendars::CalendarList& calendars) {
    calendar_data::Window window = calendar_data::window_for(support::now());
    for (const calendar_data::Source* source : calendar_data::all_sources()) {
        if (!source->watch) continue;
        std::vector<calendars::CalendarEntry> entries;
        // The key joins the window's start and the full JSON of the entries, so a new window or an
        // edited entry restarts the watch.
        std::string key = std::to_string(window.start.time_since_epoch().count());
        for (const auto& e : calendars)
            if (e.kind_text() == source->kind && e.enabled() && source->readable(e)) {
                entries.push_back(e);
                key += "\n" + e.json().dump();
            }
        Watched& watched = m_watched[source->kind];
        // A kind with entries but no handle is tried again at the next update, even with the same
        // key.
        if (watched.key == key && (watched.handle || entries.empty())) continue;
        watched.handle.reset();  // the old watch ends before the new one starts
        watched.key = key;
        if (entries.empty()) continue;
        watched.handle = source->watch(entries, window, [this] { m_changed.request(); });
    }
}

}  // namespace quorvel::app
