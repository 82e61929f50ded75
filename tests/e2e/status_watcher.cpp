/*
 * Speaks D-Bus for the tests as a desktop panel would: it reads an item's properties, icons and
 * menu, clicks on them, and can also stand in for the watcher that items register with. Questions
 * go out as blocking calls through Impl::call, with Impl::property on top of it for the item's
 * properties. What comes in (item signals, registrations, the name being acquired) lands in Impl's
 * fields only while pump() runs the default main context. A test that waits for such a change must
 * therefore keep pumping between its checks.
 */
#include "status_watcher.h"

#include <gio/gio.h>

#include <map>

#include <stdexcept>

namespace quorvel::testing {

namespace {

// GDBus checks incoming calls and property reads against this description before the handlers see
// them. The constructor registers interfaces[0], so the watcher interface must stay the first in
// the node.
const char* const XML = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
</node>)xml";

const char* const ITEM = "org.kde.StatusNotifierItem";

// These deleters need no null check, since unique_ptr skips them for a null pointer, which is what
// a failed GLib call leaves.
struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct NodeUnref {
    void operator()(GDBusNodeInfo* n) const { g_dbus_node_info_unref(n); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

}  // namespace

// Its address is the user data of the GDBus callbacks, so it lives on the heap and must outlast
// the subscription, the object and the name.
struct StatusWatcher::Impl {
    std::unique_ptr<GDBusConnection, Unref> bus;
    std::unique_ptr<GDBusNodeInfo, NodeUnref> info{g_dbus_node_info_new_for_xml(XML, nullptr)};
    // One entry for each registration call, in order of arrival; a repeated registration adds a
    // second entry.
    std::vector<std::string> items;
    std::map<std::string, int> signals;
    guint subscription = 0;
    guint object = 0;
    guint name = 0;
    // Set by the name-acquired callback, so it is still false right after construction and needs a
    // pump() to change.
    bool owned = false;

    // Runs inside pump(). GDBus has already matched the arguments to the XML, so params is known
    // to hold one string. An item that sends "/some/path" from connection ":1.7" is stored as
    // ":1.7", and one that sends a bus name is stored under that name.
    static void on_call(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                        gpointer p) {
        auto* self = static_cast<Impl*>(p);
        if (std::string(method) == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            g_variant_get(params, "(&s)", &service);
            // A path instead of a name means the sender's own name.
            std::string s = service[0] == '/' ? sender : service;
            self->items.push_back(s);
            g_dbus_connection_emit_signal(
                c, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                "StatusNotifierItemRegistered", g_variant_new("(s)", s.c_str()), nullptr);
        }
        // Both methods get an empty reply; without one a caller that waits would hang until its
        // own timeout.
        g_dbus_method_invocation_return_value(call, nullptr);
    }

    // GDBus turns away names the XML lacks, so what falls past the two tests is the item list. The
    // builder is given its type up front, which makes an empty list a valid empty array.
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* property, GError**, gpointer p) {
        auto* self = static_cast<Impl*>(p);
        std::string n = property;
        if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (n == "ProtocolVersion") return g_variant_new_int32(0);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        for (auto& s : self->items) g_variant_builder_add(&b, "s", s.c_str());
        return g_variant_builder_end(&b);
    }

    // Blocks for up to 5 s and gives null on any failure, dropping the error text. The service is
    // not started if it isn't running. Floating args are consumed by the call. A null reply_type
    // accepts any reply, and an empty reply is still non-null, which is how activate() and
    // click_menu() tell success.
    Variant call(const std::string& service, const char* path, const char* iface,
                 const char* method, GVariant* args, const char* reply_type) {
        GError* raw = nullptr;
        GVariant* r =
            g_dbus_connection_call_sync(bus.get(), service.c_str(), path, iface, method, args,
                                        reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &raw);
        std::unique_ptr<GError, ErrorFree> error(raw);
        return Variant(r);
    }

    // Get wraps the value in a variant, which is opened here. The item chooses the type inside, so
    // callers check it before reading.
    Variant property(const std::string& service, const char* name) {
        Variant reply = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                             "Get", g_variant_new("(ss)", ITEM, name), "(v)");
        if (!reply) return nullptr;
        GVariant* inner = nullptr;
        g_variant_get(reply.get(), "(v)", &inner);
        return Variant(inner);
    }
};

StatusWatcher::StatusWatcher(bool own) : m(std::make_unique<Impl>()) {
    GError* raw = nullptr;
    m->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    std::unique_ptr<GError, ErrorFree> error(raw);
    if (!m->bus) throw std::runtime_error("no session bus");
    // No sender is given, so signals of every item at this path are counted together by signal
    // name.
    m->subscription = g_dbus_connection_signal_subscribe(
        m->bus.get(), nullptr, ITEM, nullptr, "/StatusNotifierItem", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
           GVariant*, gpointer p) { ++static_cast<Impl*>(p)->signals[signal]; },
        m.get(), nullptr);
    if (!own) return;
    static const GDBusInterfaceVTable vtable{Impl::on_call, Impl::on_get, nullptr, {}};
    // The object goes up before the name is requested, so a client that reacts to the name finds
    // something to talk to.
    m->object = g_dbus_connection_register_object(m->bus.get(), "/StatusNotifierWatcher",
                                                  m->info->interfaces[0], &vtable, m.get(), nullptr,
                                                  nullptr);
    m->name = g_bus_own_name_on_connection(
        m->bus.get(), "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer p) { static_cast<Impl*>(p)->owned = true; },
        nullptr, m.get(), nullptr);
}

// An id of 0 means that step was never done, as with own == false. The name is given up before the
// object it leads to.
StatusWatcher::~StatusWatcher() {
    if (m->subscription) g_dbus_connection_signal_unsubscribe(m->bus.get(), m->subscription);
    if (m->name) g_bus_unown_name(m->name);
    if (m->object) g_dbus_connection_unregister_object(m->bus.get(), m->object);
}

// Handles what is ready and returns without waiting for more.
void StatusWatcher::pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

int StatusWatcher::signals_seen(const std::string& signal) const {
    auto it = m->signals.find(signal);
    return it == m->signals.end() ? 0 : it->second;
}

bool StatusWatcher::owns_name() const {
    return m->owned;
}

// This is the live list: a later pump() may append to it and invalidate iterators.
const std::vector<std::string>& StatusWatcher::registered() const {
    return m->items;
}

// An empty string is a real answer; nullopt means the call failed or the property is no string.
std::optional<std::string> StatusWatcher::item_string(const std::string& service,
                                                      const std::string& name) {
    Variant v = m->property(service, name.c_str());
    if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
    return std::string(g_variant_get_string(v.get(), nullptr));
}

std::optional<std::pair<std::string, std::string>> StatusWatcher::item_tooltip(
    const std::string& service) {
    Variant v = m->property(service, "ToolTip");
    if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE("(sa(iiay)ss)"))) return std::nullopt;
    const gchar *title = nullptr, *text = nullptr;
    // Null skips the icon name and pixmaps. The two strings point into v, so they are copied into
    // the result before v is released.
    g_variant_get(v.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &text);
    return std::pair<std::string, std::string>(title, text);
}

std::vector<std::pair<int, std::vector<std::uint8_t>>> StatusWatcher::item_icons(
    const std::string& service) {
    std::vector<std::pair<int, std::vector<std::uint8_t>>> out;
    Variant v = m->property(service, "IconPixmap");
    if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE("a(iiay)"))) return out;
    gsize n = g_variant_n_children(v.get());
    for (gsize i = 0; i < n; ++i) {
        Variant entry(g_variant_get_child_value(v.get(), i));
        gint32 w = 0, h = 0;
        Variant bytes;
        GVariant* raw = nullptr;
        g_variant_get(entry.get(), "(ii@ay)", &w, &h, &raw);
        bytes.reset(raw);
        gsize len = 0;
        auto* data = static_cast<const std::uint8_t*>(
            g_variant_get_fixed_array(bytes.get(), &len, sizeof(std::uint8_t)));
        // Keeps square icons whose data fills them at four bytes a pixel: 22 by 22 needs 1936
        // bytes. Others are skipped without failing the whole list.
        if (w != h || len != static_cast<gsize>(w) * h * 4) continue;
        out.emplace_back(w, std::vector<std::uint8_t>(data, data + len));
    }
    return out;
}

std::optional<std::pair<int, std::vector<std::uint8_t>>> StatusWatcher::item_icon(
    const std::string& service) {
    std::optional<std::pair<int, std::vector<std::uint8_t>>> best;
    // The strict comparison keeps the first of two icons of equal size.
    for (auto& icon : item_icons(service))
        if (!best || icon.first > best->first) best = std::move(icon);
    return best;
}

// True means the item answered without an error, not that a window is already showing.
bool StatusWatcher::activate(const std::string& service, int x, int y) {
    return m->call(service, "/StatusNotifierItem", ITEM, "Activate", g_variant_new("(ii)", x, y),
                   nullptr) != nullptr;
}

std::vector<std::pair<int, std::string>> StatusWatcher::menu(const std::string& service) {
    Variant path = m->property(service, "Menu");
    std::vector<std::pair<int, std::string>> out;
    if (!path || !g_variant_is_of_type(path.get(), G_VARIANT_TYPE_OBJECT_PATH)) return out;
    std::string menu_path = g_variant_get_string(path.get(), nullptr);
    const gchar* none[] = {nullptr};
    // Asks from the root (id 0) to any depth (-1); the empty name list requests all properties.
    // Only the root's direct children are read below, so submenu entries don't appear.
    Variant layout = m->call(service, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                             g_variant_new("(ii^as)", 0, -1, none), "(u(ia{sv}av))");
    if (!layout) return out;
    Variant root(g_variant_get_child_value(layout.get(), 1));
    Variant children(g_variant_get_child_value(root.get(), 2));
    gsize n = g_variant_n_children(children.get());
    for (gsize i = 0; i < n; ++i) {
        Variant boxed(g_variant_get_child_value(children.get(), i));
        // Each child comes boxed in a variant and must be unwrapped before its fields can be read.
        Variant child(g_variant_get_variant(boxed.get()));
        gint32 id = 0;
        Variant props;
        GVariant* raw = nullptr;
        g_variant_get(child.get(), "(i@a{sv}av)", &id, &raw, nullptr);
        props.reset(raw);
        const gchar* label = nullptr;
        // Entries without a text label, such as separators, are left out.
        if (g_variant_lookup(props.get(), "label", "&s", &label)) out.emplace_back(id, label);
    }
    return out;
}

// Takes an id from menu(). True says the event was answered; its effect may come later, so callers
// wait for that separately.
bool StatusWatcher::click_menu(const std::string& service, int id) {
    Variant path = m->property(service, "Menu");
    if (!path) return false;
    std::string menu_path = g_variant_get_string(path.get(), nullptr);
    return m->call(service, menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                   g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u),
                   nullptr) != nullptr;
}

std::vector<std::string> StatusWatcher::names_starting(const std::string& prefix) {
    std::vector<std::string> out;
    Variant reply = m->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "ListNames", nullptr, "(as)");
    if (!reply) return out;
    GVariantIter* names = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    // rfind from position 0 can match only at the start, so this is a prefix test. The names are
    // borrowed from reply and copied on a match.
    while (g_variant_iter_next(names, "&s", &name))
        if (std::string(name).rfind(prefix, 0) == 0) out.emplace_back(name);
    // The "as" format allocated this iterator, and no smart pointer holds it.
    g_variant_iter_free(names);
    return out;
}

// Asks the bus itself, so it needs no pump(). A failed call also reads as false.
bool StatusWatcher::has_owner(const std::string& name) {
    Variant reply = m->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "NameHasOwner", g_variant_new("(s)", name.c_str()), "(b)");
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

}  // namespace quorvel::testing
