#include "platform/gtk/popover_window.h"

#include <gdk/gdkx.h>
#include <algorithm>
#include <cmath>

#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_status_item.h"
#include "platform/status_item.h"

namespace quorvel::platform::gtk {

namespace {

// Space between the status item and the popover's edge.
constexpr double GAP = 4;
// How long after a transient close a click on the status item counts as part of it.
constexpr auto DISMISS_WINDOW = std::chrono::milliseconds(400);
// A status bar's own menu may still hold the pointer for a moment after the click.
constexpr int GRAB_TRIES = 10;
constexpr guint GRAB_RETRY_MS = 50;
// How long a reported loss of the keyboard must last before the popover closes.
constexpr guint FOCUS_SETTLE_MS = 150;

PopoverWindow*& shown_popover() {
    static PopoverWindow* p = nullptr;
    return p;
}

std::chrono::steady_clock::time_point& last_dismissal() {
    static std::chrono::steady_clock::time_point t{};
    return t;
}

// A closed popover's window and surface, kept until the main loop is back: the close may
// have come from inside one of the window's own signal handlers.
struct Remains {
    WidgetPtr window;
    std::unique_ptr<ViewSurface> surface;
};

// The work area of the monitor under a point, in points (GDK's scaled coordinates).
GdkRectangle work_area_at(Point p) {
    GdkRectangle area{0, 0, 0, 0};
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return area;
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_point(display, static_cast<int>(p.x), static_cast<int>(p.y));
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

// The output a layer surface goes to: the one under the pointer when the pointer is over one
// of the app's own surfaces. Wayland tells a client no more of the pointer; otherwise none,
// and the compositor puts the surface where the pointer or the focus is.
GdkMonitor* monitor_under_pointer() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkWindow* under =
        pointer ? gdk_device_get_window_at_position(pointer, nullptr, nullptr) : nullptr;
    return under ? gdk_display_get_monitor_at_window(display, under) : nullptr;
}

// The output's size in points: the given one's, else the one holding the bar's point, else
// the first.
Size output_size(GdkMonitor* monitor, std::optional<Point> bar_point) {
    GdkDisplay* display = gdk_display_get_default();
    if (!monitor && display && bar_point)
        monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(bar_point->x),
                                                   static_cast<int>(bar_point->y));
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {};
    GdkRectangle area{0, 0, 0, 0};
    gdk_monitor_get_geometry(monitor, &area);
    return {double(area.width), double(area.height)};
}

void rounded_path(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::max(0.0, std::min(r, std::min(w, h) / 2));
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

gboolean drop_remains(gpointer p) {
    std::unique_ptr<Remains> owned(static_cast<Remains*>(p));
    owned->surface.reset();
    owned->window.reset();
    return G_SOURCE_REMOVE;
}

}  // namespace

PopoverWindow* PopoverWindow::shown() {
    return shown_popover();
}

bool PopoverWindow::dismissed_just_now() {
    return std::chrono::steady_clock::now() - last_dismissal() < DISMISS_WINDOW;
}

PopoverWindow::PopoverWindow() : m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    GtkWindow* w = GTK_WINDOW(m_window.get());
    gtk_window_set_title(w, "Quorvel");
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_resizable(w, FALSE);
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_set_role(w, "popover");
    gtk_widget_add_events(m_window.get(), GDK_BUTTON_PRESS_MASK);
    // Before the window is realized, which is when it becomes a layer surface.
    if (const LayerShell* shell = LayerShell::get()) {
        shell->make_popover(w);
        m_layer = shell;
    }
    m_surface = std::make_unique<ViewSurface>();
    gtk_container_add(GTK_CONTAINER(w), m_surface->widget());
    g_signal_connect(w, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(w, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(w, "notify::is-active", G_CALLBACK(on_active), this);
    g_signal_connect(w, "map-event", G_CALLBACK(on_map), this);
    g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this);
    // Rounded corners need the window's corners transparent, which only a compositor shows;
    // without one the window stays square (checked at each popover: one opens per showing).
    GdkScreen* screen = gtk_widget_get_screen(m_window.get());
    GdkVisual* rgba = screen ? gdk_screen_get_rgba_visual(screen) : nullptr;
    if (rgba && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(m_window.get(), rgba);
        gtk_widget_set_app_paintable(m_window.get(), TRUE);
        m_rounded = true;
    }
    g_signal_connect(w, "draw", G_CALLBACK(on_draw_shape), this);
    g_signal_connect_after(w, "draw", G_CALLBACK(on_draw_border), this);
}

PopoverWindow::~PopoverWindow() {
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
    m_grab_retry.reset();
    m_focus_check.reset();
    release_input();
    if (shown_popover() == this) shown_popover() = nullptr;
    if (m_shown) {
        gtk_widget_hide(m_window.get());
        m_surface->set_root(nullptr);
    }
    auto* remains = new Remains{std::move(m_window), std::move(m_surface)};
    g_idle_add(drop_remains, remains);
}

void PopoverWindow::set_content_view(std::shared_ptr<View> view) {
    m_content = std::move(view);
    if (m_shown) m_surface->set_root(m_content);
}

void PopoverWindow::set_content_size(Size size) {
    // A render of the same size (a rebuild of the menu) has nothing to move or ask of the
    // monitors.
    if (m_shown && size == m_size && m_content && m_content->frame().size() == size) return;
    m_size = size;
    if (m_content) m_content->set_frame_size(size);
    m_surface->fit_to_root();
    if (m_shown) place(false);
}

void PopoverWindow::set_dark_appearance(bool dark) {
    m_surface->set_background(dark ? std::optional<Color>(GtkBackend::POPOVER_MATERIAL)
                                   : std::nullopt);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 dark ? TRUE : FALSE, nullptr);
}

void PopoverWindow::set_border(Color color, double radius) {
    m_border = color;
    m_radius = radius;
    if (m_shown) gtk_widget_queue_draw(m_window.get());
}

// Before the content: the corners cleared, and everything after clipped to the shape.
gboolean PopoverWindow::on_draw_shape(GtkWidget* w, cairo_t* cr, PopoverWindow* self) {
    if (!self->m_rounded) return FALSE;
    double width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    rounded_path(cr, 0, 0, width, height, self->m_radius);
    cairo_clip(cr);
    return FALSE;
}

// After the content: the frame, on the window's outermost pixels.
gboolean PopoverWindow::on_draw_border(GtkWidget* w, cairo_t* cr, PopoverWindow* self) {
    if (!self->m_border) return FALSE;
    double width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
    cairo_save(cr);
    cairo_reset_clip(cr);
    double r = self->m_rounded ? std::max(0.0, self->m_radius - 0.5) : 0;
    rounded_path(cr, 0.5, 0.5, width - 1, height - 1, r);
    Color c = *self->m_border;
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_restore(cr);
    return FALSE;
}

// The larger of the rooms above and below the anchor, inside the work area: the side the
// popover then opens on.
double PopoverWindow::max_content_height(StatusItem& item) const {
    if (m_layer) {
        // The whole output but the gaps: the compositor keeps the surface off the bar.
        auto* gtk_item = dynamic_cast<GtkStatusItem*>(&item);
        Size output =
            output_size(monitor_under_pointer(), gtk_item ? gtk_item->bar_point() : std::nullopt);
        if (output.height > 0) return std::floor(output.height - 2 * GAP);
    }
    Rect anchor = item.button_frame();
    GdkRectangle area = work_area_at({anchor.x + anchor.width / 2, anchor.y + anchor.height / 2});
    if (area.height <= 0) return Popover::max_content_height(item);
    if (auto* gtk_item = dynamic_cast<GtkStatusItem*>(&item); gtk_item && !gtk_item->anchor_known())
        return std::max(0.0, std::floor(area.height - 2 * GAP));
    double top = area.y, bottom = area.y + area.height;
    double below = bottom - std::max(anchor.y + anchor.height + GAP, top);
    double above = std::min(anchor.y - GAP, bottom) - top;
    return std::max(0.0, std::floor(std::max(below, above)));
}

Rect PopoverWindow::screen_frame() const {
    if (!m_shown) return {};
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(m_window.get()), &x, &y);
    gtk_window_get_size(GTK_WINDOW(m_window.get()), &w, &h);
    return {double(x), double(y), double(w), double(h)};
}

// Under the anchor when it fits, above it when the bar is at the bottom; never off screen.
// The side is chosen when the popover opens: a shown one that grows keeps its side and
// moves only as far as the screen's edge makes it.
void PopoverWindow::place(bool choose_side) {
    if (m_layer) {
        place_layer(choose_side);
        return;
    }
    double w = std::ceil(m_size.width), h = std::ceil(m_size.height);
    double cx = m_anchor.x + m_anchor.width / 2;
    double cy = m_anchor.y + m_anchor.height / 2;
    GdkRectangle area = work_area_at({cx, cy});
    double left = area.x, top = area.y;
    double right = area.x + area.width, bottom = area.y + area.height;
    double x = std::clamp(cx - w / 2, left, std::max(left, right - w));
    double below = std::max(m_anchor.y + m_anchor.height + GAP, top);
    double above = std::min(m_anchor.y - GAP, bottom) - h;
    // Below when it fits there, else on the side with more room (where the app has made
    // the content fit).
    if (choose_side) m_above = m_anchored && below + h > bottom && above - top + h > bottom - below;
    double y = m_above ? above : below;
    if (!m_anchored) {
        // Nothing tells where the item is (the anchor is only the pointer): the top-right
        // corner of the work area under the pointer, where most panels keep their tray.
        x = std::max(left, right - GAP - w);
        y = top + GAP;
    }
    y = std::max(top, std::min(y, bottom - h));
    Rect placed{std::round(x), std::round(y), w, h};
    // The menu view is rebuilt every second at the same size: nothing to move then.
    if (!choose_side && placed == m_placed) return;
    m_placed = placed;
    gtk_window_move(GTK_WINDOW(m_window.get()), static_cast<int>(placed.x),
                    static_cast<int>(placed.y));
    gtk_window_resize(GTK_WINDOW(m_window.get()), static_cast<int>(w), static_cast<int>(h));
}

// The corner is chosen when the popover opens; a shown one that grows keeps it.
void PopoverWindow::place_layer(bool choose_side) {
    double w = std::ceil(m_size.width), h = std::ceil(m_size.height);
    Size output = output_size(m_monitor, m_bar_point);
    LayerPlacement placement = layer_placement(output, m_bar_point, {w, h});
    if (!choose_side) {
        placement.bottom = m_layer_placed.bottom;
        placement.left = m_layer_placed.left;
    }
    Rect size{0, 0, w, h};
    if (!choose_side && placement == m_layer_placed && size == m_placed) return;
    m_layer_placed = placement;
    m_placed = size;
    m_layer->place(GTK_WINDOW(m_window.get()), m_monitor, placement);
    gtk_window_resize(GTK_WINDOW(m_window.get()), static_cast<int>(w), static_cast<int>(h));
}

void PopoverWindow::show_relative_to(StatusItem& item) {
    m_anchor = item.button_frame();
    auto* gtk_item = dynamic_cast<GtkStatusItem*>(&item);
    m_anchored = !gtk_item || gtk_item->anchor_known();
    if (m_layer) {
        m_bar_point = gtk_item ? gtk_item->bar_point() : std::nullopt;
        m_monitor = monitor_under_pointer();
    }
    m_surface->set_root(m_content);
    m_surface->fit_to_root();
    place(true);
    if (shown_popover() && shown_popover() != this) shown_popover()->close();
    m_shown = true;
    m_was_active = false;
    shown_popover() = this;
    gtk_widget_show_all(m_window.get());
    // A popup drawn once a second needs no pacing by the compositor, and the pacing asked the
    // X server for the window manager's check window at every frame where none answers.
    if (GdkWindow* gw = gtk_widget_get_window(m_window.get()); gw && GDK_IS_X11_WINDOW(gw))
        gdk_x11_window_set_frame_sync_enabled(gw, FALSE);
    m_surface->set_active(true);
    // The server's current time, not the click's: hiding the popover this one replaces has
    // just moved the focus, and a focus request dated before that would be ignored.
    gtk_window_present_with_time(GTK_WINDOW(m_window.get()), GDK_CURRENT_TIME);
}

void PopoverWindow::close() {
    if (!m_shown) return;
    m_shown = false;
    if (shown_popover() == this) shown_popover() = nullptr;
    m_grab_retry.reset();
    m_focus_check.reset();
    release_input();
    m_surface->set_active(false);
    m_surface->set_root(nullptr);
    gtk_widget_hide(m_window.get());
    if (m_on_close) m_on_close();
}

void PopoverWindow::grab_input() {
    GdkWindow* gw = gtk_widget_get_window(m_window.get());
    // A layer surface's grab would reach none of the other clients' surfaces: the keyboard
    // moving elsewhere is what closes it.
    if (!gw || m_grabbed || !m_shown || m_layer) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
    // Owner events: the popover's own widgets (and its dialogs) get their input as usual;
    // a press anywhere else comes to the window, which then closes.
    GdkGrabStatus status = gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr,
                                         nullptr, nullptr, nullptr);
    if (status == GDK_GRAB_SUCCESS) {
        m_grabbed = seat;
        return;
    }
    if (++m_grab_tries < GRAB_TRIES)
        m_grab_retry = SourceId(g_timeout_add(GRAB_RETRY_MS, retry_grab, this));
}

gboolean PopoverWindow::retry_grab(gpointer p) {
    auto* self = static_cast<PopoverWindow*>(p);
    self->m_grab_retry.release();
    self->grab_input();
    return G_SOURCE_REMOVE;
}

void PopoverWindow::release_input() {
    if (!m_grabbed) return;
    gdk_seat_ungrab(m_grabbed);
    m_grabbed = nullptr;
}

gboolean PopoverWindow::on_map(GtkWidget*, GdkEvent*, PopoverWindow* self) {
    self->m_grab_tries = 0;
    self->grab_input();
    // The keyboard goes where the window was told to put it.
    self->m_surface->focus_editing_field();
    return FALSE;
}

gboolean PopoverWindow::on_key(GtkWidget*, GdkEventKey* e, PopoverWindow* self) {
    if (self->m_surface->key_pressed(*e)) return TRUE;
    if (e->keyval != GDK_KEY_Escape) return FALSE;
    // The handler may close and drop this window.
    if (self->m_on_escape) {
        auto on_escape = self->m_on_escape;
        on_escape();
    } else {
        self->close();
    }
    return TRUE;
}

gboolean PopoverWindow::on_press(GtkWidget* w, GdkEventButton* e, PopoverWindow* self) {
    // Presses inside reach the views and entries first; what comes here is either a press
    // on the window's bare edge or, during the grab, one outside it.
    int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(w), &ox, &oy);
    double x = e->x_root - ox, y = e->y_root - oy;
    bool outside = x < 0 || y < 0 || x >= width || y >= height;
    if (!outside || !self->m_transient) return FALSE;
    last_dismissal() = std::chrono::steady_clock::now();
    self->close();
    return TRUE;
}

void PopoverWindow::on_active(GtkWidget* w, GParamSpec*, PopoverWindow* self) {
    if (gtk_window_is_active(GTK_WINDOW(w))) {
        self->m_was_active = true;
        return;
    }
    if (!self->m_shown || !self->m_was_active || !self->m_transient || self->m_focus_check) return;
    // GTK may report the keyboard gone for a moment while windows come and go (the popover
    // that this one replaced was just hidden); only a keyboard that really went elsewhere
    // closes it.
    self->m_focus_check = SourceId(g_timeout_add(FOCUS_SETTLE_MS, check_focus, self));
}

gboolean PopoverWindow::check_focus(gpointer p) {
    auto* self = static_cast<PopoverWindow*>(p);
    self->m_focus_check.release();
    if (!self->m_shown || gtk_window_is_active(GTK_WINDOW(self->m_window.get())) ||
        self->holds_keyboard())
        return G_SOURCE_REMOVE;
    last_dismissal() = std::chrono::steady_clock::now();
    self->close();
    return G_SOURCE_REMOVE;
}

// Asks the X server where the keyboard is; elsewhere GTK's word stands.
bool PopoverWindow::holds_keyboard() const {
    GdkWindow* gw = gtk_widget_get_window(m_window.get());
    if (!gw || !GDK_IS_X11_WINDOW(gw)) return false;
    Display* x = GDK_WINDOW_XDISPLAY(gw);
    ::Window mine = GDK_WINDOW_XID(gw), focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    // The focus may sit on one of the window's own children.
    for (::Window at = focus; at != None && at != PointerRoot;) {
        if (at == mine) return true;
        ::Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, at, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        at = parent;
    }
    return false;
}

gboolean PopoverWindow::on_delete(GtkWidget*, GdkEvent*, PopoverWindow* self) {
    self->close();
    return TRUE;
}

}  // namespace quorvel::platform::gtk
