/*
 * Takes a Google sign-in from the browser to the added calendars. start launches a worker that
 * signs in and fetches the calendars, then posts done to the main thread; done shows the error or
 * fills the picker. toggle_pick changes the choice, and commit_pick adds it through the editor and
 * refreshes. The worker leaves m_state alone and hands its results over by value. signing_in
 * refuses a second start until done clears it.
 */
#include "app/sign_in_flow.h"

#include <map>

#include "app/error_log.h"
#include "google_auth/oauth.h"
#include "google_auth/sign_in.h"
#include "platform/backend.h"
#include "support/text.h"

namespace quorvel::app {

SignInFlow::SignInFlow(views::State& state, Workers& workers, PopoverControl& popover,
                       CalendarEditor& editor, RefreshCycle& refresh, std::chrono::seconds timeout)
    : m_state(state),
      m_workers(workers),
      m_popover(popover),
      m_editor(editor),
      m_refresh(refresh),
      m_timeout(timeout) {}

void SignInFlow::start() {
    if (m_state.signing_in) return;
    m_state.signing_in = true;
    m_state.sign_in_error.reset();
    m_popover.rerender();
    m_workers.start([this, timeout = m_timeout] {
        std::string account;
        std::vector<google_auth::AccountCalendar> kept;
        std::optional<std::string> error;
        try {
            // The browser opens through the desktop, on the main thread.
            account = google_auth::sign_in(timeout, [this](const std::string& url) {
                // The url is copied because the posted call may run after the reference has ended.
                m_workers.on_main([url] { platform::backend().system().open(url); });
            });
            // A calendar without an id is left out, since the id is what commit_pick adds it by.
            for (auto& c : google_auth::calendars_for(account))
                if (!c.id.empty()) kept.push_back(std::move(c));
            // Counts as a failure, so that the picker does not open with nothing to choose.
            if (kept.empty()) error = "Signed in, but found no calendars.";
        } catch (const google_auth::SignInError& e) {
            error = e.what();
            log_error(std::string("sign-in: ") + e.what());
        } catch (const std::exception& e) {
            // The popover gets a shortened message of at most 140 characters; the log gets the
            // full description.
            error = "Sign-in failed: " + support::utf8_take(e.what(), 140);
            log_error("sign-in:\n" +
                      describe_failure(std::current_exception(), "the sign-in worker"));
        }
        // Reached after success and after a caught failure alike: without it signing_in would stay
        // set and start would refuse every later try. The lambda is mutable so that kept can be
        // moved on.
        m_workers.on_main([this, account, kept = std::move(kept), error]() mutable {
            done(account, std::move(kept), error);
        });
    });
}

void SignInFlow::done(const std::string& account,
                      std::vector<google_auth::AccountCalendar> calendars,
                      std::optional<std::string> error) {
    m_state.signing_in = false;
    m_state.sign_in_error = error;
    if (error) {
        m_popover.rerender();
        return;
    }
    m_state.pick_account = account;
    // Choices from an earlier sign-in are dropped, and only primary calendars start out selected.
    // This reads the calendars, so it must come before they are moved into the state.
    m_state.pick_selected.clear();
    for (const auto& c : calendars)
        if (c.primary) m_state.pick_selected.insert(c.id);
    m_state.pick_calendars = std::move(calendars);
    // The popover closed while the user was in the browser: bring it back with the picker,
    // or the sign-in would seem to have done nothing.
    if (!m_popover.is_shown()) m_popover.toggle();
    m_popover.show_view(views::PopoverView::Pick);
}

void SignInFlow::toggle_pick(const std::string& cal_id, bool on) {
    if (on)
        m_state.pick_selected.insert(cal_id);
    else
        m_state.pick_selected.erase(cal_id);
    m_popover.rerender();
}

void SignInFlow::commit_pick() {
    std::map<std::string, std::string> summaries;
    for (const auto& c : m_state.pick_calendars) summaries[c.id] = c.summary;
    std::string account = m_state.pick_account.value_or("");
    for (const auto& id : m_state.pick_selected) {
        auto it = summaries.find(id);
        std::string summary = it == summaries.end() ? "" : it->second;
        // A failed edit stops here with the picker and its choices as they were, so the commit can
        // be tried again. The ids before it have already gone through the editor.
        if (!m_editor.edit([&] { return calendars::add_google(account, id, summary); })) return;
    }
    // The picker's state is cleared only once all chosen ids are through.
    m_state.pick_account.reset();
    m_state.pick_calendars.clear();
    m_state.pick_selected.clear();
    m_state.view = views::PopoverView::Settings;
    m_popover.rerender();
    m_refresh.refresh();
}

}  // namespace quorvel::app
