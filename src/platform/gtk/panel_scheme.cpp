/*
 * Follows the portal's colour scheme over D-Bus and judges from the desktop's name whether labels
 * show. Construction subscribes to changes and starts an asynchronous read; both routes end in
 * take(), which stores the value and reports only a flip between dark and light. Until a value
 * arrives, or without a bus, the panel counts as dark.
 */
#include "platform/gtk/panel_scheme.h"

#include <array>
#include <string>

namespace quorvel::platform::gtk {

namespace {

const char* const PORTAL = "org.freedesktop.portal.Desktop";
const char* const PORTAL_PATH = "/org/freedesktop/portal/desktop";
const char* const SETTINGS = "org.freedesktop.portal.Settings";
const char* const APPEARANCE = "org.freedesktop.appearance";
const char* const COLOR_SCHEME = "color-scheme";

// The value inside however many variants wrap it (Read adds one more than ReadOne).
GVariant* unboxed(GVariant* v) {
    // Holding a reference of its own lets each round drop one level alike and leaves the caller's
    // untouched; the result is the caller's to release. A uint32 2 inside two variants takes two
    // rounds, a bare one none.
    g_variant_ref(v);
    while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    return v;
}

}  // namespace

PanelScheme::PanelScheme(GDBusConnection* bus) {
    if (!bus) return;
    m_bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
    // Subscribing before the read means a change made in between is not missed. APPEARANCE filters
    // on the signal's first argument, the namespace, so on_changed still has to check the key.
    m_signal = SignalSubscription(
        bus, g_dbus_connection_signal_subscribe(bus, PORTAL, SETTINGS, "SettingChanged",
                                                PORTAL_PATH, APPEARANCE, G_DBUS_SIGNAL_FLAGS_NONE,
                                                on_changed, this, nullptr));
    read("ReadOne");
}

bool PanelScheme::dark() const {
    // Only 2 means light: 0, 1 and any unknown value count as dark.
    return m_portal != PREFER_LIGHT;
}

void PanelScheme::read(const char* method) {
    // The call returns at once and on_read gets the outcome. A reply of another type than (v), or
    // none within 5000 ms, arrives there as an error.
    g_dbus_connection_call(m_bus.get(), PORTAL, PORTAL_PATH, SETTINGS, method,
                           g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, 5000, m_pending.get(), on_read, this);
}

void PanelScheme::take(GVariant* value) {
    VariantPtr v(unboxed(value));
    // A value that is not a uint32 counts as no preference, hence dark.
    int scheme = NO_PREFERENCE;
    if (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32))
        scheme = static_cast<int>(g_variant_get_uint32(v.get()));
    // Compared before and after storing: going from 0 to 1 stays dark and is silent, 1 to 2 calls
    // the callback.
    bool was = dark();
    m_portal = scheme;
    if (dark() != was && m_on_change) m_on_change();
}

void PanelScheme::on_read(GObject* source, GAsyncResult* result, gpointer p) {
    ErrorSlot error;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    // This comes before `p` is used, as a cancelled call can still finish after its object is
    // gone.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = static_cast<PanelScheme*>(p);
    if (!reply) {
        // Portals before version 2 have Read only.
        if (!self->m_tried_read &&
            g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
            // Set before the retry, so Read is tried at most once. Other errors keep the current
            // scheme.
            self->m_tried_read = true;
            self->read("Read");
        }
        return;
    }
    VariantPtr value(g_variant_get_child_value(reply.get(), 0));
    self->take(value.get());
}

void PanelScheme::on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant* params, gpointer p) {
    const gchar *ns = nullptr, *key = nullptr;
    GVariant* value = nullptr;
    // `&s` borrows the strings from params, while `v` hands over a new reference that `owned`
    // releases.
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    VariantPtr owned(value);
    if (std::string(ns) == APPEARANCE && std::string(key) == COLOR_SCHEME)
        static_cast<PanelScheme*>(p)->take(owned.get());
}

bool desktop_shows_labels(std::string_view current_desktop) {
    // Desktops whose trays draw icons only, even when they also name GNOME (Budgie:GNOME).
    static constexpr std::array<std::string_view, 17> ICONS_ONLY = {
        "KDE",    "XFCE",  "X-Cinnamon", "Cinnamon", "MATE",         "LXQt",
        "LXDE",   "sway",  "Hyprland",   "i3",       "Budgie",       "Pantheon",
        "Deepin", "river", "niri",       "Wayfire",  "Enlightenment"};
    // GNOME shows labels through the AppIndicator extension, Unity in its own panel.
    static constexpr std::array<std::string_view, 2> LABELS = {"GNOME", "Unity"};
    // An icons-only name wins wherever it stands: "GNOME:Budgie" sets this to true, then returns
    // false at the second name, while "ubuntu:GNOME" gives true.
    bool labels = false;
    std::size_t at = 0;
    while (at <= current_desktop.size()) {
        std::size_t end = current_desktop.find(':', at);
        if (end == std::string_view::npos) end = current_desktop.size();
        std::string_view name = current_desktop.substr(at, end - at);
        for (auto n : ICONS_ONLY)
            if (name == n) return false;
        for (auto n : LABELS)
            if (name == n) labels = true;
        // Steps past the colon. After the last name this is size + 1, which ends the loop: for
        // "GNOME", 6 is greater than 5.
        at = end + 1;
    }
    return labels;
}

}  // namespace quorvel::platform::gtk
