/*
 * Holds both ends of the toggle request over the session bus. AppControl exports an object and
 * claims a well-known name; request_toggle(), run in another process, calls its Toggle method and
 * sorts the result into done, not running or failed.
 */
#include "platform/gtk/app_control.h"

#include <gio/gio.h>

#include "platform/gtk/gtk_handles.h"

namespace quorvel::platform::gtk {

namespace {

const char* const XML = R"xml(<node>
 <interface name="org.quorvel.Quorvel">
  <method name="Toggle"/>
 </interface>
</node>)xml";

constexpr int CALL_TIMEOUT_MS = 5000;

}  // namespace

struct AppControl::Impl {
    // Members are destroyed in reverse order, so the name and the object go before the `info` and
    // `toggle` they rely on.
    std::function<void()> toggle;
    NodeInfoPtr info{g_dbus_node_info_new_for_xml(XML, nullptr)};
    ExportedObject object;
    OwnedName name;

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, GDBusMethodInvocation* call, gpointer p) {
        // Answered before toggling, so the caller does not wait for the popover's work.
        g_dbus_method_invocation_return_value(call, nullptr);
        auto* self = static_cast<Impl*>(p);
        if (self->toggle) self->toggle();
    }
};

AppControl::AppControl(_GDBusConnection* bus, std::function<void()> toggle)
    : m(std::make_unique<Impl>()) {
    m->toggle = std::move(toggle);
    if (!bus || !m->info) return;
    static const GDBusInterfaceVTable vtable{Impl::on_call, nullptr, nullptr, {}};
    guint id = g_dbus_connection_register_object(bus, PATH, m->info->interfaces[0], &vtable,
                                                 m.get(), nullptr, nullptr);
    if (id) m->object = ExportedObject(bus, id);
    // Claimed after the object is registered, so a caller that finds the name finds the object
    // too. If another process owns the name, the request fails instead of queuing.
    m->name = OwnedName(g_bus_own_name_on_connection(bus, NAME, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                     nullptr, nullptr, nullptr, nullptr));
}

AppControl::~AppControl() = default;

ToggleAnswer request_toggle() {
    ErrorSlot error;
    GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) return {ToggleAnswer::Failed, "no session bus: " + error.message()};
    ErrorSlot call_error;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), AppControl::NAME, AppControl::PATH, AppControl::INTERFACE, "Toggle", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, call_error.out()));
    if (reply) return {ToggleAnswer::Done, ""};
    // No owner for the name means no running app; NO_AUTO_START keeps the bus from starting one to
    // answer.
    if (g_error_matches(call_error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(call_error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        return {ToggleAnswer::NotRunning, ""};
    return {ToggleAnswer::Failed, call_error.message()};
}

}  // namespace quorvel::platform::gtk
