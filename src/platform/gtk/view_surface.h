#pragma once
// Internal to platform/gtk: includes GTK.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/color.h"
#include "platform/cursor.h"
#include "platform/gtk/accessible_tree.h"
#include "platform/gtk/gtk_handles.h"
#include "platform/pointer_router.h"
#include "platform/text_field.h"
#include "platform/view.h"

namespace quorvel::platform::gtk {

// A view tree on a GTK widget: a drawing area painted with the shared Painter, pointer input
// routed to the views, and a real GTK entry standing exactly over every editable text field.
// Windows (the gallery's, the popover) put widget() inside themselves and forward their key
// presses and focus changes to it. The surface must go before its window is destroyed.
class ViewSurface : public ViewHost {
  public:
    ViewSurface();
    ~ViewSurface() override;
    ViewSurface(const ViewSurface&) = delete;
    ViewSurface& operator=(const ViewSurface&) = delete;

    GtkWidget* widget() const { return m_fixed.get(); }

    void set_root(std::shared_ptr<View> root);
    View* root() const { return m_root.get(); }
    // Painted under the views (the root card usually covers it).
    void set_background(std::optional<Color> color) { m_background = color; }
    // The drawing area asks for the root's size, in whole points.
    void fit_to_root();
    // The window holds the keyboard: hover shows and the cursor follows the views.
    void set_active(bool active);

    // A key press on the window: the Edit menu's key equivalents for the focused entry.
    bool key_pressed(const GdkEventKey& event);
    // Gives the keyboard to the entry of a field that is being edited, if any.
    void focus_editing_field();
    // Takes the keyboard away from every entry (a press on the views does this too).
    void release_keyboard();

    PointerRouter& router() { return m_router; }
    // The entry standing over a field, or none; for tests and the windows.
    GtkWidget* entry_for(const TextField* field) const;
    // The drawing area, whose accessible holds the views' (for tests).
    GtkWidget* area() const { return m_area; }

    void view_needs_display(Rect rect) override;
    void view_tree_changed() override;
    void view_tree_rebuilt() override;
    void view_content_changed() override;

  private:
    struct Entry {
        std::shared_ptr<TextField> field;
        GtkWidget* entry;  // a child of m_fixed
        Rect placed;       // where it stands, in root points
    };

    void sync_entries();
    static gboolean end_handover(gpointer self);
    void sync_texts();
    GtkWidget* make_entry(TextField& field);
    void retire_entry(Entry& e);
    TextField* field_of(GtkWidget* entry) const;
    void show_cursor(CursorKind kind);
    // Asks GTK to draw the whole area again, or only a rectangle of it (in root points).
    void damage_all();
    void damage(Rect rect);
    void focus_changed(View* view);

    static gboolean on_draw(GtkWidget*, cairo_t* cr, ViewSurface* self);
    static gboolean on_motion(GtkWidget*, GdkEventMotion* e, ViewSurface* self);
    static gboolean on_enter(GtkWidget*, GdkEventCrossing* e, ViewSurface* self);
    static gboolean on_leave(GtkWidget*, GdkEventCrossing* e, ViewSurface* self);
    static gboolean on_press(GtkWidget* area, GdkEventButton* e, ViewSurface* self);
    static gboolean on_release(GtkWidget*, GdkEventButton* e, ViewSurface* self);
    static gboolean on_scroll(GtkWidget*, GdkEventScroll* e, ViewSurface* self);
    static void on_entry_changed(GtkEditable* entry, ViewSurface* self);
    static gboolean on_entry_draw(GtkWidget* entry, cairo_t* cr, ViewSurface* self);
    static gboolean on_entry_focus_in(GtkWidget* entry, GdkEvent*, ViewSurface* self);
    static gboolean on_entry_focus_out(GtkWidget* entry, GdkEvent*, ViewSurface* self);

    GPtr<GtkWidget> m_fixed;
    GtkWidget* m_area = nullptr;  // a child of m_fixed
    std::unique_ptr<AccessibleTree> m_access;
    std::shared_ptr<View> m_root;
    PointerRouter m_router;
    std::vector<Entry> m_entries;
    std::optional<Color> m_background;
    // The keyboard of an entry whose field went away, for the new field at its place.
    struct Handover {
        Rect at;
        GPtr<GtkWidget> from;
        GtkWidget* to;  // the new entry, once it is there
    };
    std::optional<Handover> m_handover;
    SourceId m_handover_end;
    // Rectangles asked for since the last draw; past a few the whole area goes instead, as
    // a rebuild asks for each of its views.
    int m_damaged_rects = 0;
    bool m_damaged_all = false;
    bool m_in_tree_change = false;
    bool m_syncing_text = false;
};

}  // namespace quorvel::platform::gtk
