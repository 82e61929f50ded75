/*
 * Registers an object on the session bus that takes Notify and CloseNotification calls, records
 * them and answers at once, so a test can check what a client sent. Calls reach on_call only while
 * the main context runs, so the vectors it fills change during pump and need no lock as long as
 * test and pump share a thread. Signals go the other way: on_call reports a close, and invoke
 * plays the user's click.
 */
#include "notification_service.h"

#include <gio/gio.h>

#include <stdexcept>

namespace quorvel::testing {

namespace {
// GDBus checks incoming calls against this description before on_call sees them, so a wrong
// signature never reaches the g_variant_get formats there. A change to an argument here needs the
// same change in on_call.
const char* const NOTIFICATIONS_XML = R"(<node>
 <interface name="org.freedesktop.Notifications">
  <method name="Notify">
   <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
   <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
   <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
   <arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
   <arg type="s" direction="out"/><arg type="s" direction="out"/>
   <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
 </interface>
</node>)";
}  // namespace

// Its address is the user data of the bus callbacks, so it must stay put and outlive both
// registrations.
struct NotificationService::Impl {
    struct BusUnref {
        void operator()(GDBusConnection* c) const { g_object_unref(c); }
    };
    struct InfoUnref {
        void operator()(GDBusNodeInfo* i) const { g_dbus_node_info_unref(i); }
    };
    std::unique_ptr<GDBusConnection, BusUnref> bus;
    std::unique_ptr<GDBusNodeInfo, InfoUnref> info{
        g_dbus_node_info_new_for_xml(NOTIFICATIONS_XML, nullptr)};
    // Zero means not registered; the destructor skips such an id.
    guint object = 0, name = 0;
    bool owned = false;
    // Must not start at 0, since a replaces_id of 0 means a new notification.
    std::uint32_t next_id = 100;
    std::vector<Notify> notified;
    std::vector<std::uint32_t> closed;
    std::vector<std::string> capabilities;

    static void on_call(GDBusConnection* c, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                        gpointer p) {
        auto* self = static_cast<Impl*>(p);
        std::string m = method;
        if (m == "Notify") {
            Notify n;
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            gint32 timeout = 0;
            // The & strings point into params and are copied below; the actions iterator and the
            // hints are owned here and released after use.
            g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &n.replaces_id, &icon, &summary,
                          &body, &actions, &hints, &timeout);
            n.app_name = app;
            n.summary = summary;
            n.body = body;
            const gchar* a = nullptr;
            while (g_variant_iter_next(actions, "&s", &a)) n.actions.push_back(a);
            g_variant_iter_free(actions);
            guchar urgency = 0;
            // The lookup fails unless the hint is present as a byte, which leaves urgency at -1.
            if (g_variant_lookup(hints, "urgency", "y", &urgency)) n.urgency = urgency;
            gboolean resident = FALSE;
            if (g_variant_lookup(hints, "resident", "b", &resident)) n.resident = resident ? 1 : 0;
            n.expire_timeout = timeout;
            g_variant_unref(hints);
            // A replacement keeps its id but still adds a record: the first Notify gets 100, one
            // replacing 100 gets 100 again, and the next new one gets 101.
            n.id = n.replaces_id ? n.replaces_id : self->next_id++;
            self->notified.push_back(n);
            g_dbus_method_invocation_return_value(call, g_variant_new("(u)", n.id));
        } else if (m == "CloseNotification") {
            std::uint32_t id = 0;
            g_variant_get(params, "(u)", &id);
            self->closed.push_back(id);
            // Sent for whatever id was asked, without checking that it was ever given out. Reason
            // 3 means closed by a CloseNotification call.
            g_dbus_connection_emit_signal(c, nullptr, "/org/freedesktop/Notifications",
                                          "org.freedesktop.Notifications", "NotificationClosed",
                                          g_variant_new("(uu)", id, 3u), nullptr);
            g_dbus_method_invocation_return_value(call, nullptr);
        } else if (m == "GetCapabilities") {
            // Borrows the strings for the length of the call; ^as needs the closing null.
            std::vector<const gchar*> caps;
            for (const auto& c : self->capabilities) caps.push_back(c.c_str());
            caps.push_back(nullptr);
            g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps.data()));
        } else {
            // Only GetServerInformation is left by now, as GDBus rejects methods the XML lacks.
            g_dbus_method_invocation_return_value(
                call, g_variant_new("(ssss)", "fake", "quorvel-tests", "1", "1.2"));
        }
    }
};

NotificationService::NotificationService(std::vector<std::string> capabilities)
    : m(std::make_unique<Impl>()) {
    m->capabilities = std::move(capabilities);
    GError* raw = nullptr;
    m->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    if (raw) g_error_free(raw);
    if (!m->bus) throw std::runtime_error("no session bus");
    static const GDBusInterfaceVTable vtable{Impl::on_call, nullptr, nullptr, {}};
    // Registered before the name is requested, so a client that sees the name finds the object
    // behind it.
    m->object = g_dbus_connection_register_object(m->bus.get(), "/org/freedesktop/Notifications",
                                                  m->info->interfaces[0], &vtable, m.get(), nullptr,
                                                  nullptr);
    // Only starts the request: owned turns true when a later pump runs the callback.
    m->name = g_bus_own_name_on_connection(
        m->bus.get(), "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer p) { static_cast<Impl*>(p)->owned = true; },
        nullptr, m.get(), nullptr);
}

// Both registrations end while Impl still exists, then pump dispatches what is already pending.
NotificationService::~NotificationService() {
    if (m->name) g_bus_unown_name(m->name);
    if (m->object) g_dbus_connection_unregister_object(m->bus.get(), m->object);
    pump();
}

// Never blocks: it returns once nothing is ready, so waiting for a call means pumping repeatedly.
void NotificationService::pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

bool NotificationService::owns_name() const {
    return m->owned;
}
// A live view that a later pump may reallocate; copy an element to keep it.
const std::vector<NotificationService::Notify>& NotificationService::notified() const {
    return m->notified;
}
const std::vector<std::uint32_t>& NotificationService::closed() const {
    return m->closed;
}

void NotificationService::invoke(std::uint32_t id, const std::string& action_key) {
    g_dbus_connection_emit_signal(m->bus.get(), nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, action_key.c_str()), nullptr);
    // Pushes the signal out before returning, so the caller need not pump to send it.
    g_dbus_connection_flush_sync(m->bus.get(), nullptr, nullptr);
}

}  // namespace quorvel::testing
