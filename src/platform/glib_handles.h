#pragma once
// Deleters for the GLib and GIO handles that the bus clients hold in std::unique_ptr, and the
// private bus connection they open.
#include <gio/gio.h>

#include <memory>
#include <string>

namespace quorvel::platform::glib_handles {

struct ContextUnref {
    void operator()(GMainContext* c) const { g_main_context_unref(c); }
};
struct LoopUnref {
    void operator()(GMainLoop* l) const { g_main_loop_unref(l); }
};
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct Free {
    void operator()(gchar* p) const { g_free(p); }
};
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

// A connection of its own to the session or system bus, not GIO's shared one, so that closing
// it never ends the process. Null, with the reason in `problem`, when there is no bus.
inline std::unique_ptr<GDBusConnection, ObjectUnref> open_own_bus(GBusType type,
                                                                  std::string& problem) {
    GError* raw_error = nullptr;
    std::unique_ptr<gchar, Free> address(
        g_dbus_address_get_for_bus_sync(type, nullptr, &raw_error));
    std::unique_ptr<GDBusConnection, ObjectUnref> bus;
    if (address)
        bus.reset(g_dbus_connection_new_for_address_sync(
            address.get(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, raw_error ? nullptr : &raw_error));
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    if (!bus) problem = error ? error->message : "unknown";
    return bus;
}

}  // namespace quorvel::platform::glib_handles
