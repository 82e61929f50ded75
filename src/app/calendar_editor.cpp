/*
 * Changes the calendar list and the add form's draft, and refreshes the meetings after an accepted
 * change of the list. Changes of the list pass through edit(), whose false return makes its
 * callers stop before they clear a draft or refresh. A typed address goes from draft_url() through
 * a delay timer to a feed check on a worker, and the answer lands in draft_check, which
 * commit_add() consults. Workers hand their results to the main thread, where the address kept in
 * draft_check tells whether a feed answer is still wanted.
 */
#include "app/calendar_editor.h"

#include <cctype>
#include <optional>

#include "app/services.h"
#include "calendar_data/desktop_calendars.h"
#include "calendar_data/feed_check.h"
#include "calendar_data/source.h"
#include "google_auth/token_store.h"
#include "support/error.h"
#include "support/shared_file.h"
#include "support/text.h"

namespace quorvel::app {

namespace {
// The "url" key has to be there even when empty: draft_shows() reads it with at(), which throws on
// a missing key.
const std::map<std::string, std::string> EMPTY_DRAFT = {{"url", ""}, {"name", ""}, {"color", ""}};
}  // namespace

CalendarEditor::CalendarEditor(views::State& state, Workers& workers, PopoverControl& popover,
                               RefreshCycle& refresh, platform::Application& application)
    : m_state(state),
      m_workers(workers),
      m_popover(popover),
      m_refresh(refresh),
      m_application(application) {}

CalendarEditor::~CalendarEditor() {
    // The timer's callback captures this, so a pending one must not outlive the editor.
    if (m_check_timer) m_check_timer->invalidate();
}

// The state's list is assigned only after the edit has returned, so a throw leaves the old one in
// place. A support::Error becomes an alert and false; other exceptions pass through to the caller.
// An unreadable file also sets calendars_error, which stays until an edit succeeds.
bool CalendarEditor::edit(const std::function<calendars::CalendarList()>& edit) {
    try {
        m_state.calendars = edit();
        m_state.calendars_error.reset();
        return true;
    } catch (const support::Error& e) {
        if (dynamic_cast<const support::UnreadableFile*>(&e)) m_state.calendars_error = e.what();
        std::string message = e.what();
        if (!message.empty())
            message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
        alert("Couldn't change your calendars", message);
        // A switch already moved shows the stored state again.
        m_popover.rerender();
        return false;
    }
}

void CalendarEditor::go_settings() {
    m_state.draft = EMPTY_DRAFT;
    m_state.caldav_draft.clear();
    m_state.draft_check.reset();
    m_popover.show_view(views::PopoverView::Settings);
}

void CalendarEditor::go_add() {
    m_state.draft = EMPTY_DRAFT;
    m_state.draft_check.reset();
    m_state.help_open = false;
    m_state.sign_in_error.reset();
    m_state.caldav_draft.clear();
    m_state.caldav_error.reset();
    m_popover.show_view(views::PopoverView::Add);
    // A listing from an earlier opening is not cleared above, so it stays in the state until the
    // new one arrives.
    look_for_desktop_calendars();
}

void CalendarEditor::look_for_desktop_calendars() {
    // The desktop's service may take its time to start: the view shows without it first.
    m_workers.start([this] {
        calendar_data::DesktopListing listing = calendar_data::list_desktop_calendars();
        if (m_workers.stopping()) return;
        m_workers.on_main([this, listing = std::move(listing)]() mutable {
            m_state.desktop_calendars = std::move(listing);
            // The listing is kept whichever view is open by now, but only the add view is rendered
            // again for it.
            if (m_state.view == views::PopoverView::Add) m_popover.rerender();
        });
    });
}

void CalendarEditor::add_desktop(const std::string& source_uid) {
    if (!m_state.desktop_calendars) return;
    for (const auto& c : m_state.desktop_calendars->calendars) {
        if (c.uid != source_uid) continue;
        if (!edit([&] { return calendar_data::add_desktop(c); })) return;
        m_state.draft = EMPTY_DRAFT;
        m_popover.show_view(views::PopoverView::Settings);
        m_refresh.refresh();
        return;
    }
}

void CalendarEditor::toggle_login(bool enabled) {
    // Done before the state is touched: if it throws, launch_at_login keeps its former value.
    set_login_item(enabled);
    m_state.launch_at_login = enabled;
}

void CalendarEditor::toggle_calendar(const std::string& cal_id, bool enabled) {
    if (!edit([&] { return calendars::set_enabled(cal_id, enabled); })) return;
    m_refresh.refresh();
}

void CalendarEditor::remove_calendar(const std::string& cal_id) {
    std::optional<calendars::CalendarEntry> removed;
    for (const auto& e : m_state.calendars)
        if (e.id() == cal_id) {
            // Copied, because the edit below replaces the list that holds this entry, and its
            // account is still needed afterwards.
            removed = e;
            break;
        }
    if (!edit([&] { return calendars::remove(cal_id); })) return;
    // The account of a calendar that read through one is signed out with its last calendar.
    const calendar_data::Source* source = removed ? calendar_data::source_of(*removed) : nullptr;
    if (source && source->needs_account && removed->has("account")) {
        std::string account = removed->account();
        bool still_used = false;
        // The list is by now the one the edit returned. With two calendars on one account,
        // removing the first still finds the second here and keeps the sign-in; removing the
        // second finds none and signs out.
        for (const auto& e : m_state.calendars)
            if (e.has("account") && e.account() == account) still_used = true;
        if (!still_used) {
            m_workers.start([account] {
                try {
                    google_auth::sign_out(account);
                } catch (...) {
                    // The calendar is gone whatever happens to the sign-out.
                }
            });
        }
    }
    m_refresh.refresh();
    m_popover.rerender();
}

void CalendarEditor::rename_calendar(const std::string& cal_id) {
    const calendars::CalendarEntry* entry = nullptr;
    for (const auto& e : m_state.calendars)
        if (e.id() == cal_id) {
            entry = &e;
            break;
        }
    if (!entry) return;
    // entry points into the state's list, so the name is copied out before the prompt; replacing
    // the list would leave the pointer dangling.
    std::string current = entry->name();
    m_popover.close();
    auto answer =
        prompt("Rename calendar", "Shown next to each meeting from this calendar.", current);
    // No answer or an empty one ends here, before edit() is called.
    if (answer && !answer->empty() && edit([&] { return calendars::rename(cal_id, *answer); }))
        m_refresh.refresh();
}

namespace {
// What the add view shows under the address, in a few words: a change of it is worth a render.
std::string draft_shows(const views::State& state) {
    const std::string url = state.draft.at("url");
    if (calendars::already_listed(state.calendars, url)) return "listed";
    if (calendars::is_valid_ics(url)) return "ics";
    if (!calendars::is_web_address(url)) return "none";
    const auto& check = state.draft_check;
    // A check left from another address says nothing about this one, so it counts as still
    // checking.
    if (!check || check->url != calendars::feed_address(url)) return "checking";
    return "checked " + std::to_string(static_cast<int>(check->stage)) + check->name +
           check->reason;
}
}  // namespace

void CalendarEditor::draft_url(const std::string& value) {
    // Compared with the text after the change: going from one unusable address to another gives
    // "none" twice and costs no render, while reaching a web address gives "checking" and does.
    const std::string before = draft_shows(m_state);
    m_state.draft["url"] = support::trim(value);
    check_draft();
    if (draft_shows(m_state) != before) m_popover.rerender();
}

void CalendarEditor::check_draft() {
    const std::string url = m_state.draft["url"];
    // These cases are settled by the text and the list alone, without reading the address.
    if (calendars::already_listed(m_state.calendars, url) || calendars::is_valid_ics(url) ||
        !calendars::is_web_address(url))
        return;
    const std::string address = calendars::feed_address(url);
    // This address already has its check, whether waiting, running or finished. A failed one is
    // therefore not repeated until another address replaces it or the draft is reset.
    if (m_state.draft_check && m_state.draft_check->url == address) return;
    m_state.draft_check.emplace();
    m_state.draft_check->url = address;
    // Each new address starts the wait over: changes at 0, 0.3 and 0.5 seconds lead to a single
    // read at about 1.1 seconds.
    if (m_check_timer) m_check_timer->invalidate();
    m_check_timer = m_application.schedule_timer(CHECK_AFTER, false, [this, address] {
        m_check_timer.reset();
        // Leaving or reopening the form drops draft_check without stopping the timer; this test
        // then turns the late call into nothing.
        if (!m_state.draft_check || m_state.draft_check->url != address) return;
        read_draft(address);
    });
}

void CalendarEditor::read_draft(const std::string& address) {
    // One read of the address, off the main thread; an answer for an address typed over since
    // is dropped.
    m_workers.start([this, address] {
        calendar_data::FeedCheck found = calendar_data::check_feed(address);
        m_workers.on_main([this, address, found] {
            if (!m_state.draft_check || m_state.draft_check->url != address) return;
            using Stage = views::State::DraftCheck::Stage;
            bool feed = found.outcome == calendar_data::FeedCheck::Outcome::Feed;
            m_state.draft_check->stage = feed ? Stage::Feed : Stage::Failed;
            m_state.draft_check->name = found.name;
            m_state.draft_check->reason =
                found.outcome == calendar_data::FeedCheck::Outcome::Unreachable
                    ? "Couldn't reach it: " + found.reason
                    : "Not an iCal feed: " + found.reason;
            if (m_state.view == views::PopoverView::Add) m_popover.rerender();
        });
    });
}

void CalendarEditor::draft_name(const std::string& value) {
    // Stored without a render, which would rebuild the form during typing.
    m_state.draft["name"] = value;
}

void CalendarEditor::draft_color(const std::string& hex_value) {
    m_state.draft["color"] = hex_value;
    m_popover.rerender();
}

void CalendarEditor::toggle_help() {
    m_state.help_open = !m_state.help_open;
    m_popover.rerender();
}

void CalendarEditor::commit_add(const std::string& name_field_text) {
    // Brought to the same form as in check_draft(), so that it can be compared with the checked
    // address.
    std::string url = calendars::feed_address(m_state.draft["url"]);
    const auto& check = m_state.draft_check;
    bool checked_feed =
        check && check->url == url && check->stage == views::State::DraftCheck::Stage::Feed;
    // An address that is_valid_ics() doesn't accept needs a finished, successful check of that
    // very address; while the check is pending or after it failed, the commit does nothing.
    if (!calendars::is_valid_ics(url) && !checked_feed) return;
    if (calendars::already_listed(m_state.calendars, url)) return;
    std::string name = m_state.draft["name"];
    if (name.empty()) name = name_field_text;
    // A blank name gives way to the feed's own only here. A draft name of two spaces is not empty,
    // so the field's text is passed over, but it trims to nothing and the checked feed's name is
    // used.
    if (support::trim(name).empty() && checked_feed) name = check->name;
    // Refused, the add view stays with the draft as typed.
    if (!edit([&] { return calendars::add(url, name, m_state.draft["color"]); })) return;
    m_state.draft = EMPTY_DRAFT;
    m_state.draft_check.reset();
    m_popover.show_view(views::PopoverView::Settings);
    m_refresh.refresh();
}

}  // namespace quorvel::app
