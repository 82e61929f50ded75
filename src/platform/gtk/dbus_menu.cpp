/*
 * Publishes the tray menu's items on the session bus and turns clicks reported by a status bar
 * into calls of their actions. The constructor registers the object; from then on a bar's calls
 * arrive in on_call, which answers them from m_items by way of layout, properties_of and event.
 * The item list and its revision are the shared state: set_items replaces the one, raises the
 * other and signals the change, so that bars fetch the layout again. Handlers hold a raw pointer
 * to the menu, so it has to stay in place while exported.
 */
#include "platform/gtk/dbus_menu.h"

#include <memory>

namespace quorvel::platform::gtk {

namespace {

// GDBus checks incoming calls against these signatures before on_call sees them, so the format
// strings there rely on the argument types given here. A type changed here has to be changed there
// too, and a new method needs its own branch.
const char* const XML = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/>
   <arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/>
   <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/>
   <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/>
   <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/>
   <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated">
   <arg type="u" name="revision"/>
   <arg type="i" name="parent"/>
  </signal>
  <signal name="ItemActivationRequested">
   <arg type="i" name="id"/>
   <arg type="u" name="timestamp"/>
  </signal>
 </interface>
</node>)xml";

}  // namespace

// Without a connection, or if the XML does not parse, the menu stays unexported but still keeps
// its items. A registration id of 0 means failure and leaves m_object empty, which is what
// exported() reports.
DBusMenu::DBusMenu(GDBusConnection* connection, std::vector<TrayMenuItem> items)
    : m_items(std::move(items)), m_info(g_dbus_node_info_new_for_xml(XML, nullptr)) {
    // No setter is given, as the XML declares its properties read-only.
    static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
    if (!connection || !m_info) return;
    // The menu takes a reference of its own, so the connection outlives the caller's handle to it.
    m_connection.reset(G_DBUS_CONNECTION(g_object_ref(connection)));
    guint id = g_dbus_connection_register_object(connection, PATH, m_info->interfaces[0], &vtable,
                                                 this, nullptr, nullptr);
    if (id) m_object = ExportedObject(connection, id);
}

// Members go in reverse order of declaration: m_object first, then the interface description, the
// connection and the items that its handlers use. Reordering the fields would change that.
DBusMenu::~DBusMenu() = default;

void DBusMenu::set_items(std::vector<TrayMenuItem> items) {
    m_items = std::move(items);
    // The revision rises even while nothing is exported, so a list and its number stay in step. It
    // starts at 1, so the first replacement is told as revision 2.
    ++m_revision;
    if (!m_object) return;
    // No destination is named, so every listener on the bus gets the signal. Parent 0 is the root:
    // the whole menu is to be read again.
    g_dbus_connection_emit_signal(m_connection.get(), nullptr, PATH, "com.canonical.dbusmenu",
                                  "LayoutUpdated", g_variant_new("(ui)", m_revision, 0), nullptr);
}

// Builds the property dictionary of one id and returns it floating: a container that takes it in
// owns it, other callers must sink it. An id outside the list gives an empty dictionary, not an
// error. With three items, id 3 reads m_items[2] and id 4 finds nothing.
GVariant* DBusMenu::properties_of(int id) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (id > 0 && static_cast<std::size_t>(id) <= m_items.size()) {
        const TrayMenuItem& item = m_items[id - 1];
        if (item.label.empty()) {
            g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
        } else {
            // An underscore marks the access key in a bar's menu: a title's own is doubled.
            std::string label;
            // "a_b" becomes "a__b". Going byte by byte is fine for UTF-8, where an underscore byte
            // is never part of a longer character.
            for (char c : item.label) label += c == '_' ? std::string("__") : std::string(1, c);
            g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(label.c_str()));
            g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(TRUE));
            g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
        }
    }
    return g_variant_builder_end(&b);
}

// The root with every item as a child; the menu is one level deep.
GVariant* DBusMenu::layout() const {
    // Two items give the root 0 with children 1 and 2, each with an empty child list. The floating
    // values are taken over by the variants built around them, so nothing is released here.
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        int id = static_cast<int>(i + 1);
        GVariant* child = g_variant_new("(i@a{sv}@av)", id, properties_of(id),
                                        g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
        g_variant_builder_add(&children, "v", child);
    }
    return g_variant_new("(i@a{sv}av)", 0, properties_of(0), &children);
}

// Other event kinds and ids outside 1 to the item count are dropped without an error. The root's
// id 0 falls out here as well.
void DBusMenu::event(int id, const std::string& kind) {
    if (kind != "clicked" || id < 1 || static_cast<std::size_t>(id) > m_items.size()) return;
    // A copy, not a reference: set_items may replace the list before the idle source runs, and the
    // item must still work for the next click.
    auto action = m_items[id - 1].action;
    // Out of the D-Bus call, on the context the menu answers calls on: the action may end
    // the program.
    if (!action) return;
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(action)),
        [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    // The heap copy of the action belongs to the source and is deleted with it, whether or not it
    // ran. Once attached, the context holds its own reference, so the local one is given up.
    g_source_attach(idle, g_main_context_get_thread_default());
    g_source_unref(idle);
}

// Each branch must answer the invocation exactly once, since answering also gives it up. The early
// return in GetProperty is there for that reason.
void DBusMenu::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                       gpointer p) {
    auto* self = static_cast<DBusMenu*>(p);
    std::string m = method;
    if (m == "GetLayout") {
        g_dbus_method_invocation_return_value(
            call, g_variant_new("(u@(ia{sv}av))", self->m_revision, self->layout()));
    } else if (m == "GetGroupProperties") {
        VariantPtr ids(g_variant_get_child_value(params, 0));
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
        gsize n = g_variant_n_children(ids.get());
        for (gsize i = 0; i < n; ++i) {
            gint32 id = 0;
            g_variant_get_child(ids.get(), i, "i", &id);
            // Every id asked for gets an entry, in the order asked; an unknown one comes with an
            // empty dictionary.
            g_variant_builder_add(&b, "(i@a{sv})", id, self->properties_of(id));
        }
        g_dbus_method_invocation_return_value(call, g_variant_new("(a(ia{sv}))", &b));
    } else if (m == "GetProperty") {
        gint32 id = 0;
        const gchar* name = nullptr;
        g_variant_get(params, "(i&s)", &id, &name);
        // The dictionary arrives floating, so it is sunk before VariantPtr takes charge of
        // releasing it.
        VariantPtr props(g_variant_ref_sink(self->properties_of(id)));
        // The name points into params and is good while the call lasts. A property the item lacks,
        // such as "label" on a separator, ends in the error below.
        VariantPtr value(g_variant_lookup_value(props.get(), name, nullptr));
        if (!value) {
            g_dbus_method_invocation_return_dbus_error(call, "com.canonical.dbusmenu.Error",
                                                       "no such property");
            return;
        }
        g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value.get()));
    } else if (m == "Event") {
        gint32 id = 0;
        const gchar* kind = nullptr;
        // The null places skip the event's data and timestamp, which clicks do not need.
        g_variant_get(params, "(i&svu)", &id, &kind, nullptr, nullptr);
        self->event(id, kind);
        g_dbus_method_invocation_return_value(call, nullptr);
    } else if (m == "EventGroup") {
        VariantPtr events(g_variant_get_child_value(params, 0));
        gsize n = g_variant_n_children(events.get());
        for (gsize i = 0; i < n; ++i) {
            gint32 id = 0;
            const gchar* kind = nullptr;
            // Events are handled in the order sent, and each click queues its own idle source, so
            // one call can start several actions.
            g_variant_get_child(events.get(), i, "(i&svu)", &id, &kind, nullptr, nullptr);
            self->event(id, kind);
        }
        g_dbus_method_invocation_return_value(
            call, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else if (m == "AboutToShow") {
        // No update is needed before showing: changes are announced by set_items when they happen.
        g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
        g_dbus_method_invocation_return_value(
            call, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "unknown method");
    }
}

// GDBus asks just for properties the XML declares readable, so these four names cover them. The
// values are returned floating and GDBus takes them over.
GVariant* DBusMenu::on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* name, GError**, gpointer) {
    std::string n = name;
    if (n == "Version") return g_variant_new_uint32(3);
    if (n == "TextDirection") return g_variant_new_string("ltr");
    if (n == "Status") return g_variant_new_string("normal");
    if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

}  // namespace quorvel::platform::gtk
