/*
 * Keeps the typed account fields in the shared state, tries them against the server on a worker
 * and, when calendars come back, hands over to the pick view. A successful connect() leaves what
 * it found in pick_caldav, and commit_pick() reads it from there, so a commit without it does
 * nothing. The worker uses its own copy of the account; the state and the popover are changed in
 * the block it queues on the main thread.
 */
#include "app/caldav_flow.h"

#include <optional>

#include "app/error_log.h"
#include "calendar_data/caldav.h"
#include "support/text.h"

namespace quorvel::app {

namespace caldav = calendar_data::caldav;

CaldavFlow::CaldavFlow(views::State& state, Workers& workers, PopoverControl& popover,
                       CalendarEditor& editor, RefreshCycle& refresh)
    : m_state(state),
      m_workers(workers),
      m_popover(popover),
      m_editor(editor),
      m_refresh(refresh) {}

void CaldavFlow::draft(const std::string& key, const std::string& text) {
    // The password stays exactly as typed, since a space at either end may belong to it.
    m_state.caldav_draft[key] = key == "password" ? text : support::trim(text);
}

void CaldavFlow::connect() {
    if (m_state.caldav_connecting) return;
    caldav::Account account{caldav::normalized_server(m_state.caldav_draft["server"]),
                            m_state.caldav_draft["user"], m_state.caldav_draft["password"]};
    // The server is tested as typed, so the check doesn't depend on what normalized_server()
    // returns for a blank one.
    if (support::trim(m_state.caldav_draft["server"]).empty() || account.user.empty() ||
        account.password.empty()) {
        m_state.caldav_error = "Enter the server, the user name and the password.";
        m_popover.rerender();
        return;
    }
    m_state.caldav_connecting = true;
    m_state.caldav_error.reset();
    m_popover.rerender();
    m_workers.start([this, account] {
        std::optional<caldav::Discovery> found;
        std::optional<std::string> error;
        try {
            found = caldav::discover(account);
            // The password is stored only once discovery has found a calendar, so a failed or
            // empty discovery never gets as far as the keyring.
            if (found->calendars.empty())
                error = "The account has no calendars with events.";
            else
                caldav::store_password(account);
        } catch (const std::exception& e) {
            // The server's and the keyring's failures say what to do; none holds the password.
            error = support::utf8_take(e.what(), 200);
            log_error("CalDAV account: " + *error);
        }
        m_workers.on_main([this, account, found = std::move(found), error] {
            m_state.caldav_connecting = false;
            m_state.caldav_error = error;
            // Both can be set at once: an empty account, or a password that couldn't be stored,
            // leaves an error next to a found discovery.
            if (error || !found) {
                m_popover.rerender();
                return;
            }
            m_state.caldav_draft.clear();
            m_state.pick_caldav =
                views::State::CaldavPick{account.server, account.user, found->calendars};
            m_state.pick_account = caldav::account_name(account.server, account.user);
            m_state.pick_calendars.clear();
            m_state.pick_selected.clear();
            for (const auto& c : found->calendars) {
                m_state.pick_calendars.push_back({c.href, c.name, false});
                m_state.pick_selected.insert(c.href);
            }
            m_popover.show_view(views::PopoverView::Pick);
        });
    });
}

void CaldavFlow::commit_pick() {
    if (!m_state.pick_caldav) return;
    const auto pick = *m_state.pick_caldav;
    for (const auto& c : pick.calendars) {
        if (!m_state.pick_selected.contains(c.href)) continue;
        // Each ticked calendar is an edit of its own. If the second of three is refused, the first
        // stays added and the pick is kept, since the resets below are not reached.
        if (!m_editor.edit([&] { return caldav::add_caldav(pick.server, pick.user, c); })) return;
    }
    m_state.pick_caldav.reset();
    m_state.pick_account.reset();
    m_state.pick_calendars.clear();
    m_state.pick_selected.clear();
    m_state.view = views::PopoverView::Settings;
    m_popover.rerender();
    m_refresh.refresh();
}

}  // namespace quorvel::app
