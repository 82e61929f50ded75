#pragma once
// The calendars that tell of their own changes (calendar_data/source.h's watch): while the
// app runs, a change there starts a refresh at once instead of at the next fetch interval.
#include <map>
#include <memory>
#include <string>

#include "app/main_call.h"
#include "app/refresh_cycle.h"
#include "calendars/calendars.h"
#include "platform/application.h"

namespace quorvel::app {

class SourceWatches {
  public:
    SourceWatches(platform::Application& application, RefreshCycle& refresh);
    ~SourceWatches();
    SourceWatches(const SourceWatches&) = delete;
    SourceWatches& operator=(const SourceWatches&) = delete;

    // Watches each watchable kind's enabled entries over the window of now (main thread); a
    // kind whose entries and window did not change keeps its watch.
    void update(const calendars::CalendarList& calendars);

  private:
    struct Watched {
        std::string key;  // the entries and the window watched
        std::shared_ptr<void> handle;
    };
    // Declared before the watches, whose threads ask it, so that it outlives them.
    MainCall m_changed;
    std::map<std::string, Watched> m_watched;  // by kind
};

}  // namespace quorvel::app
