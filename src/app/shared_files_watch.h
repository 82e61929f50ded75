#pragma once
// Another process's change to the calendar list or the token store (the command line, a
// second copy): when the kernel reports a change in their folder, a stat of both files; on a
// change the list is read again and a refresh starts at once when what they hold changed. A
// new access token changes nothing.
#include <memory>
#include <string>
#include <vector>

#include "app/main_call.h"
#include "app/popover_control.h"
#include "app/refresh_cycle.h"
#include "platform/application.h"
#include "support/file_watch.h"
#include "views/state.h"

namespace quorvel::app {

class SharedFilesWatch {
  public:
    SharedFilesWatch(views::State& state, platform::Application& application, RefreshCycle& refresh,
                     PopoverControl& popover);
    ~SharedFilesWatch();
    SharedFilesWatch(const SharedFilesWatch&) = delete;
    SharedFilesWatch& operator=(const SharedFilesWatch&) = delete;

    // Reads both files again and refreshes when what they hold changed (main thread).
    void reload();
    // How many times the files were looked at since start, after a report of the kernel.
    int looks() const { return m_looks; }

  private:
    // The accounts and grants of the token store, to tell a change that matters to a refresh.
    static std::vector<std::string> token_grants();

    views::State& m_state;
    RefreshCycle& m_refresh;
    PopoverControl& m_popover;
    std::vector<std::string> m_grants;
    int m_looks = 0;
    // Declared before the watch, whose thread asks it, so that it outlives that thread.
    MainCall m_look;
    support::FileWatch m_watch;
};

}  // namespace quorvel::app
