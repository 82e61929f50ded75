/*
 * Exports a tray item on D-Bus and keeps track of whether a bar is showing it. Registration needs
 * two facts that arrive in either order, the owned bus name and a running watcher, and each
 * callback that learns one tries again. A successful registration leads to a second call asking
 * whether a host exists, and that answer reaches the owner through set_hosted(). The setters store
 * state first and then emit a change signal, so a host that reads back through on_get() and
 * property() finds the new value. The D-Bus callbacks get the item as a raw pointer, so the
 * replies to calls check for cancellation before they use it.
 */
#include "platform/gtk/status_notifier_item.h"

#include <unistd.h>

namespace quorvel::platform::gtk {

namespace {

// GDBus checks incoming calls against this description before on_call() runs, so the argument
// types here are what its unpacking relies on. A property declared here also needs a branch of the
// same type in property().
const char* const XML = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <property name="XAyatanaLabel" type="s" access="read"/>
  <property name="XAyatanaLabelGuide" type="s" access="read"/>
  <property name="XAyatanaOrderingIndex" type="u" access="read"/>
  <method name="ContextMenu">
   <arg name="x" type="i" direction="in"/>
   <arg name="y" type="i" direction="in"/>
  </method>
  <method name="Activate">
   <arg name="x" type="i" direction="in"/>
   <arg name="y" type="i" direction="in"/>
  </method>
  <method name="SecondaryActivate">
   <arg name="x" type="i" direction="in"/>
   <arg name="y" type="i" direction="in"/>
  </method>
  <method name="Scroll">
   <arg name="delta" type="i" direction="in"/>
   <arg name="orientation" type="s" direction="in"/>
  </method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus">
   <arg name="status" type="s"/>
  </signal>
  <signal name="XAyatanaNewLabel">
   <arg name="label" type="s"/>
   <arg name="guide" type="s"/>
  </signal>
 </interface>
</node>)xml";

const char* const ITEM_INTERFACE = "org.kde.StatusNotifierItem";
// Serves as both the bus name and the interface name in the calls and the signal subscription
// below.
const char* const WATCHER = "org.kde.StatusNotifierWatcher";
const char* const WATCHER_PATH = "/StatusNotifierWatcher";

// Each pixmap is square, so its one size is sent as both width and height: size 22 goes out as
// (22, 22, bytes). The bytes are copied as they are, without a check against the size. An empty
// list still gives a valid empty array, because the builder knows its type.
GVariant* pixmaps_variant(const std::vector<StatusNotifierItem::Pixmap>& pixmaps) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& [size, bytes] : pixmaps) {
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(),
                                                   sizeof(std::uint8_t));
        g_variant_builder_add(&b, "(ii@ay)", size, size, data);
    }
    return g_variant_builder_end(&b);
}

// With no children to infer from, the element type has to be given explicitly.
GVariant* no_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

bool cancelled(const GError* e) {
    return e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

// The menu and the item object are exported before the name is requested and the watcher is
// watched, so a host that hears of the item can already read it. The callbacks run later from the
// main loop, not inside the constructor.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, Handlers handlers,
                                       std::vector<TrayMenuItem> menu)
    : m_connection(G_DBUS_CONNECTION(g_object_ref(connection))),
      m_handlers(std::move(handlers)),
      m_info(g_dbus_node_info_new_for_xml(XML, nullptr)) {
    static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
    static int instances = 0;
    // The counter keeps several items of one process apart: the second item of process 4210 gets a
    // name ending in "-4210-2".
    m_bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                 std::to_string(++instances);
    m_menu = std::make_unique<DBusMenu>(connection, std::move(menu));
    guint id = g_dbus_connection_register_object(connection, PATH, m_info->interfaces[0], &vtable,
                                                 this, nullptr, nullptr);
    // An id of 0 means the export failed; m_object then stays empty and emit() drops its signals.
    if (id) m_object = ExportedObject(connection, id);
    m_host_signal = SignalSubscription(
        connection, g_dbus_connection_signal_subscribe(
                        connection, WATCHER, WATCHER, "StatusNotifierHostRegistered", WATCHER_PATH,
                        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_host_registered, this, nullptr));
    // Without queueing, a name that is already taken is refused at once instead of being waited
    // for. Only on_name_acquired() opens the way to registration.
    m_name = OwnedName(g_bus_own_name_on_connection(connection, m_bus_name.c_str(),
                                                    G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                    on_name_acquired, nullptr, this, nullptr));
    m_watch = NameWatch(
        g_bus_watch_name_on_connection(connection, WATCHER, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       on_watcher_appeared, on_watcher_vanished, this, nullptr));
}

// Members go in reverse order of declaration: the watch, the name, the subscription and the
// exported object before the menu, the pending calls, the handlers and the connection. Reordering
// the fields changes this teardown.
StatusNotifierItem::~StatusNotifierItem() = default;

// Takes over args, which arrive floating from g_variant_new(); null sends a signal without a body.
void StatusNotifierItem::emit(const char* signal, GVariant* args) {
    // Without a watcher nothing shows the item, and a host that comes later reads every
    // property when the item registers: a signal would only wake the bus for nobody.
    if (!m_object || !m_watcher) {
        // No call consumes the floating value on this path, so it is sunk and released here.
        if (args) g_variant_unref(g_variant_ref_sink(args));
        return;
    }
    g_dbus_connection_emit_signal(m_connection.get(), nullptr, PATH, ITEM_INTERFACE, signal, args,
                                  nullptr);
}

// Unlike the other change signals, this one carries the new text itself, so a host need not read
// the property back.
void StatusNotifierItem::set_label(const std::string& label) {
    if (label == m_label) return;
    m_label = label;
    emit("XAyatanaNewLabel", g_variant_new("(ss)", m_label.c_str(), ""));
}

// Either part changing is enough, since a host reads both together in the ToolTip property.
void StatusNotifierItem::set_tooltip(const std::string& title, const std::string& text) {
    if (title == m_tip_title && text == m_tip_text) return;
    m_tip_title = title;
    m_tip_text = text;
    emit("NewToolTip");
}

void StatusNotifierItem::set_title(const std::string& title) {
    if (title == m_title) return;
    m_title = title;
    emit("NewTitle");
}

void StatusNotifierItem::set_icon(const std::string& name, const std::string& theme_path,
                                  std::vector<Pixmap> pixmaps) {
    // m_icon_set lets the first call through even when its arguments equal the empty initial
    // fields. After that, the comparison covers the pixmap bytes too, so redrawing an identical
    // icon sends nothing.
    if (m_icon_set && name == m_icon_name && theme_path == m_theme_path && pixmaps == m_pixmaps)
        return;
    m_icon_set = true;
    m_icon_name = name;
    m_theme_path = theme_path;
    m_pixmaps = std::move(pixmaps);
    emit("NewIcon");
}

// Returns a new value for GDBus to take over, or null for a name it doesn't know, which on_get()
// turns into an error.
GVariant* StatusNotifierItem::property(const std::string& n) const {
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string("quorvel");
    if (n == "Title") return g_variant_new_string(m_title.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconThemePath") return g_variant_new_string(m_theme_path.c_str());
    if (n == "IconName") return g_variant_new_string(m_icon_name.c_str());
    if (n == "IconPixmap") return pixmaps_variant(m_pixmaps);
    // The item has no overlay or attention icon, but the interface declares these properties, so a
    // read still needs an answer of the right type.
    if (n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName")
        return g_variant_new_string("");
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return no_pixmaps();
    if (n == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), m_tip_title.c_str(),
                             m_tip_text.c_str());
    // False tells hosts that the item handles Activate itself instead of offering only a menu.
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "Menu") return g_variant_new_object_path(DBusMenu::PATH);
    if (n == "XAyatanaLabel") return g_variant_new_string(m_label.c_str());
    if (n == "XAyatanaLabelGuide") return g_variant_new_string("");
    if (n == "XAyatanaOrderingIndex") return g_variant_new_uint32(0);
    return nullptr;
}

GVariant* StatusNotifierItem::on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError** error, gpointer p) {
    auto* self = static_cast<StatusNotifierItem*>(p);
    // Runs before the value is built, so changes made through the setters here are part of the
    // answer. GDBus reads properties one by one for GetAll, so this hook runs once per property
    // and should stay cheap.
    if (self->m_handlers.before_read) self->m_handlers.before_read();
    GVariant* v = self->property(name);
    if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return v;
}

void StatusNotifierItem::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                                 gpointer p) {
    auto* self = static_cast<StatusNotifierItem*>(p);
    std::string m = method;
    // Answer first: the handlers may run a modal loop or end the program.
    g_dbus_method_invocation_return_value(call, nullptr);
    // Scroll carries an integer and a string, which the "(ii)" unpacking below would not match, so
    // it has to leave first.
    if (m == "Scroll") return;
    gint32 x = 0, y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    if (m == "Activate" || m == "SecondaryActivate") {
        if (self->m_handlers.activate) self->m_handlers.activate(x, y);
    } else if (m == "ContextMenu") {
        if (self->m_handlers.context_menu) self->m_handlers.context_menu(x, y);
    }
}

// m_told makes the first answer count even when it is false, the initial value of m_hosted.
// Without a watcher at start, the handler hears false once, and further false answers are silent.
// The state is stored before the handler runs, so hosted() already agrees inside it.
void StatusNotifierItem::set_hosted(bool hosted) {
    if (m_told && hosted == m_hosted) return;
    m_told = true;
    m_hosted = hosted;
    if (m_handlers.hosted_changed) m_handlers.hosted_changed(hosted);
}

// The first of the two callbacks finds the other flag unset and does nothing; the second one
// registers. A watcher that restarts triggers a new registration, as it sets m_watcher again. The
// call gives up after 5000 ms, and on_registered() then sees a failure.
void StatusNotifierItem::try_register() {
    if (!m_name_owned || !m_watcher) return;
    g_dbus_connection_call(m_connection.get(), WATCHER, WATCHER_PATH, WATCHER,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", m_bus_name.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, m_pending.get(), on_registered,
                           this);
}

void StatusNotifierItem::on_name_acquired(GDBusConnection*, const gchar*, gpointer p) {
    auto* self = static_cast<StatusNotifierItem*>(p);
    self->m_name_owned = true;
    self->try_register();
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*,
                                             gpointer p) {
    auto* self = static_cast<StatusNotifierItem*>(p);
    self->m_watcher = true;
    self->try_register();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer p) {
    auto* self = static_cast<StatusNotifierItem*>(p);
    // Cleared before set_hosted(), so setters called from the handler emit nothing.
    self->m_watcher = false;
    // Also the first answer when no watcher runs at all: the fallback icon shows at once.
    self->set_hosted(false);
}

void StatusNotifierItem::on_registered(GObject* source, GAsyncResult* result, gpointer p) {
    ErrorSlot error;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (cancelled(error.get())) return;
    auto* self = static_cast<StatusNotifierItem*>(p);
    // A refused or timed-out registration counts as not being shown.
    if (!reply) {
        self->set_hosted(false);
        return;
    }
    // A watcher without any bar to show the item is as good as none.
    g_dbus_connection_call(
        self->m_connection.get(), WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", WATCHER, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, self->m_pending.get(), on_host_answer, self);
}

void StatusNotifierItem::on_host_answer(GObject* source, GAsyncResult* result, gpointer p) {
    ErrorSlot error;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (cancelled(error.get())) return;
    auto* self = static_cast<StatusNotifierItem*>(p);
    bool hosted = false;
    if (reply) {
        VariantPtr value;
        GVariant* inner = nullptr;
        // The "(v)" shape was demanded when the call was made, so this unpacking matches. It
        // yields a new reference, which value takes over.
        g_variant_get(reply.get(), "(v)", &inner);
        value.reset(inner);
        // A variant can hold any type, so the type is tested before the boolean is read; anything
        // else counts as no host, as does a failed call.
        hosted = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
                 g_variant_get_boolean(value.get());
    }
    self->set_hosted(hosted);
}

// Registers again even if the item already is, because that repeats the host query. With a watcher
// but no bar the chain ended in false; once a bar arrives, this run can end in true.
void StatusNotifierItem::on_host_registered(GDBusConnection*, const gchar*, const gchar*,
                                            const gchar*, const gchar*, GVariant*, gpointer p) {
    auto* self = static_cast<StatusNotifierItem*>(p);
    if (self->m_watcher) self->try_register();
}

}  // namespace quorvel::platform::gtk
