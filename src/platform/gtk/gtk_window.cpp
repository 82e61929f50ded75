/*
 * Hosts a view tree in a fixed-size top-level GTK window and blocks in a main loop while it is up.
 * GTK signals carry keys and focus changes to the surface that holds the views, while Escape or
 * the window's close button calls gtk_main_quit. The display check has to succeed before any
 * widget is made.
 */
#include "platform/gtk/gtk_window.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/backend.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_handles.h"
#include "platform/gtk/gtk_main_loop.h"
#include "platform/gtk/view_surface.h"

namespace quorvel::platform::gtk {

namespace {

// The view tree in a plain window of its size.
class ViewWindow {
  public:
    ViewWindow(std::shared_ptr<View> root, const std::string& title)
        : m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
        GtkWindow* w = GTK_WINDOW(m_window.get());
        gtk_window_set_title(w, title.c_str());
        // A non-resizable GTK window takes the size its child requests, so the content sets it.
        gtk_window_set_resizable(w, FALSE);
        m_surface = std::make_unique<ViewSurface>();
        m_surface->set_background(Color{0.08, 0.08, 0.09, 1});
        gtk_container_add(GTK_CONTAINER(w), m_surface->widget());
        m_surface->set_root(std::move(root));
        g_signal_connect(w, "key-press-event", G_CALLBACK(on_key), this);
        g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this);
        g_signal_connect(w, "notify::is-active", G_CALLBACK(on_active), this);
    }

    ~ViewWindow() {
        // The handlers hold a raw pointer to this object, so they go before any member does.
        g_signal_handlers_disconnect_by_data(m_window.get(), this);
        // The surface goes first: destroying the window must not call into it.
        m_surface.reset();
    }

    void show() {
        gtk_widget_show_all(m_window.get());
        // A field that starts out being edited gets the keyboard.
        m_surface->focus_editing_field();
    }

  private:
    // Escape is taken before the surface sees it, so no view or field can use that key.
    static gboolean on_key(GtkWidget*, GdkEventKey* e, ViewWindow* self) {
        if (e->keyval == GDK_KEY_Escape) {
            gtk_main_quit();
            return TRUE;
        }
        return self->m_surface->key_pressed(*e);
    }
    static gboolean on_delete(GtkWidget*, GdkEvent*, ViewWindow*) {
        gtk_main_quit();
        // TRUE stops GTK's default handler from destroying the window, which m_window still holds.
        return TRUE;
    }
    static void on_active(GtkWidget* w, GParamSpec*, ViewWindow* self) {
        self->m_surface->set_active(gtk_window_is_active(GTK_WINDOW(w)));
    }

    WidgetPtr m_window;
    std::unique_ptr<ViewSurface> m_surface;
};

}  // namespace

bool display_available() {
    // The comma runs leave_gl_off() before GTK initialises; the static keeps the first result, so
    // a failure is not retried.
    static bool ok = (leave_gl_off(), gtk_init_check(nullptr, nullptr));
    return ok;
}

int show_in_window(std::shared_ptr<View> root, const std::string& title) {
    if (!display_available()) {
        std::fprintf(stderr,
                     "quorvel: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n");
        return 1;
    }
    GtkMainLoop loop;
    ApplicationScope scope(loop);
    // Locals are destroyed in reverse, so the window goes before the scope and loop.
    ViewWindow window(std::move(root), title);
    window.show();
    loop.run();
    return 0;
}

}  // namespace quorvel::platform::gtk
