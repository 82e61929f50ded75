#include "app/calendar_editor.h"

#include <cctype>
#include <optional>

#include "app/services.h"
#include "calendar_data/source.h"
#include "google_auth/token_store.h"
#include "support/error.h"
#include "support/shared_file.h"
#include "support/text.h"

namespace quorvel::app {

namespace {
const std::map<std::string, std::string> EMPTY_DRAFT = {{"url", ""}, {"name", ""}, {"color", ""}};
}  // namespace

CalendarEditor::CalendarEditor(views::State& state, Workers& workers, PopoverControl& popover,
                               RefreshCycle& refresh)
    : m_state(state), m_workers(workers), m_popover(popover), m_refresh(refresh) {}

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
    m_popover.show_view(views::PopoverView::Settings);
}

void CalendarEditor::go_add() {
    m_state.draft = EMPTY_DRAFT;
    m_state.help_open = false;
    m_state.sign_in_error.reset();
    m_state.caldav_draft.clear();
    m_state.caldav_error.reset();
    m_popover.show_view(views::PopoverView::Add);
}

void CalendarEditor::toggle_login(bool enabled) {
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
            removed = e;
            break;
        }
    if (!edit([&] { return calendars::remove(cal_id); })) return;
    // The account of a calendar that read through one is signed out with its last calendar.
    const calendar_data::Source* source = removed ? calendar_data::source_of(*removed) : nullptr;
    if (source && source->needs_account && removed->has("account")) {
        std::string account = removed->account();
        bool still_used = false;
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
    std::string current = entry->name();
    m_popover.close();
    auto answer =
        prompt("Rename calendar", "Shown next to each meeting from this calendar.", current);
    if (answer && !answer->empty() && edit([&] { return calendars::rename(cal_id, *answer); }))
        m_refresh.refresh();
}

void CalendarEditor::draft_url(const std::string& value) {
    bool was_valid = calendars::is_valid_ics(m_state.draft["url"]);
    m_state.draft["url"] = support::trim(value);
    if (calendars::is_valid_ics(m_state.draft["url"]) != was_valid) m_popover.rerender();
}

void CalendarEditor::draft_name(const std::string& value) {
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
    std::string url = support::trim(m_state.draft["url"]);
    if (!calendars::is_valid_ics(url)) return;
    std::string name = m_state.draft["name"];
    if (name.empty()) name = name_field_text;
    // Refused, the add view stays with the draft as typed.
    if (!edit([&] { return calendars::add(url, name, m_state.draft["color"]); })) return;
    m_state.draft = EMPTY_DRAFT;
    m_popover.show_view(views::PopoverView::Settings);
    m_refresh.refresh();
}

}  // namespace quorvel::app
