/*
 * Builds the application's parts at launch, connects them and takes them down again. Views reach
 * the parts through the callbacks, the parts change one shared state, and an applied refresh
 * renders the popover again and brings the source watches up to date. Parts are made in order of
 * need, since later ones are given references to earlier ones. The callbacks and the menu come
 * after the parts they call, and the first refresh comes after the hooks that receive its results.
 */
#include "app/app_delegate.h"

#include <type_traits>

#include "app/constants.h"
#include "app/services.h"
#include "platform/desktop_notifier.h"
#include "platform/image.h"
#include "support/clock.h"

namespace quorvel::app {

// The options are moved into m_options, so the later initialisers read the member and not the
// parameter. The look's callback names m_preferences, which is still to be built at that point;
// that works because the callback runs only on a later request. Without watch_files the
// preferences get an empty function and ask for no look.
AppDelegate::AppDelegate(platform::Backend& backend, AppOptions options)
    : m_backend(backend),
      m_options(std::move(options)),
      m_workers(backend.application()),
      m_preferences_look(backend.application(), [this] { m_preferences.refresh(); }),
      m_preferences(m_options.watch_files
                        ? std::function<void()>([this] { m_preferences_look.request(); })
                        : std::function<void()>()) {}

// Takes the parts down from their users to what they use. The reminders go before the notifier
// they were given, and the watches before the refresh cycle they call. The workers stop last,
// because the refresh and the update checks were handed them. The null checks cover a delegate
// that is destroyed without having launched.
AppDelegate::~AppDelegate() {
    m_reminders.reset();
    m_notifier.reset();
    m_files_watch.reset();
    m_source_watches.reset();
    if (m_refresh) m_refresh->stop();
    if (m_updates) m_updates->stop();
    m_workers.stop();
}

void AppDelegate::applicationDidFinishLaunching() {
    application().set_accessory();
    install_edit_menu();
    m_state = std::make_unique<views::State>(m_options.calendars, is_login_item());
    m_state->login_item_is_build = login_item_is_build();

    m_item = m_backend.make_status_item();
    // Without a readable icon file the item simply keeps no image, and the launch goes on.
    if (auto icon = platform::Image::from_file(resources_dir() / "menubar_icon.png")) {
        icon->set_template(true);
        icon->set_size({platform::StatusItem::IMAGE_POINTS, platform::StatusItem::IMAGE_POINTS});
        m_item->set_image(*icon);
    }

    views::State& state = *m_state;
    m_refresh = std::make_unique<RefreshCycle>(state, *m_item, m_workers, m_options.fetch);
    m_refresh->set_partial_deadline(m_options.partial_deadline);
    m_refresh->set_give_up_at_deadline(m_options.give_up_at_deadline);
    // Opening the popover on an older sync refreshes it.
    m_popover = std::make_unique<PopoverControl>(m_backend, state, *m_item, m_callbacks, [this] {
        if (!m_state->last_synced || support::now_seconds() - *m_state->last_synced > STALE_SECS)
            m_refresh->refresh();
    });
    // These hooks use m_popover without a null check, so they are set only once it exists.
    m_refresh->set_seconds_hooks([this] { m_popover->tick(); },
                                 [this](bool on) { m_popover->set_ticked_from_outside(on); });
    if (m_options.start_loops)
        m_source_watches = std::make_unique<SourceWatches>(application(), *m_refresh);
    // Each result may follow a change of the list: the watches follow it too.
    m_refresh->set_on_applied([this] {
        m_popover->rerender();
        // The watches exist only with start_loops, hence the check.
        if (m_source_watches) m_source_watches->update(m_state->calendars);
    });
    m_editor =
        std::make_unique<CalendarEditor>(state, m_workers, *m_popover, *m_refresh, application());
    m_preference_settings =
        std::make_unique<PreferenceSettings>(state, *m_item, *m_popover, m_preferences);
    m_meetings = std::make_unique<MeetingActions>(state, *m_popover);
    m_sign_in = std::make_unique<SignInFlow>(state, m_workers, *m_popover, *m_editor, *m_refresh,
                                             m_options.sign_in_timeout);
    m_caldav = std::make_unique<CaldavFlow>(state, m_workers, *m_popover, *m_editor, *m_refresh);
    m_updates =
        std::make_unique<UpdateChecks>(state, *m_item, m_workers, application(),
                                       m_options.update_first_delay, m_options.update_interval);
    m_updates->set_on_change([this] { m_popover->rerender(); });
    build_callbacks();
    // The click is connected only now, so that the popover cannot be opened from the item before
    // its callbacks are filled in.
    m_item->set_action([this] { m_popover->toggle(); });
    build_status_menu();
    // Before the first refresh, which reads the preferences' extra link hosts.
    if (m_options.reminders) start_reminders();

    // A list that cannot be read is not a new user's empty one: the refresh reports it.
    if (state.calendars.empty() && !state.calendars_error) open_setup_guide();
    // A list handed in through the options does not come from the shared files, so it is not
    // watched there.
    if (m_options.watch_files && !m_options.calendars)
        m_files_watch =
            std::make_unique<SharedFilesWatch>(state, application(), *m_refresh, *m_popover);
    // The first refresh runs even without start_loops; the option governs only the repeated ones.
    m_refresh->refresh();
    if (m_options.start_loops) {
        m_resume_watch =
            std::make_unique<platform::ResumeWatch>([] { support::note_clock_step(); });
        m_refresh->start_loop();
        m_updates->start_loop();
    }
}

// The popover has only a toggle here, which would close one that is already shown.
void AppDelegate::open_popover() {
    if (!m_popover->is_shown()) m_popover->toggle();
}

// Needs m_options.reminders to be set, and m_refresh to exist for the title hook at the end.
void AppDelegate::start_reminders() {
    AppOptions::Reminders& r = *m_options.reminders;
    // The notifier is moved out of the options, which leaves them without one; if none was given,
    // the desktop's own is made.
    m_notifier = r.notifier ? std::move(r.notifier)
                            : std::make_shared<platform::DesktopNotifier>(application());
    ReminderService::Hooks hooks;
    // The lambda returns by value, so the reminders work on a copy of the meetings and not on the
    // list a refresh replaces.
    hooks.events = [this] { return m_state->events; };
    hooks.open_link = r.open_link ? r.open_link : [](const std::string& url) { open_url(url); };
    // Without this option the hook stays empty.
    if (r.click_opens_popover) hooks.show_meetings = [this] { open_popover(); };
    hooks.links_changed = [this] { m_refresh->refresh(); };
    hooks.log = log_error;
    m_reminders = std::make_unique<ReminderService>(application(), *m_notifier, m_preferences,
                                                    std::move(hooks));
    // A look reads every meeting: after new meetings or a step of the clock, and once a minute
    // of the clock as it runs, rather than at each second's title.
    m_refresh->add_on_title([this] {
        // The key pairs the refresh's change count with the number of the minute. From 119 to 120
        // seconds the minute goes from 1 to 2, so a new look is due; from 120 to 179 it stays 2,
        // and only a new count brings one.
        const std::pair<std::uint64_t, long long> key{
            m_refresh->change_count(), static_cast<long long>(support::now_seconds() / 60)};
        // The flag makes the first title look whatever the key's initial value is.
        if (m_reminders_looked && key == m_reminders_look_key) return;
        m_reminders_looked = true;
        m_reminders_look_key = key;
        m_reminders->look_soon();
    });
}

// The item's menu; each entry is a user callback, so a failure goes to the error log.
void AppDelegate::build_status_menu() {
    // Captured by copy in the settings command below, since this local is gone by the time the
    // menu is used.
    auto open = [this] { open_popover(); };
    StatusMenu::Commands commands;
    commands.join =
        safe(std::function<void(const std::optional<std::string>&)>(
                 [this](const std::optional<std::string>& url) { m_meetings->join(url); }),
             "menu join");
    commands.open = safe(std::function<void()>(open), "menu open");
    commands.refresh = safe(std::function<void()>([this] {
                                m_refresh->refresh();
                                m_popover->rerender();
                            }),
                            "menu refresh");
    // The popover is opened first, then switched to its settings.
    commands.settings = safe(std::function<void()>([this, open] {
                                 open();
                                 m_editor->go_settings();
                             }),
                             "menu settings");
    commands.quit = safe(std::function<void()>([this] { application().terminate(); }), "menu quit");
    m_status_menu = std::make_unique<StatusMenu>(*m_item, std::move(commands));
    // Fills the menu at once; from then on it follows each title the refresh cycle sets.
    m_status_menu->update(m_state->events);
    m_refresh->add_on_title([this] { m_status_menu->update(m_state->events); });
}

// Must run after all the parts are made, as it dereferences each of them.
void AppDelegate::build_callbacks() {
    views::Callbacks& c = m_callbacks;
    // Converts the lambda to the slot's own function type, which safe needs, and passes the name
    // under which a failure is reported.
    auto bind = [](auto& slot, const char* name, auto fn) {
        slot = safe(std::remove_reference_t<decltype(slot)>(std::move(fn)), name);
    };
    // The lambdas capture these references, which stand for the parts themselves and not for this
    // function's locals. They stay usable after it returns, as long as no part is replaced.
    RefreshCycle& refresh = *m_refresh;
    PopoverControl& popover = *m_popover;
    CalendarEditor& editor = *m_editor;
    PreferenceSettings& preferences = *m_preference_settings;
    MeetingActions& meetings = *m_meetings;
    SignInFlow& sign_in = *m_sign_in;
    CaldavFlow& caldav = *m_caldav;
    views::State& state = *m_state;
    UpdateChecks& updates = *m_updates;
    bind(c.refresh, "refresh", [&refresh, &popover] {
        refresh.refresh();
        popover.rerender();
    });
    bind(c.toggle_settings, "toggle_settings", [&popover] { popover.toggle_settings(); });
    bind(c.quit, "quit", [this] { application().terminate(); });

    bind(c.toggle_event, "toggle_event",
         [&meetings](const std::string& id) { meetings.toggle_event(id); });
    bind(c.join, "join",
         [&meetings](const std::optional<std::string>& url) { meetings.join(url); });
    bind(c.copy, "copy",
         [&meetings](const std::optional<std::string>& url) { meetings.copy(url); });
    bind(c.details, "details", [&meetings](const calendar_data::Event& e) { meetings.details(e); });

    bind(c.go_settings, "go_settings", [&editor] { editor.go_settings(); });
    bind(c.go_add, "go_add", [&editor] { editor.go_add(); });
    bind(c.toggle_login, "toggle_login", [&editor](bool on) { editor.toggle_login(on); });
    bind(c.toggle_calendar, "toggle_calendar",
         [&editor](const std::string& id, bool on) { editor.toggle_calendar(id, on); });
    bind(c.remove_calendar, "remove_calendar",
         [&editor](const std::string& id) { editor.remove_calendar(id); });
    bind(c.rename_calendar, "rename_calendar",
         [&editor](const std::string& id) { editor.rename_calendar(id); });
    bind(c.check_updates, "check_updates", [&updates] { updates.check_now(); });
    bind(c.help, "help", [] { open_setup_guide(); });
    bind(c.toggle_choice_menu, "toggle_choice_menu",
         [&preferences](const std::string& key) { preferences.toggle_choice_menu(key); });
    // The value travels as JSON, so one callback serves preferences of different types.
    bind(c.set_preference, "set_preference",
         [&preferences](const std::string& key, const support::ordered_json& value) {
             preferences.set_preference(key, value);
         });

    bind(c.draft_url, "draft_url", [&editor](const std::string& text) { editor.draft_url(text); });
    bind(c.draft_name, "draft_name",
         [&editor](const std::string& text) { editor.draft_name(text); });
    bind(c.draft_color, "draft_color",
         [&editor](const std::string& hex) { editor.draft_color(hex); });
    bind(c.toggle_help, "toggle_help", [&editor] { editor.toggle_help(); });
    bind(c.commit_add, "commit_add",
         [&editor](const std::string& text) { editor.commit_add(text); });
    // Clears a CalDAV pick left from before; otherwise commit_pick below would still take the
    // CalDAV branch for the Google account's calendars.
    bind(c.sign_in, "sign_in", [&sign_in, &state] {
        state.pick_caldav.reset();
        sign_in.start();
    });
    bind(c.draft_caldav, "draft_caldav",
         [&caldav](const std::string& key, const std::string& text) { caldav.draft(key, text); });
    bind(c.connect_caldav, "connect_caldav", [&caldav] { caldav.connect(); });
    bind(c.add_desktop, "add_desktop",
         [&editor](const std::string& uid) { editor.add_desktop(uid); });

    // Ticking a calendar goes through the sign-in flow for both kinds of account; only the commit
    // tells them apart.
    bind(c.toggle_pick, "toggle_pick",
         [&sign_in](const std::string& id, bool on) { sign_in.toggle_pick(id, on); });
    // The picker shows a Google account's calendars or a CalDAV account's.
    bind(c.commit_pick, "commit_pick", [&sign_in, &caldav, &state] {
        if (state.pick_caldav)
            caldav.commit_pick();
        else
            sign_in.commit_pick();
    });
}

}  // namespace quorvel::app
