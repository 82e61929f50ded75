#pragma once
// Internal to platform/gtk: includes GTK.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_handles.h"

namespace quorvel::platform::gtk {

// One item of the status item's small menu; an empty label is a separator.
struct TrayMenuItem {
    std::string label;
    std::function<void()> action;
};

// The menu exported for status bars that show only a menu (com.canonical.dbusmenu): a flat
// list of items, each "clicked" event running its action on the main thread.
class DBusMenu {
  public:
    static constexpr const char* PATH = "/MenuBar";

    DBusMenu(GDBusConnection* connection, std::vector<TrayMenuItem> items);
    ~DBusMenu();
    DBusMenu(const DBusMenu&) = delete;
    DBusMenu& operator=(const DBusMenu&) = delete;

    bool exported() const { return static_cast<bool>(m_object); }
    // New items: the bars that show the menu are told its layout changed.
    void set_items(std::vector<TrayMenuItem> items);

  private:
    GVariant* layout() const;
    GVariant* properties_of(int id) const;
    void event(int id, const std::string& kind);

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                        gpointer self);
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* name, GError**, gpointer self);

    std::vector<TrayMenuItem> m_items;  // ids are index + 1; 0 is the root
    guint32 m_revision = 1;
    GPtr<GDBusConnection> m_connection;
    NodeInfoPtr m_info;
    ExportedObject m_object;
};

}  // namespace quorvel::platform::gtk
