#include "platform/resume_watch.h"

#include <gio/gio.h>

#include <future>
#include <thread>

#include "platform/glib_handles.h"

namespace quorvel::platform {

namespace {
using namespace glib_handles;

constexpr const char* LOGIND = "org.freedesktop.login1";
}  // namespace

struct ResumeWatch::Impl {
    std::function<void()> on_resume;
    std::unique_ptr<GMainContext, ContextUnref> context{g_main_context_new()};
    std::unique_ptr<GMainLoop, LoopUnref> loop{g_main_loop_new(context.get(), FALSE)};
    std::thread thread;
    bool listening = false;

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
        gboolean going_to_sleep = TRUE;
        g_variant_get(parameters, "(b)", &going_to_sleep);
        if (!going_to_sleep) static_cast<Impl*>(self)->on_resume();
    }

    void run(std::promise<void>& ready) {
        g_main_context_push_thread_default(context.get());
        std::string problem;  // without a system bus there is no suspend to hear of
        std::unique_ptr<GDBusConnection, ObjectUnref> bus =
            open_own_bus(G_BUS_TYPE_SYSTEM, problem);
        guint subscription = 0;
        if (bus) {
            // Only logind's own name may send it: the bus checks who owns the name.
            subscription = g_dbus_connection_signal_subscribe(
                bus.get(), LOGIND, "org.freedesktop.login1.Manager", "PrepareForSleep",
                "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_signal,
                this, nullptr);
            // The subscription reaches the bus before anything later on this connection.
            g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
            listening = true;
        }
        ready.set_value();
        if (bus) {
            g_main_loop_run(loop.get());
            g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
            g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
        }
        bus.reset();
        // Let the connection's last sources run out before the context goes.
        while (g_main_context_iteration(context.get(), FALSE)) {
        }
        g_main_context_pop_thread_default(context.get());
    }
};

ResumeWatch::ResumeWatch(std::function<void()> on_resume) : m_impl(std::make_unique<Impl>()) {
    m_impl->on_resume = std::move(on_resume);
    std::promise<void> ready;
    m_impl->thread = std::thread([this, &ready] { m_impl->run(ready); });
    ready.get_future().wait();
}

ResumeWatch::~ResumeWatch() {
    // Queued on the watch's own context, so it ends the loop even before the loop has begun.
    g_main_context_invoke(
        m_impl->context.get(),
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_impl->loop.get());
    m_impl->thread.join();
}

bool ResumeWatch::listening() const {
    return m_impl->listening;
}

}  // namespace quorvel::platform
