/*
 * Opens the display and implements the neutral backend on GTK: the main loop, clipboard, status
 * item, popover and modal alerts. open_display has to succeed before widgets are made. The backend
 * holds the session bus connection and lends it to the status item and the toggle service; without
 * a bus it still comes up and keeps the reason. The latest status item is held weakly, so a toggle
 * from another process reaches it just while someone else keeps it alive.
 */
#include "platform/gtk/gtk_backend.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "platform/gtk/app_control.h"
#include "platform/gtk/desktop_clipboard.h"
#include "platform/gtk/edit_keys.h"
#include "platform/gtk/gtk_handles.h"
#include "platform/gtk/gtk_main_loop.h"
#include "platform/gtk/gtk_status_item.h"
#include "platform/gtk/popover_window.h"

namespace quorvel::platform::gtk {

namespace {

// The width of the rename prompt's field, as the prompt asks for it.
constexpr int PROMPT_FIELD_WIDTH = 240;

}  // namespace

void leave_gl_off() {
    // The last argument keeps a value the user has already set.
    setenv("GDK_GL", "disable", 0);
}

bool open_display() {
    // Runs once; later calls return the first result, even a failure. The environment and the
    // allowed backends must be set before gtk_init_check, which reads them while opening the
    // display.
    static const bool opened = [] {
        leave_gl_off();
        const char* x11 = std::getenv("DISPLAY");
        // With DISPLAY set, X11 is tried first and the star lets GDK fall back to the others.
        // Otherwise GDK keeps its own order.
        if (x11 && *x11) gdk_set_allowed_backends("x11,*");
        g_set_prgname("quorvel");
        g_set_application_name("Quorvel");
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return opened;
}

GtkBackend::GtkBackend()
    : m_loop(std::make_unique<GtkMainLoop>()), m_clipboard(std::make_unique<DesktopClipboard>()) {
    ErrorSlot error;
    m_bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!m_bus) m_bus_problem = error ? error.message() : "no session bus";
    // Asked to stop, the app ends as after Quit: its item leaves the bar, its files go.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        m_signals.emplace_back(g_unix_signal_add(
            sig,
            [](gpointer loop) -> gboolean {
                static_cast<GtkMainLoop*>(loop)->terminate();
                // The source stays installed, so a second signal is handled too and the id in
                // m_signals is still valid when its handle removes it.
                return G_SOURCE_CONTINUE;
            },
            m_loop.get()));
}

GtkBackend::~GtkBackend() = default;

SourceHandle::~SourceHandle() {
    // An id of 0 stands for no source; GLib complains when asked to remove it.
    if (m_id) g_source_remove(m_id);
}

void GtkBackend::BusRelease::operator()(_GDBusConnection* bus) const {
    g_object_unref(bus);
}

Application& GtkBackend::application() {
    return *m_loop;
}

Clipboard& GtkBackend::clipboard() {
    return *m_clipboard;
}

std::shared_ptr<StatusItem> GtkBackend::make_status_item() {
    auto item = std::make_shared<GtkStatusItem>(m_bus.get());
    // Kept weakly: the caller owns the item, and a newer item takes this place.
    m_item = item;
    return item;
}

std::shared_ptr<Popover> GtkBackend::make_popover() {
    return std::make_shared<PopoverWindow>();
}

void GtkBackend::set_main_menu(const std::vector<Menu>& menus) {
    install_key_equivalents(menus);
}

void GtkBackend::serve_toggle() {
    if (!m_bus) return;
    // Looks the item up at each toggle, so one made after this call is found, and one already gone
    // makes the toggle do nothing.
    m_control = std::make_unique<AppControl>(m_bus.get(), [this] {
        if (auto item = m_item.lock()) item->activate_from_elsewhere();
    });
}

// Blocks in a nested main loop until the alert is answered. The result is FIRST_BUTTON plus the
// button's index: with "Delete" and "Cancel", closing the window gives FIRST_BUTTON + 1.
AlertResponse GtkBackend::run_modal(const Alert& alert) {
    std::vector<std::string> buttons = alert.buttons;
    if (buttons.empty()) buttons.push_back("OK");
    // Closed without a button: as "Cancel" where the alert has one, else its first button.
    auto closed = [&buttons] {
        auto cancel = std::find(buttons.begin(), buttons.end(), "Cancel");
        return cancel == buttons.end() ? 0 : static_cast<int>(cancel - buttons.begin());
    };
    // The app is ending: no new alert holds it up.
    if (m_loop->terminated())
        return {AlertResponse::FIRST_BUTTON + closed(), alert.accessory_text.value_or("")};
    // The texts go through "%s", so a percent sign in them is not read as a format.
    WidgetPtr dialog(gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                            GTK_BUTTONS_NONE, "%s", alert.message_text.c_str()));
    GtkWindow* window = GTK_WINDOW(dialog.get());
    if (!alert.informative_text.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog.get()), "%s",
                                                 alert.informative_text.c_str());
    gtk_window_set_title(window, "Quorvel");
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // The index serves as the response id. GTK's own responses are negative, so the two cannot be
    // confused.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog.get()), buttons[i].c_str(), static_cast<int>(i));
    gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), 0);

    GtkWidget* entry = nullptr;
    if (alert.accessory_text) {
        entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), alert.accessory_text->c_str());
        // Enter in the field answers with the default response, the first button.
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_widget_set_size_request(entry, PROMPT_FIELD_WIDTH, -1);
        gtk_widget_set_halign(entry, GTK_ALIGN_START);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog.get()));
        gtk_box_pack_end(GTK_BOX(area), entry, FALSE, FALSE, 0);
        gtk_widget_show(entry);
        gtk_widget_grab_focus(entry);
    }

    // The keyboard comes to the alert: dated now, since closing the popover just moved it.
    gtk_widget_show(dialog.get());
    gtk_window_present_with_time(window, GDK_CURRENT_TIME);
    // The loop knows the dialog just while it runs, so push and pop must stay paired around
    // gtk_dialog_run.
    m_loop->push_modal(GTK_DIALOG(dialog.get()));
    int answer = gtk_dialog_run(GTK_DIALOG(dialog.get()));
    m_loop->pop_modal();
    AlertResponse response;
    // Copied while the dialog still exists, since the entry is part of it.
    if (entry) response.text = gtk_entry_get_text(GTK_ENTRY(entry));
    if (answer < 0) answer = closed();
    response.button = AlertResponse::FIRST_BUTTON + answer;
    return response;
}

GtkBackend& install() {
    auto backend = std::make_unique<GtkBackend>();
    // Taken before the move; handing over the pointer leaves the object where it is.
    GtkBackend& ref = *backend;
    install_backend(std::move(backend));
    return ref;
}

}  // namespace quorvel::platform::gtk
