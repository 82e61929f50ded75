#pragma once
// Internal to platform/gtk: includes GIO.
#include <gio/gio.h>

#include <functional>
#include <string_view>

#include "platform/gtk/gtk_handles.h"

namespace quorvel::platform::gtk {

// Whether the panels the status item sits on are dark or light. The desktop's colour scheme
// (org.freedesktop.appearance color-scheme through the settings portal) decides where there
// is a portal with a preference; else dark, as most panels are, whatever the applications'
// theme (XFCE's and GNOME's light themes keep dark panels, so GTK's light preference says
// nothing of the panel, and its dark one is the default anyway). The portal's changes are
// followed. Main thread only.
class PanelScheme {
  public:
    // `bus` may be none.
    explicit PanelScheme(GDBusConnection* bus);
    PanelScheme(const PanelScheme&) = delete;
    PanelScheme& operator=(const PanelScheme&) = delete;

    bool dark() const;
    // Told when dark() changes.
    void set_on_change(std::function<void()> fn) { m_on_change = std::move(fn); }

    // The portal's color-scheme values: 0 no preference, 1 dark, 2 light.
    static constexpr int NO_PREFERENCE = 0, PREFER_DARK = 1, PREFER_LIGHT = 2;

  private:
    void take(GVariant* value);
    void read(const char* method);
    static void on_read(GObject* source, GAsyncResult* result, gpointer self);
    static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* params, gpointer self);

    GPtr<GDBusConnection> m_bus;
    int m_portal = NO_PREFERENCE;
    bool m_tried_read = false;
    std::function<void()> m_on_change;
    PendingCalls m_pending;
    SignalSubscription m_signal;
};

// Whether the desktop named by XDG_CURRENT_DESKTOP ("ubuntu:GNOME", "KDE", "XFCE" …) shows a
// status item's label beside its icon. Unknown desktops count as not showing it.
bool desktop_shows_labels(std::string_view current_desktop);

}  // namespace quorvel::platform::gtk
