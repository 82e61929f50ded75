/*
 * Answers a desktop settings portal's colour-scheme query on the session bus from inside the test
 * process. The constructor exports the object, claims the portal's name and turns the default main
 * context until the name is held. After that, calls reach the handler when that context is
 * iterated, so a client in the same thread must not block waiting for a reply. The handler and the
 * change signal share one stored scheme.
 */
#include "fake_portal.h"

#include <gio/gio.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace quorvel::testing {

namespace {

const char* const XML = R"xml(<node>
 <interface name="org.freedesktop.portal.Settings">
  <method name="ReadOne">
   <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
 </interface></node>)xml";
const char* const PATH = "/org/freedesktop/portal/desktop";

}  // namespace

// GLib callbacks hold this struct's raw address, so it lives on the heap behind the unique_ptr.
struct FakePortal::Impl {
    std::uint32_t scheme = 0;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* info = nullptr;
    guint object = 0, name = 0;
    bool owned = false;

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                        gpointer p) {
        auto* self = static_cast<Impl*>(p);
        const gchar *ns = nullptr, *key = nullptr;
        // The & borrows both strings from params, so they are not freed here.
        g_variant_get(params, "(&s&s)", &ns, &key);
        if (std::string(method) != "ReadOne" || std::string(ns) != "org.freedesktop.appearance" ||
            std::string(key) != "color-scheme") {
            g_dbus_method_invocation_return_dbus_error(
                call, "org.freedesktop.portal.Error.NotFound", "no such setting");
            return;
        }
        // The reply is a tuple holding one variant: scheme 1 goes out as (<uint32 1>,).
        g_dbus_method_invocation_return_value(
            call, g_variant_new("(v)", g_variant_new_uint32(self->scheme)));
    }
};

FakePortal::FakePortal(std::uint32_t scheme) : m(std::make_unique<Impl>()) {
    m->scheme = scheme;
    m->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!m->bus) throw std::runtime_error("no session bus");
    m->info = g_dbus_node_info_new_for_xml(XML, nullptr);
    static const GDBusInterfaceVTable vtable{Impl::on_call, nullptr, nullptr, {}};
    // Exported before the name is requested, so a client that sees the name appear finds the
    // object there.
    m->object = g_dbus_connection_register_object(m->bus, PATH, m->info->interfaces[0], &vtable,
                                                  m.get(), nullptr, nullptr);
    m->name = g_bus_own_name_on_connection(
        m->bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer p) { static_cast<Impl*>(p)->owned = true; },
        nullptr, m.get(), nullptr);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The name callback runs inside these iterations. Each pass drains what is pending without
    // blocking, then sleeps 10 ms, for about 5 s at most.
    while (!m->owned && std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!m->owned) throw std::runtime_error("the portal's name was not owned");
}

FakePortal::~FakePortal() {
    // The connection is released last because both calls before it still use it.
    g_bus_unown_name(m->name);
    g_dbus_connection_unregister_object(m->bus, m->object);
    g_dbus_node_info_unref(m->info);
    g_object_unref(m->bus);
}

void FakePortal::change(std::uint32_t scheme) {
    // Stored before the signal, so a client that reads again on receiving it gets the new value.
    m->scheme = scheme;
    g_dbus_connection_emit_signal(m->bus, nullptr, PATH, "org.freedesktop.portal.Settings",
                                  "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(scheme)),
                                  nullptr);
}

}  // namespace quorvel::testing
