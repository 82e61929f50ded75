#include "platform/gtk/gtk_window.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/backend.h"
#include "platform/cursor.h"
#include "platform/gtk/gtk_main_loop.h"
#include "platform/painter.h"
#include "platform/pointer_router.h"
#include "platform/text.h"
#include "platform/text_field.h"

namespace quorvel::platform::gtk {

namespace {

struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

std::string css_colour(Color c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.3f)", static_cast<int>(std::lround(c.r * 255)),
                  static_cast<int>(std::lround(c.g * 255)),
                  static_cast<int>(std::lround(c.b * 255)), c.a);
    return buf;
}

// The view tree in a window: a drawing area under a layer of real entries.
class ViewWindow : public ViewHost {
  public:
    ViewWindow(std::shared_ptr<View> root, const std::string& title)
        : m_root(std::move(root)), m_router(m_root) {
        Size size = m_root->frame().size();
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
        gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
        m_fixed = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(m_window), m_fixed);
        m_area = gtk_drawing_area_new();
        gtk_widget_set_size_request(m_area, static_cast<int>(std::ceil(size.width)),
                                    static_cast<int>(std::ceil(size.height)));
        gtk_widget_set_can_focus(m_area, TRUE);
        gtk_widget_add_events(m_area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                          GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                          GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                          GDK_KEY_PRESS_MASK);
        gtk_fixed_put(GTK_FIXED(m_fixed), m_area, 0, 0);
        g_signal_connect(m_area, "draw", G_CALLBACK(on_draw), this);
        g_signal_connect(m_area, "motion-notify-event", G_CALLBACK(on_motion), this);
        g_signal_connect(m_area, "leave-notify-event", G_CALLBACK(on_leave), this);
        g_signal_connect(m_area, "button-press-event", G_CALLBACK(on_press), this);
        g_signal_connect(m_area, "button-release-event", G_CALLBACK(on_release), this);
        g_signal_connect(m_area, "scroll-event", G_CALLBACK(on_scroll), this);
        g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key), this);
        g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
        g_signal_connect(m_window, "notify::is-active", G_CALLBACK(on_active), this);
        m_root->setHost(this);
        Cursor::setObserver([this](CursorKind k) { show_cursor(k); });
        sync_entries();
    }

    ~ViewWindow() override {
        Cursor::setObserver(nullptr);
        m_root->setHost(nullptr);
        for (auto& e : m_entries) e.field->setNativeEditor(false);
    }

    void show() {
        gtk_widget_show_all(m_window);
        // A field that starts out being edited gets the keyboard.
        for (auto& e : m_entries)
            if (auto f = e.field; f->hasEditor()) gtk_widget_grab_focus(e.entry);
    }

    void viewNeedsDisplay(Rect) override {
        if (m_area) gtk_widget_queue_draw(m_area);
    }

    void viewTreeChanged() override {
        if (m_in_tree_change) return;
        m_in_tree_change = true;
        m_router.refreshHover();
        sync_entries();
        m_in_tree_change = false;
    }

  private:
    struct Entry {
        std::shared_ptr<TextField> field;
        GtkWidget* entry;
    };

    static void collect(View& v, std::vector<std::shared_ptr<TextField>>& out) {
        if (v.isHidden()) return;
        if (auto* f = dynamic_cast<TextField*>(&v); f && f->isEditable())
            out.push_back(std::static_pointer_cast<TextField>(f->shared_from_this()));
        for (auto& c : v.subviews()) collect(*c, out);
    }

    // One GTK entry per editable field, standing exactly where the field is.
    void sync_entries() {
        std::vector<std::shared_ptr<TextField>> fields;
        collect(*m_root, fields);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            bool kept = std::find(fields.begin(), fields.end(), it->field) != fields.end();
            if (kept) {
                ++it;
                continue;
            }
            it->field->setNativeEditor(false);
            gtk_widget_destroy(it->entry);
            it = m_entries.erase(it);
        }
        for (auto& f : fields) {
            auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                      [&](auto& e) { return e.field == f; });
            if (found == m_entries.end()) m_entries.push_back({f, make_entry(*f)});
        }
        for (auto& e : m_entries) {
            Rect r = e.field->frameInRoot();
            gtk_fixed_move(GTK_FIXED(m_fixed), e.entry, static_cast<int>(std::lround(r.x)),
                           static_cast<int>(std::lround(r.y)));
            gtk_widget_set_size_request(e.entry, static_cast<int>(std::lround(r.width)),
                                        static_cast<int>(std::lround(r.height)));
        }
    }

    GtkWidget* make_entry(TextField& f) {
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
        gtk_entry_set_text(GTK_ENTRY(entry), f.stringValue().c_str());
        gtk_entry_set_placeholder_text(GTK_ENTRY(entry), f.placeholderString().c_str());
        gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
        const Font& font = f.font();
        std::string family = resolved_family(font);
        std::string css =
            "entry { background: transparent; border: none; box-shadow: none; outline: none;"
            " padding: 0; margin: 0; min-height: 0;"
            " color: " +
            css_colour(f.textColor()) + "; caret-color: " + css_colour(f.textColor()) +
            "; font-family: \"" + family + "\"; font-size: " + std::to_string(font.size) +
            "px; font-weight: " + std::to_string(static_cast<int>(font.weight)) +
            "; }"
            " entry selection { background: rgba(143,180,255,0.35); }";
        GPtr<GtkCssProvider> provider(gtk_css_provider_new());
        gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(entry),
                                       GTK_STYLE_PROVIDER(provider.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_set_data(G_OBJECT(entry), "quorvel-field", &f);
        g_signal_connect(entry, "changed", G_CALLBACK(on_entry_changed), this);
        g_signal_connect(entry, "focus-in-event", G_CALLBACK(on_entry_focus_in), this);
        g_signal_connect(entry, "focus-out-event", G_CALLBACK(on_entry_focus_out), this);
        gtk_fixed_put(GTK_FIXED(m_fixed), entry, 0, 0);
        gtk_widget_show(entry);
        f.setNativeEditor(true);
        return entry;
    }

    TextField* field_of(GtkWidget* entry) {
        auto* f = static_cast<TextField*>(g_object_get_data(G_OBJECT(entry), "quorvel-field"));
        for (auto& e : m_entries)
            if (e.field.get() == f) return f;
        return nullptr;
    }

    void show_cursor(CursorKind k) {
        GdkWindow* w = gtk_widget_get_window(m_area);
        if (!w) return;
        const char* name = k == CursorKind::PointingHand ? "pointer"
                           : k == CursorKind::IBeam      ? "text"
                                                         : "default";
        GPtr<GdkCursor> cursor(gdk_cursor_new_from_name(gdk_window_get_display(w), name));
        gdk_window_set_cursor(w, cursor.get());
    }

    static gboolean on_draw(GtkWidget*, cairo_t* cr, ViewWindow* self) {
        cairo_set_source_rgb(cr, 0.08, 0.08, 0.09);
        cairo_paint(cr);
        Painter painter(cr);
        self->m_root->display(painter, self->m_root->bounds());
        return TRUE;
    }
    static gboolean on_motion(GtkWidget*, GdkEventMotion* e, ViewWindow* self) {
        self->m_router.pointerMoved({e->x, e->y});
        return TRUE;
    }
    static gboolean on_leave(GtkWidget*, GdkEventCrossing* e, ViewWindow* self) {
        // Moving onto an entry is no leaving of the window.
        if (e->mode == GDK_CROSSING_NORMAL && e->detail != GDK_NOTIFY_INFERIOR)
            self->m_router.pointerLeft();
        return FALSE;
    }
    static gboolean on_press(GtkWidget* area, GdkEventButton* e, ViewWindow* self) {
        if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
        gtk_widget_grab_focus(area);  // a press outside every entry ends editing
        self->m_router.pointerDown({e->x, e->y});
        return TRUE;
    }
    static gboolean on_release(GtkWidget*, GdkEventButton* e, ViewWindow* self) {
        if (e->button != 1) return FALSE;
        self->m_router.pointerUp({e->x, e->y});
        return TRUE;
    }
    static gboolean on_scroll(GtkWidget*, GdkEventScroll* e, ViewWindow* self) {
        double dy = 0;
        if (e->direction == GDK_SCROLL_SMOOTH)
            dy = e->delta_y * 20;
        else if (e->direction == GDK_SCROLL_UP)
            dy = -40;
        else if (e->direction == GDK_SCROLL_DOWN)
            dy = 40;
        if (dy != 0) self->m_router.scroll({e->x, e->y}, 0, dy);
        return TRUE;
    }
    static gboolean on_key(GtkWidget* w, GdkEventKey* e, ViewWindow*) {
        if (e->keyval == GDK_KEY_Escape) {
            gtk_widget_destroy(w);
            return TRUE;
        }
        return FALSE;
    }
    static void on_active(GtkWidget* w, GParamSpec*, ViewWindow* self) {
        self->m_router.setActive(gtk_window_is_active(GTK_WINDOW(w)));
    }
    static void on_destroy(GtkWidget*, ViewWindow* self) {
        self->m_area = nullptr;
        self->m_entries.clear();
        gtk_main_quit();
    }
    static void on_entry_changed(GtkEditable* entry, ViewWindow* self) {
        if (TextField* f = self->field_of(GTK_WIDGET(entry)))
            f->userEdited(gtk_entry_get_text(GTK_ENTRY(entry)));
    }
    static gboolean on_entry_focus_in(GtkWidget* entry, GdkEvent*, ViewWindow* self) {
        if (TextField* f = self->field_of(entry)) self->m_router.focus(f);
        return FALSE;
    }
    static gboolean on_entry_focus_out(GtkWidget* entry, GdkEvent*, ViewWindow* self) {
        if (TextField* f = self->field_of(entry)) {
            if (self->m_router.focusedField() == f) self->m_router.focus(nullptr);
            f->endEditing();
        }
        return FALSE;
    }

    std::shared_ptr<View> m_root;
    PointerRouter m_router;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_fixed = nullptr;
    GtkWidget* m_area = nullptr;
    std::vector<Entry> m_entries;
    bool m_in_tree_change = false;
};

}  // namespace

bool display_available() {
    static bool ok = gtk_init_check(nullptr, nullptr);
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
    ViewWindow window(std::move(root), title);
    window.show();
    loop.run();
    return 0;
}

}  // namespace quorvel::platform::gtk
