/*
 * Brings changes of the calendar list and the token store into the running app. The watch asks
 * m_look, whose callback checks whether the files changed and then calls reload. That compares the
 * new list, its error and the grants with those held in m_state and m_grants, and asks for a
 * refresh and a new rendering only when something differs.
 */
#include "app/shared_files_watch.h"

#include "app/constants.h"
#include "calendars/calendars.h"
#include "google_auth/token_store.h"
#include "support/error.h"

namespace quorvel::app {

// m_grants is read before m_watch is built, so the first report already has something to compare
// with.
SharedFilesWatch::SharedFilesWatch(views::State& state, platform::Application& application,
                                   RefreshCycle& refresh, PopoverControl& popover)
    : m_state(state),
      m_refresh(refresh),
      m_popover(popover),
      m_grants(token_grants()),
      m_look(application,
             [this] {
                 // Counted before the check, so looks that find nothing changed are included.
                 ++m_looks;
                 if (m_watch.changed()) reload();
             }),
      m_watch({calendars::config_file(), google_auth::token_file()}, [this] { m_look.request(); }) {
}

SharedFilesWatch::~SharedFilesWatch() = default;

std::vector<std::string> SharedFilesWatch::token_grants() {
    std::vector<std::string> grants;
    try {
        for (const auto& [account, entry] : google_auth::load_tokens())
            grants.push_back(account + "\n" + entry.refresh_token());
    } catch (const support::Error& e) {
        // The error's text stands in for the grants, so a store that becomes unreadable, or
        // readable again, counts as a change.
        grants.push_back(e.what());
    }
    return grants;
}

void SharedFilesWatch::reload() {
    bool changed = false;
    try {
        calendars::CalendarList list = calendars::load();
        // Compared before the list is moved away. An earlier error counts as a change even when
        // the list is the same as before it.
        changed = m_state.calendars_error.has_value() || list != m_state.calendars;
        m_state.calendars = std::move(list);
        m_state.calendars_error.reset();
    } catch (const support::Error& e) {
        // The last list read stays in use; the refresh reports why the file was not.
        changed = m_state.calendars_error != e.what();
        // The same text as last time is no change, so a file that stays broken does not start a
        // refresh at every report.
        m_state.calendars_error = e.what();
    }
    std::vector<std::string> grants = token_grants();
    changed = changed || grants != m_grants;
    m_grants = std::move(grants);
    if (!changed) return;
    m_refresh.refresh_soon();
    // The add view's fields keep what is being typed; every other view shows the new list.
    if (m_state.view != views::PopoverView::Add) m_popover.rerender();
}

}  // namespace quorvel::app
