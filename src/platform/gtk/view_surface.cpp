#include "platform/gtk/view_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/cursor.h"
#include "platform/gtk/edit_keys.h"
#include "platform/painter.h"
#include "platform/text.h"

namespace quorvel::platform::gtk {

namespace {

// Cursors go to the surface whose window has the keyboard; there is one pointer.
ViewSurface*& cursor_owner() {
    // Null until a surface is first made active. Deactivating keeps the last owner, so only
    // another active surface or the owner's destructor changes it.
    static ViewSurface* owner = nullptr;
    return owner;
}

std::string css_colour(Color c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.3f)", static_cast<int>(std::lround(c.r * 255)),
                  static_cast<int>(std::lround(c.g * 255)),
                  static_cast<int>(std::lround(c.b * 255)), c.a);
    return buf;
}

// How dim a placeholder is next to the field's text (as the field draws it).
constexpr double PLACEHOLDER_ALPHA = 0.35;

int whole(double v) {
    return static_cast<int>(std::lround(v));
}

// More rectangles than this before a draw: the whole area is drawn instead.
constexpr int MAX_DAMAGE_RECTS = 24;

// Each coordinate may differ by less than half a point: x = 16 and x = 16.4 match, 16 and 16.5 do
// not.
bool same_place(Rect a, Rect b) {
    return std::abs(a.x - b.x) < 0.5 && std::abs(a.y - b.y) < 0.5 &&
           std::abs(a.width - b.width) < 0.5 && std::abs(a.height - b.height) < 0.5;
}

// Takes over the reference retire_entry added, so the widget is still valid here even if its
// container has gone. It runs once, since the source removes itself.
gboolean destroy_later(gpointer widget) {
    GPtr<GtkWidget> owned(GTK_WIDGET(widget));
    gtk_widget_destroy(owned.get());
    return G_SOURCE_REMOVE;
}

void collect_fields(View& v, std::vector<std::shared_ptr<TextField>>& out) {
    if (v.is_hidden()) return;
    if (auto* f = dynamic_cast<TextField*>(&v); f && f->is_editable())
        out.push_back(std::static_pointer_cast<TextField>(f->shared_from_this()));
    for (auto& c : v.subviews()) collect_fields(*c, out);
}

}  // namespace

ViewSurface::ViewSurface() {
    m_fixed.reset(GTK_WIDGET(g_object_ref_sink(gtk_fixed_new())));
    m_area = AccessibleTree::new_area();
    m_access = std::make_unique<AccessibleTree>(m_area);
    gtk_widget_set_can_focus(m_area, TRUE);
    gtk_widget_add_events(m_area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                                      GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK |
                                      GDK_SMOOTH_SCROLL_MASK);
    gtk_fixed_put(GTK_FIXED(m_fixed.get()), m_area, 0, 0);
    g_signal_connect(m_area, "draw", G_CALLBACK(on_draw), this);
    g_signal_connect(m_area, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(m_area, "enter-notify-event", G_CALLBACK(on_enter), this);
    g_signal_connect(m_area, "leave-notify-event", G_CALLBACK(on_leave), this);
    g_signal_connect(m_area, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(m_area, "button-release-event", G_CALLBACK(on_release), this);
    g_signal_connect(m_area, "scroll-event", G_CALLBACK(on_scroll), this);
    // A hidden area drops what was asked of it: what comes next is asked for anew.
    g_signal_connect(m_area, "unmap", G_CALLBACK(+[](GtkWidget*, ViewSurface* self) {
                         self->m_damaged_rects = 0;
                         self->m_damaged_all = false;
                     }),
                     this);
    gtk_widget_show(m_area);
    gtk_widget_show(m_fixed.get());
    m_router.key_focus().add_on_change([this](View* v) { focus_changed(v); });
    static bool observing = false;
    if (!observing) {
        observing = true;
        Cursor::set_observer([](CursorKind k) {
            if (ViewSurface* s = cursor_owner()) s->show_cursor(k);
        });
    }
}

ViewSurface::~ViewSurface() {
    if (cursor_owner() == this) cursor_owner() = nullptr;
    m_access.reset();
    g_signal_handlers_disconnect_by_data(m_area, this);
    for (auto& e : m_entries) {
        g_signal_handlers_disconnect_by_data(e.entry, this);
        e.field->set_native_editor(false);
    }
    if (m_root) m_root->set_host(nullptr);
    m_router.set_root(nullptr);
}

void ViewSurface::set_root(std::shared_ptr<View> root) {
    if (root == m_root) return;
    if (m_root && m_root->host() == this) m_root->set_host(nullptr);
    m_root = std::move(root);
    if (m_root) m_root->set_host(this);
    m_router.set_root(m_root);
    sync_entries();
    if (m_access) m_access->set_root(m_root);
    fit_to_root();
    damage_all();
}

void ViewSurface::fit_to_root() {
    Size size = m_root ? m_root->frame().size() : Size{};
    gtk_widget_set_size_request(m_area, static_cast<int>(std::ceil(size.width)),
                                static_cast<int>(std::ceil(size.height)));
}

void ViewSurface::set_active(bool active) {
    if (active) {
        cursor_owner() = this;
        show_cursor(Cursor::current());
    }
    m_router.set_active(active);
}

void ViewSurface::view_needs_display(Rect rect) {
    sync_texts();
    damage(rect);
}

// The views ask for what they change (added, removed, moved, hidden): a change of the tree
// draws only where it happened.
void ViewSurface::view_tree_changed() {
    if (m_in_tree_change) return;
    m_in_tree_change = true;
    m_router.refresh_hover();
    sync_entries();
    if (m_access) m_access->update();
    m_in_tree_change = false;
}

void ViewSurface::view_tree_rebuilt() {
    m_router.tree_rebuilt();
    if (m_access) m_access->update();
    damage_all();
}

void ViewSurface::view_content_changed() {
    if (m_access) m_access->update();
}

void ViewSurface::damage_all() {
    if (m_damaged_all) return;
    m_damaged_all = true;
    gtk_widget_queue_draw(m_area);
}

// In the area's coordinates, which are points: GTK scales them to the window's pixels.
void ViewSurface::damage(Rect rect) {
    if (m_damaged_all || rect.width <= 0 || rect.height <= 0) return;
    if (++m_damaged_rects > MAX_DAMAGE_RECTS) {
        damage_all();
        return;
    }
    int x0 = static_cast<int>(std::floor(rect.x - DAMAGE_MARGIN));
    int y0 = static_cast<int>(std::floor(rect.y - DAMAGE_MARGIN));
    int x1 = static_cast<int>(std::ceil(rect.max_x() + DAMAGE_MARGIN));
    int y1 = static_cast<int>(std::ceil(rect.max_y() + DAMAGE_MARGIN));
    gtk_widget_queue_draw_area(m_area, x0, y0, x1 - x0, y1 - y0);
}

// The keyboard follows the focus: into the entry of a focused field, else to the views.
void ViewSurface::focus_changed(View* view) {
    damage_all();
    if (m_access) m_access->focus_changed(view);
    auto* field = dynamic_cast<TextField*>(view);
    if (GtkWidget* entry = field ? entry_for(field) : nullptr) {
        if (!gtk_widget_is_focus(entry)) gtk_widget_grab_focus(entry);
        return;
    }
    for (auto& e : m_entries)
        if (gtk_widget_is_focus(e.entry)) {
            gtk_widget_grab_focus(m_area);
            return;
        }
}

// One GTK entry per editable field, standing exactly where the field is. When the views are
// rebuilt under the user's typing, the new field at the same place takes the keyboard over.
void ViewSurface::sync_entries() {
    std::vector<std::shared_ptr<TextField>> fields;
    if (m_root) collect_fields(*m_root, fields);

    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (std::find(fields.begin(), fields.end(), it->field) != fields.end()) {
            ++it;
            continue;
        }
        if (gtk_widget_is_focus(it->entry)) {
            // A rebuild removes the old views before it adds the new ones: the handover
            // waits for the rest of this rebuild, and no longer.
            m_handover =
                Handover{it->placed, GPtr<GtkWidget>(GTK_WIDGET(g_object_ref(it->entry))), nullptr};
            // Ahead of the next key press, so that it lands where the caret belongs.
            m_handover_end =
                SourceId(g_idle_add_full(G_PRIORITY_HIGH, end_handover, this, nullptr));
        }
        retire_entry(*it);
        it = m_entries.erase(it);
    }
    std::vector<GtkWidget*> made;
    for (auto& f : fields) {
        auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const Entry& e) { return e.field == f; });
        if (found == m_entries.end()) {
            m_entries.push_back({f, make_entry(*f), {}});
            made.push_back(m_entries.back().entry);
        }
    }
    for (auto& e : m_entries) {
        Rect r = e.field->frame_in_root();
        e.placed = r;
        gtk_fixed_move(GTK_FIXED(m_fixed.get()), e.entry, whole(r.x), whole(r.y));
        gtk_widget_set_size_request(e.entry, std::max(1, whole(r.width)),
                                    std::max(1, whole(r.height)));
    }
    if (!m_handover || m_handover->to) return;
    for (auto& e : m_entries) {
        bool fresh = std::find(made.begin(), made.end(), e.entry) != made.end();
        if (!fresh || !same_place(e.placed, m_handover->at)) continue;
        m_handover->to = e.entry;
        hand_over_history(m_handover->from.get(), e.entry);
        gtk_widget_grab_focus(e.entry);
        break;
    }
}

// The old entry has finished its own keystroke by now: its caret is where the user is.
gboolean ViewSurface::end_handover(gpointer p) {
    auto* self = static_cast<ViewSurface*>(p);
    self->m_handover_end.release();
    if (self->m_handover && self->m_handover->to) {
        // The caret and the selection, with the end the selection grows from.
        GtkEditable* from = GTK_EDITABLE(self->m_handover->from.get());
        int caret = gtk_editable_get_position(from);
        int start = caret, end = caret;
        gtk_editable_get_selection_bounds(from, &start, &end);
        int anchor = caret == start ? end : start;
        gtk_editable_select_region(GTK_EDITABLE(self->m_handover->to), anchor, caret);
    }
    self->m_handover.reset();
    return G_SOURCE_REMOVE;
}

void ViewSurface::sync_texts() {
    if (m_syncing_text) return;
    m_syncing_text = true;
    for (auto& e : m_entries) {
        const std::string& want = e.field->string_value();
        if (want != gtk_entry_get_text(GTK_ENTRY(e.entry))) replace_entry_text(e.entry, want);
    }
    m_syncing_text = false;
}

GtkWidget* ViewSurface::make_entry(TextField& f) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_text(GTK_ENTRY(entry), f.string_value().c_str());
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), f.placeholder_string().c_str());
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
    if (f.is_secure()) gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    // A reader names the entry by the field's label, else by what its placeholder asks for.
    std::string label = f.accessibility_name();
    if (label.empty()) label = f.placeholder_string();
    if (!label.empty()) atk_object_set_name(gtk_widget_get_accessible(entry), label.c_str());
    const Font& font = f.font();
    Color colour = f.text_color();
    // The field's box is drawn by the views: the entry brings only its text, in the field's
    // font and colour, its placeholder as dim as the field draws it.
    std::string css =
        "entry { background: transparent; border: none; box-shadow: none; outline: none;"
        " padding: 0; margin: 0; min-height: 0; min-width: 0;"
        " color: " +
        css_colour(colour) + "; caret-color: " + css_colour(colour) + "; font-family: \"" +
        resolved_family(font) + "\"; font-size: " + std::to_string(font.size) +
        "px; font-weight: " + std::to_string(static_cast<int>(font.weight)) +
        "; }"
        " entry selection { background: rgba(143,180,255,0.35); color: " +
        css_colour(colour) +
        "; }"
        " entry placeholder, entry.dim-label { color: " +
        css_colour(colour.with_alpha(colour.a * PLACEHOLDER_ALPHA)) + "; opacity: 1; }";
    GPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(entry),
                                   GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    track_edit_history(entry);
    g_signal_connect(entry, "changed", G_CALLBACK(on_entry_changed), this);
    g_signal_connect(entry, "focus-in-event", G_CALLBACK(on_entry_focus_in), this);
    g_signal_connect(entry, "focus-out-event", G_CALLBACK(on_entry_focus_out), this);
    g_signal_connect_after(entry, "draw", G_CALLBACK(on_entry_draw), this);
    gtk_fixed_put(GTK_FIXED(m_fixed.get()), entry, 0, 0);
    gtk_widget_show(entry);
    f.set_native_editor(true);
    return entry;
}

void ViewSurface::retire_entry(Entry& e) {
    g_signal_handlers_disconnect_by_data(e.entry, this);
    e.field->set_native_editor(false);
    gtk_widget_hide(e.entry);
    // The entry may be inside its own signal (a keystroke rebuilt the views): it goes once
    // the main loop is back.
    g_idle_add(destroy_later, g_object_ref(e.entry));
}

// Null for an entry already taken off the list; the signal handlers check for that.
TextField* ViewSurface::field_of(GtkWidget* entry) const {
    for (auto& e : m_entries)
        if (e.entry == entry) return e.field.get();
    return nullptr;
}

GtkWidget* ViewSurface::entry_for(const TextField* field) const {
    for (auto& e : m_entries)
        if (e.field.get() == field) return e.entry;
    return nullptr;
}

void ViewSurface::focus_editing_field() {
    for (auto& e : m_entries)
        if (e.field->has_editor()) {
            gtk_widget_grab_focus(e.entry);
            return;
        }
}

void ViewSurface::release_keyboard() {
    gtk_widget_grab_focus(m_area);
}

bool ViewSurface::key_pressed(const GdkEventKey& event) {
    for (auto& e : m_entries) {
        if (!gtk_widget_is_focus(e.entry)) continue;
        auto action = key_equivalent_action(event);
        if (action) return perform_edit_action(e.entry, *action);
        break;
    }
    if (event.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) return false;
    bool shift = event.state & GDK_SHIFT_MASK;
    std::optional<Key> key;
    switch (event.keyval) {
        case GDK_KEY_Tab:
        case GDK_KEY_KP_Tab:
            key = Key::Tab;
            break;
        case GDK_KEY_ISO_Left_Tab:
            key = Key::Tab;
            shift = true;
            break;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            key = Key::Up;
            break;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            key = Key::Down;
            break;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            key = Key::Left;
            break;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            key = Key::Right;
            break;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            key = Key::Return;
            break;
        case GDK_KEY_space:
        case GDK_KEY_KP_Space:
            key = Key::Space;
            break;
        case GDK_KEY_Escape:
            key = Key::Escape;
            break;
        default:
            return false;
    }
    return m_router.keyDown({*key, shift});
}

void ViewSurface::show_cursor(CursorKind k) {
    GdkWindow* w = gtk_widget_get_window(m_area);
    // Before the area is realised there is no window to set a cursor on, and the request is
    // dropped; setActive applies the current one again.
    if (!w) return;
    const char* name = k == CursorKind::PointingHand ? "pointer"
                       : k == CursorKind::IBeam      ? "text"
                                                     : "default";
    GPtr<GdkCursor> cursor(gdk_cursor_new_from_name(gdk_window_get_display(w), name));
    gdk_window_set_cursor(w, cursor.get());
}

gboolean ViewSurface::on_draw(GtkWidget*, cairo_t* cr, ViewSurface* self) {
    self->m_damaged_rects = 0;
    self->m_damaged_all = false;
    if (self->m_background) {
        Color c = *self->m_background;
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_paint(cr);
    }
    if (!self->m_root) return TRUE;
    // GTK has already scaled the context by the window's scale factor, and clipped it to
    // what was damaged: each damaged rectangle draws only the views it meets (two countdowns
    // far apart draw neither what lies between them).
    Painter painter(cr);
    Rect bounds = self->m_root->bounds();
    cairo_rectangle_list_t* rects = cairo_copy_clip_rectangle_list(cr);
    if (rects->status != CAIRO_STATUS_SUCCESS || rects->num_rectangles > MAX_DAMAGE_RECTS) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        Rect dirty = Rect{x0, y0, x1 - x0, y1 - y0}.intersection(bounds);
        if (dirty.width > 0 && dirty.height > 0) self->m_root->display(painter, dirty);
    } else {
        for (int i = 0; i < rects->num_rectangles; ++i) {
            const cairo_rectangle_t& r = rects->rectangles[i];
            Rect dirty = Rect{r.x, r.y, r.width, r.height}.intersection(bounds);
            if (dirty.width <= 0 || dirty.height <= 0) continue;
            PainterScope scope(painter);
            painter.clip(Path::rect({r.x, r.y, r.width, r.height}));
            self->m_root->display(painter, dirty);
        }
    }
    cairo_rectangle_list_destroy(rects);
    return TRUE;
}

gboolean ViewSurface::on_motion(GtkWidget*, GdkEventMotion* e, ViewSurface* self) {
    self->m_router.pointer_moved({e->x, e->y});
    return TRUE;
}

gboolean ViewSurface::on_enter(GtkWidget*, GdkEventCrossing* e, ViewSurface* self) {
    self->m_router.pointer_moved({e->x, e->y});
    return FALSE;
}

gboolean ViewSurface::on_leave(GtkWidget*, GdkEventCrossing* e, ViewSurface* self) {
    // Moving onto an entry is no leaving of the views.
    if (e->mode == GDK_CROSSING_NORMAL && e->detail != GDK_NOTIFY_INFERIOR)
        self->m_router.pointer_left();
    return FALSE;
}

gboolean ViewSurface::on_press(GtkWidget* area, GdkEventButton* e, ViewSurface* self) {
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
    gtk_widget_grab_focus(area);  // a press outside every entry ends editing
    self->m_router.pointer_down({e->x, e->y});
    return TRUE;
}

gboolean ViewSurface::on_release(GtkWidget*, GdkEventButton* e, ViewSurface* self) {
    if (e->button != 1) return FALSE;
    // The action may close and drop the window that holds this surface: nothing of the
    // surface is touched after the views had the click.
    self->m_router.pointer_up({e->x, e->y});
    return TRUE;
}

gboolean ViewSurface::on_scroll(GtkWidget*, GdkEventScroll* e, ViewSurface* self) {
    double dy = 0;
    if (e->direction == GDK_SCROLL_SMOOTH)
        dy = e->delta_y * 20;
    else if (e->direction == GDK_SCROLL_UP)
        dy = -40;
    else if (e->direction == GDK_SCROLL_DOWN)
        dy = 40;
    if (dy != 0) {
        self->m_router.scroll({e->x, e->y}, 0, dy);
        // The entries of fields in the scrolled content move with it.
        self->sync_entries();
    }
    return TRUE;
}

void ViewSurface::on_entry_changed(GtkEditable* entry, ViewSurface* self) {
    if (self->m_syncing_text) return;
    if (TextField* f = self->field_of(GTK_WIDGET(entry)))
        f->user_edited(gtk_entry_get_text(GTK_ENTRY(entry)),
                       static_cast<std::size_t>(std::max(0, gtk_editable_get_position(entry))));
}

// GTK 3 hides the placeholder while the entry has the keyboard; the field shows it until
// the first character, as its own drawing does.
gboolean ViewSurface::on_entry_draw(GtkWidget* entry, cairo_t* cr, ViewSurface* self) {
    TextField* f = self->field_of(entry);
    if (!f || !gtk_widget_is_focus(entry) || f->placeholder_string().empty() ||
        *gtk_entry_get_text(GTK_ENTRY(entry)))
        return FALSE;
    int x = 0, y = 0;
    gtk_entry_get_layout_offsets(GTK_ENTRY(entry), &x, &y);
    TextStyle style = f->text_style();
    style.color = style.color.with_alpha(style.color.a * PLACEHOLDER_ALPHA);
    style.tracking.reset();
    Painter painter(cr);
    double w = gtk_widget_get_allocated_width(entry), h = gtk_widget_get_allocated_height(entry);
    draw_text(painter, f->placeholder_string(), style, {double(x), double(y), w - x, h - y});
    return FALSE;
}

gboolean ViewSurface::on_entry_focus_in(GtkWidget* entry, GdkEvent*, ViewSurface* self) {
    if (TextField* f = self->field_of(entry)) self->m_router.focus(f);
    return FALSE;
}

gboolean ViewSurface::on_entry_focus_out(GtkWidget* entry, GdkEvent*, ViewSurface* self) {
    if (TextField* f = self->field_of(entry)) {
        // The window losing the keyboard is no end of editing; another widget taking it is.
        GtkWidget* top = gtk_widget_get_toplevel(entry);
        if (GTK_IS_WINDOW(top) && gtk_window_get_focus(GTK_WINDOW(top)) == entry) return FALSE;
        if (self->m_router.focused_field() == f) self->m_router.focus(nullptr);
        f->end_editing();
    }
    return FALSE;
}

}  // namespace quorvel::platform::gtk
