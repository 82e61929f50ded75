/*
 * Shows and withdraws notifications by D-Bus calls made on a thread with its own GLib context,
 * loop and connection. The public methods queue work into that context, so the id maps are touched
 * by one thread and need no lock; callbacks go the other way through the application's queue. A
 * local id is returned at once, while the service's id comes later with its reply, and two maps
 * translate between them. The constructor waits until the connection attempt is over, and the
 * destructor quits the loop and joins the thread.
 */
#include "platform/desktop_notifier.h"

#include <gio/gio.h>

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "platform/glib_handles.h"

namespace quorvel::platform {

namespace {
using namespace glib_handles;
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";
constexpr const char* APP_NAME = "Quorvel";
constexpr const char* APP_ID = "org.quorvel.Quorvel";
constexpr int CALL_TIMEOUT_MS = 5000;

// Services may read the body as markup.
std::string body_markup(const std::string& text) {
    std::string out;
    // Replacing single bytes is enough for UTF-8, where these ASCII characters never occur inside
    // a longer sequence. Text that already holds an entity has its ampersand escaped again, so it
    // shows literally.
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}
}  // namespace

// Everything below runs on the notifier's thread, but for the posting of callbacks.
struct DesktopNotifier::Impl {
    DesktopNotifier& owner;
    Application& application;
    // Declared before the loop, which is created from it and is therefore released first.
    std::unique_ptr<GMainContext, ContextUnref> context{g_main_context_new()};
    std::unique_ptr<GMainLoop, LoopUnref> loop{g_main_loop_new(context.get(), FALSE)};
    std::thread thread;
    std::unique_ptr<GDBusConnection, ObjectUnref> bus;
    std::string bus_problem;
    guint subscription = 0;
    std::atomic<Id> next_id{1};
    std::atomic<bool> stopping{false};
    bool told_unavailable = false;
    // The inverse of local_of: answered adds a pair to both maps and forget removes it from both.
    std::map<Id, guint32> server_of;
    std::map<guint32, Id> local_of;
    std::set<Id> withdrawn_early;  // withdrawn before the service gave its id
    // Whether the service keeps notifications (its "persistence" capability); asked once.
    std::optional<bool> persistence;

    Impl(DesktopNotifier& o, Application& app) : owner(o), application(app) {}

    // Runs fn on the notifier's thread.
    void invoke(std::function<void(Impl&)> fn) {
        // Carries the C++ closure through GLib's untyped pointer; the destroy callback deletes it
        // once the source is done.
        struct Call {
            Impl* impl;
            std::function<void(Impl&)> fn;
        };
        g_main_context_invoke_full(
            context.get(), G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* call = static_cast<Call*>(data);
                call->fn(*call->impl);
                return G_SOURCE_REMOVE;
            },
            new Call{this, std::move(fn)}, [](gpointer data) { delete static_cast<Call*>(data); });
    }

    void post(std::function<void()> fn) {
        if (!stopping) application.post(std::move(fn));
    }

    void unavailable(const std::string& why) {
        // Latched for the notifier's lifetime: a missing bus and a failed Notify call both end
        // here, and the first reason is the one told.
        if (told_unavailable) return;
        told_unavailable = true;
        DesktopNotifier* o = &owner;
        post([o, why] { o->tell_unavailable(why); });
    }

    void forget(guint32 server) {
        auto it = local_of.find(server);
        if (it == local_of.end()) return;
        // Uses the iterator before the next line erases it, which would leave it->second dangling.
        server_of.erase(it->second);
        local_of.erase(it);
    }

    void close(guint32 server) {
        // Sent without a reply callback, so a failure, such as an id the service has already
        // dropped, goes unnoticed.
        g_dbus_connection_call(bus.get(), SERVICE, PATH, INTERFACE, "CloseNotification",
                               g_variant_new("(u)", server), nullptr, G_DBUS_CALL_FLAGS_NONE,
                               CALL_TIMEOUT_MS, nullptr, nullptr, nullptr);
    }

    // On this thread, which may wait for the answer: the main thread does not.
    bool keeps_notifications() {
        if (persistence) return *persistence;
        GError* raw = nullptr;
        // May block this thread for up to CALL_TIMEOUT_MS; shows and withdrawals queued meanwhile
        // wait behind it.
        std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
            bus.get(), SERVICE, PATH, INTERFACE, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
            G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &raw));
        std::unique_ptr<GError, ErrorFree> error(raw);
        if (!reply) return false;  // asked again next time
        bool found = false;
        GVariantIter* caps = nullptr;
        g_variant_get(reply.get(), "(as)", &caps);
        const gchar* cap = nullptr;
        // The "&s" format lends a string owned by the reply, so it is not freed here and must not
        // be used after the reply goes.
        while (g_variant_iter_next(caps, "&s", &cap))
            if (g_strcmp0(cap, "persistence") == 0) found = true;
        g_variant_iter_free(caps);
        persistence = found;
        return found;
    }

    void notify(Id id, const Notification& n, std::optional<Id> replaces) {
        if (!bus) {
            unavailable(bus_problem);
            return;
        }
        // The service is asked about its capabilities only for a notification that stays.
        const bool resident = n.stays && keeps_notifications();
        guint32 replaces_server = 0;
        if (replaces) {
            // If local id 3 is known to the service as 17, 17 is sent and the pair dropped, so a
            // late signal for 17 no longer reaches id 3. An id without a pair (not yet answered,
            // or closed) leaves 0, which replaces nothing.
            if (auto it = server_of.find(*replaces); it != server_of.end()) {
                replaces_server = it->second;
                forget(replaces_server);
            }
        }
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        // The protocol takes a flat list of key, label, key, label, so two actions give four
        // strings.
        for (const auto& a : n.actions) {
            g_variant_builder_add(&actions, "s", a.key.c_str());
            g_variant_builder_add(&actions, "s", a.label.c_str());
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(n.urgent ? 2 : 1));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(APP_ID));
        if (resident)
            g_variant_builder_add(&hints, "{sv}", "resident", g_variant_new_boolean(TRUE));
        // 0: never expires; -1: the service's own time-out.
        GVariant* params =
            g_variant_new("(susssasa{sv}i)", APP_NAME, replaces_server, APP_ID, n.summary.c_str(),
                          body_markup(n.body).c_str(), &actions, &hints, n.stays ? 0 : -1);
        struct Pending {
            Impl* impl;
            Id id;
        };
        // The reply callback runs in the context that was thread-default when the call was made,
        // hence on this thread.
        g_dbus_connection_call(
            bus.get(), SERVICE, PATH, INTERFACE, "Notify", params, G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes ownership back from the call, so each path out of the callback frees it.
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                GError* raw = nullptr;
                std::unique_ptr<GVariant, VariantUnref> reply(
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
                std::unique_ptr<GError, ErrorFree> error(raw);
                pending->impl->answered(pending->id, reply.get(), error.get());
            },
            new Pending{this, id});
    }

    void answered(Id id, GVariant* reply, GError* error) {
        if (!reply) {
            // No server id will ever come for this id, so its early withdrawal is dropped too.
            withdrawn_early.erase(id);
            unavailable(error ? error->message : "no answer");
            return;
        }
        guint32 server = 0;
        g_variant_get(reply, "(u)", &server);
        // erase returns 1 when withdraw overtook the reply: the notification is closed as soon as
        // its id is known and never enters the maps.
        if (withdrawn_early.erase(id)) {
            close(server);
            return;
        }
        server_of[id] = server;
        local_of[server] = id;
    }

    void withdraw(Id id) {
        auto it = server_of.find(id);
        if (it == server_of.end()) {
            withdrawn_early.insert(id);
            return;
        }
        guint32 server = it->second;
        // Forgotten before the close is sent, so the resulting NotificationClosed finds no pair
        // and the owner is not told of a withdrawal it asked for.
        forget(server);
        close(server);
    }

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* signal, GVariant* parameters, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        DesktopNotifier* o = &self->owner;
        // The type is checked first because g_variant_get requires a value that matches its
        // format.
        if (g_strcmp0(signal, "ActionInvoked") == 0 &&
            g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 server = 0;
            const gchar* key = nullptr;
            g_variant_get(parameters, "(u&s)", &server, &key);
            auto it = self->local_of.find(server);
            // The subscription hears the service's signals for other programs' notifications as
            // well; their ids are not in the map.
            if (it == self->local_of.end()) return;
            Id id = it->second;
            // Copied, since key points into parameters and the posted function runs after this
            // handler has returned.
            std::string action = key ? key : "";
            self->post([o, id, action] { o->tell_action(id, action); });
        } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 server = 0, reason = 0;
            g_variant_get(parameters, "(uu)", &server, &reason);
            auto it = self->local_of.find(server);
            if (it == self->local_of.end()) return;
            Id id = it->second;
            // The pair goes first, so later signals with this server id are ignored.
            self->forget(server);
            self->post([o, id] { o->tell_closed(id); });
        }
    }

    void run(std::promise<void>& ready) {
        // Must come before the bus is opened and subscribed to: GDBus delivers signals and replies
        // to the context that is thread-default at that moment.
        g_main_context_push_thread_default(context.get());
        std::string problem;
        bus = open_own_bus(G_BUS_TYPE_SESSION, problem);
        if (bus) {
            subscription = g_dbus_connection_signal_subscribe(
                bus.get(), SERVICE, INTERFACE, nullptr, PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                &Impl::on_signal, this, nullptr);
        } else {
            bus_problem = "no session bus: " + problem;
        }
        // Releases the constructor whether or not there is a bus. The promise lives on its stack
        // and is not used after this.
        ready.set_value();
        g_main_loop_run(loop.get());
        if (bus) {
            g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
            // Waits for the last calls to go out, so a withdrawal made just before the end counts.
            g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
            g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
        }
        // Let the connection's last sources (the answers cancelled by the close) run out.
        while (g_main_context_iteration(context.get(), FALSE)) {
        }
        // Releasing the connection can queue more work on the context, so it is drained once more
        // while still current.
        bus.reset();
        while (g_main_context_iteration(context.get(), FALSE)) {
        }
        g_main_context_pop_thread_default(context.get());
    }
};

DesktopNotifier::DesktopNotifier(Application& application)
    : m_impl(std::make_unique<Impl>(*this, application)) {
    std::promise<void> ready;
    m_impl->thread = std::thread([this, &ready] { m_impl->run(ready); });
    // Also keeps ready alive for as long as the thread uses it by reference.
    ready.get_future().wait();
}

DesktopNotifier::~DesktopNotifier() {
    // Set before the loop ends, so calls cancelled during shutdown do not post to an owner that is
    // going away.
    m_impl->stopping = true;
    // Queued rather than called directly: a quit that came before g_main_loop_run had started
    // would be lost, and the thread never joined.
    m_impl->invoke([](Impl& impl) { g_main_loop_quit(impl.loop.get()); });
    m_impl->thread.join();
}

Notifier::Id DesktopNotifier::show(const Notification& notification, std::optional<Id> replaces) {
    // Ids start at 1 and are handed out before the service has seen the notification.
    Id id = m_impl->next_id++;
    m_impl->invoke(
        [id, notification, replaces](Impl& impl) { impl.notify(id, notification, replaces); });
    return id;
}

void DesktopNotifier::withdraw(Id id) {
    // Runs after any show queued earlier from the same thread, because both use the same priority.
    m_impl->invoke([id](Impl& impl) { impl.withdraw(id); });
}

}  // namespace quorvel::platform
