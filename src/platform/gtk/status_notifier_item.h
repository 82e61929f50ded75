#pragma once
// Internal to platform/gtk: includes GTK.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/dbus_menu.h"
#include "platform/gtk/gtk_handles.h"

namespace quorvel::platform::gtk {

// The freedesktop StatusNotifierItem, exported on the session bus under its own name and
// registered with the StatusNotifierWatcher whenever one is on the bus. It carries an icon
// (a theme name and pixmaps), a tooltip, the label that label-showing bars display, and the
// menu; Activate and the other calls come back through the handlers, on the main thread.
class StatusNotifierItem {
  public:
    static constexpr const char* PATH = "/StatusNotifierItem";

    struct Handlers {
        // A primary (or secondary) click at a screen point, in device pixels.
        std::function<void(int x, int y)> activate;
        std::function<void(int x, int y)> context_menu;
        // Whether a bar shows the item now; told on every change.
        std::function<void(bool hosted)> hosted_changed;
        // Before a property is read: the changes still to be set are set.
        std::function<void()> before_read;
    };
    using Pixmap = std::pair<int, std::vector<std::uint8_t>>;  // size, ARGB32 words

    StatusNotifierItem(GDBusConnection* connection, Handlers handlers,
                       std::vector<TrayMenuItem> menu);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    void set_label(const std::string& label);
    void set_tooltip(const std::string& title, const std::string& text);
    // The item's Title, which some bars (XFCE's) show as the tooltip when the tooltip is empty.
    void set_title(const std::string& title);
    void set_icon(const std::string& name, const std::string& theme_path,
                  std::vector<Pixmap> pixmaps);
    void set_menu(std::vector<TrayMenuItem> items) { m_menu->set_items(std::move(items)); }

    bool hosted() const { return m_hosted; }
    const std::string& bus_name() const { return m_bus_name; }

  private:
    GVariant* property(const std::string& name) const;
    void emit(const char* signal, GVariant* args = nullptr);
    void try_register();
    void set_hosted(bool hosted);

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                        gpointer self);
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* name, GError**, gpointer self);
    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self);
    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
    static void on_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant*, gpointer self);
    static void on_registered(GObject* source, GAsyncResult* result, gpointer self);
    static void on_host_answer(GObject* source, GAsyncResult* result, gpointer self);

    GPtr<GDBusConnection> m_connection;
    Handlers m_handlers;
    std::string m_bus_name;
    std::string m_label;
    std::string m_tip_title, m_tip_text;
    std::string m_title = "Quorvel";
    std::string m_icon_name, m_theme_path;
    std::vector<Pixmap> m_pixmaps;
    bool m_name_owned = false;
    bool m_watcher = false;
    bool m_hosted = false;
    bool m_told = false;  // hosted_changed was called at least once
    bool m_icon_set = false;

    NodeInfoPtr m_info;
    PendingCalls m_pending;
    std::unique_ptr<DBusMenu> m_menu;
    ExportedObject m_object;
    SignalSubscription m_host_signal;
    OwnedName m_name;
    NameWatch m_watch;
};

}  // namespace quorvel::platform::gtk
