#pragma once
// RAII owners for the GLib, GIO and GTK handles the desktop backend holds. Internal to
// platform/gtk: this header includes GTK.
#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace quorvel::platform::gtk {

struct GObjectRelease {
    void operator()(gpointer o) const { g_object_unref(o); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectRelease>;

struct GVariantRelease {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantRelease>;

struct GErrorRelease {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorRelease>;

struct GFreeRelease {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeRelease>;

struct GListRelease {
    void operator()(GList* l) const { g_list_free(l); }
};
using ListPtr = std::unique_ptr<GList, GListRelease>;

struct NodeInfoRelease {
    void operator()(GDBusNodeInfo* n) const { g_dbus_node_info_unref(n); }
};
using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, NodeInfoRelease>;

// A top-level widget we made and must destroy (a window is owned by GTK's toplevel list,
// so an unref alone would not end it).
struct WidgetDestroy {
    void operator()(GtkWidget* w) const { gtk_widget_destroy(w); }
};
using WidgetPtr = std::unique_ptr<GtkWidget, WidgetDestroy>;

// A GError out-parameter that frees what it receives.
class ErrorSlot {
  public:
    ErrorSlot() = default;
    ~ErrorSlot() { ErrorPtr owned(m_error); }
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    const GError* get() const { return m_error; }
    std::string message() const { return m_error ? m_error->message : ""; }

  private:
    GError* m_error = nullptr;
};

// A main-context source (timeout or idle) removed when the owner goes.
class SourceId {
  public:
    SourceId() = default;
    explicit SourceId(guint id) : m_id(id) {}
    ~SourceId() { reset(); }
    SourceId(SourceId&& o) noexcept : m_id(o.release()) {}
    SourceId& operator=(SourceId&& o) noexcept {
        if (this != &o) {
            reset();
            m_id = o.release();
        }
        return *this;
    }
    void reset() {
        if (m_id) g_source_remove(m_id);
        m_id = 0;
    }
    // The source ended by itself (its function returned G_SOURCE_REMOVE).
    guint release() {
        guint id = m_id;
        m_id = 0;
        return id;
    }
    explicit operator bool() const { return m_id != 0; }

  private:
    guint m_id = 0;
};

// A signal handler connected to an object that outlives the handler's owner.
class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {}
    ~SignalConnection() { reset(); }
    SignalConnection(SignalConnection&& o) noexcept : m_instance(o.m_instance), m_id(o.m_id) {
        o.m_id = 0;
    }
    SignalConnection& operator=(SignalConnection&& o) noexcept {
        if (this != &o) {
            reset();
            m_instance = o.m_instance;
            m_id = o.m_id;
            o.m_id = 0;
        }
        return *this;
    }
    void reset() {
        if (m_id && G_IS_OBJECT(m_instance)) g_signal_handler_disconnect(m_instance, m_id);
        m_id = 0;
    }

  private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

// An id that GLib hands out and takes back with one call (a bus name owned, a watch on a
// bus name), given back when the owner goes. Movable, not copyable.
template <void (*Release)(guint)>
class BusId {
  public:
    BusId() = default;
    explicit BusId(guint id) : m_id(id) {}
    ~BusId() {
        if (m_id) Release(m_id);
    }
    BusId(BusId&& o) noexcept : m_id(o.m_id) { o.m_id = 0; }
    BusId& operator=(BusId&& o) noexcept {
        if (this != &o) {
            if (m_id) Release(m_id);
            m_id = o.m_id;
            o.m_id = 0;
        }
        return *this;
    }
    explicit operator bool() const { return m_id != 0; }

  private:
    guint m_id = 0;
};
using OwnedName = BusId<g_bus_unown_name>;
using NameWatch = BusId<g_bus_unwatch_name>;

// An id handed out by a connection (an exported object, a signal subscription), given back
// to it when the owner goes; the connection is kept alive meanwhile.
template <class Result, Result (*Release)(GDBusConnection*, guint)>
class ConnectionId {
  public:
    ConnectionId() = default;
    ConnectionId(GDBusConnection* c, guint id)
        : m_connection(G_DBUS_CONNECTION(g_object_ref(c))), m_id(id) {}
    ~ConnectionId() { reset(); }
    ConnectionId(ConnectionId&& o) noexcept
        : m_connection(std::move(o.m_connection)), m_id(o.m_id) {
        o.m_id = 0;
    }
    ConnectionId& operator=(ConnectionId&& o) noexcept {
        if (this != &o) {
            reset();
            m_connection = std::move(o.m_connection);
            m_id = o.m_id;
            o.m_id = 0;
        }
        return *this;
    }
    void reset() {
        if (m_id) Release(m_connection.get(), m_id);
        m_id = 0;
    }
    explicit operator bool() const { return m_id != 0; }

  private:
    GPtr<GDBusConnection> m_connection;
    guint m_id = 0;
};
using ExportedObject = ConnectionId<gboolean, g_dbus_connection_unregister_object>;
using SignalSubscription = ConnectionId<void, g_dbus_connection_signal_unsubscribe>;

// A cancellable that cancels itself when its owner goes, so late replies find nobody home.
class PendingCalls {
  public:
    PendingCalls() : m_cancellable(g_cancellable_new()) {}
    ~PendingCalls() { g_cancellable_cancel(m_cancellable.get()); }
    PendingCalls(const PendingCalls&) = delete;
    PendingCalls& operator=(const PendingCalls&) = delete;
    GCancellable* get() const { return m_cancellable.get(); }

  private:
    GPtr<GCancellable> m_cancellable;
};

}  // namespace quorvel::platform::gtk
