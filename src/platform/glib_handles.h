#pragma once
// Deleters for the GLib and GIO handles that the bus clients hold in std::unique_ptr.
#include <gio/gio.h>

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

}  // namespace quorvel::platform::glib_handles
