#pragma once
// Internal to platform/gtk: includes GTK.
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/gtk/gtk_handles.h"
#include "platform/gtk/layer_shell.h"
#include "platform/gtk/view_surface.h"
#include "platform/popover.h"

namespace quorvel::platform::gtk {

// The popover on the desktop: an undecorated window that stays above the others and out of
// the taskbar and pager, exactly as large as its content, placed under the point the status
// item was clicked at and kept on the screen. Transient: it closes when it loses the
// keyboard, on Escape, and on a click anywhere outside it. Where the compositor has a layer
// shell (wlroots' compositors, KDE's), windows cannot place themselves: the popover is a
// layer surface in the corner of the bar's edge and end instead.
class PopoverWindow : public Popover {
  public:
    PopoverWindow();
    ~PopoverWindow() override;

    void set_content_view(std::shared_ptr<View> view) override;
    std::shared_ptr<View> content_view() const override { return m_content; }
    void set_content_size(Size size) override;
    Size content_size() const override { return m_size; }
    void set_transient(bool transient) override { m_transient = transient; }
    void set_animates(bool) override {}
    void set_dark_appearance(bool dark) override;
    void set_border(Color color, double radius) override;
    double max_content_height(StatusItem& item) const override;

    void show_relative_to(StatusItem& item) override;
    bool is_shown() const override { return m_shown; }
    void close() override;
    void perform_close() override { close(); }
    void set_on_close(std::function<void()> fn) override { m_on_close = std::move(fn); }
    void set_on_escape(std::function<void()> fn) override { m_on_escape = std::move(fn); }

    // Where the window stands on the screen, in points (empty while closed).
    Rect screen_frame() const;

    // Drawn with rounded corners (a compositor shows the window's transparent corners).
    bool rounded() const { return m_rounded; }

    // The popover on the screen now, or none.
    static PopoverWindow* shown();
    // A transient popover closed by a click outside or a lost keyboard just now: a click on
    // the status item that caused it must not open it again.
    static bool dismissed_just_now();

  private:
    void place(bool choose_side);
    void place_layer(bool choose_side);
    void grab_input();
    void release_input();

    static gboolean on_key(GtkWidget*, GdkEventKey* e, PopoverWindow* self);
    static gboolean on_press(GtkWidget* w, GdkEventButton* e, PopoverWindow* self);
    static void on_active(GtkWidget* w, GParamSpec*, PopoverWindow* self);
    static gboolean on_map(GtkWidget*, GdkEvent*, PopoverWindow* self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, PopoverWindow* self);
    static gboolean on_draw_shape(GtkWidget* w, cairo_t* cr, PopoverWindow* self);
    static gboolean on_draw_border(GtkWidget* w, cairo_t* cr, PopoverWindow* self);
    static gboolean retry_grab(gpointer self);
    static gboolean check_focus(gpointer self);
    bool holds_keyboard() const;

    WidgetPtr m_window;
    std::unique_ptr<ViewSurface> m_surface;
    std::shared_ptr<View> m_content;
    std::function<void()> m_on_close;
    std::function<void()> m_on_escape;
    Size m_size;
    Rect m_anchor;
    Rect m_placed;                        // where place() last put the window
    const LayerShell* m_layer = nullptr;  // set when the window is a layer surface
    std::optional<Point> m_bar_point;     // where the bar said it was clicked
    GdkMonitor* m_monitor = nullptr;      // the layer surface's output; none: the compositor's
    LayerPlacement m_layer_placed;
    GdkSeat* m_grabbed = nullptr;
    SourceId m_grab_retry;
    SourceId m_focus_check;
    int m_grab_tries = 0;
    bool m_shown = false;
    bool m_transient = false;
    bool m_was_active = false;
    bool m_above = false;    // opened above its anchor
    bool m_anchored = true;  // by the item; else where nothing tells the item's place
    std::optional<Color> m_border;
    double m_radius = 0;
    bool m_rounded = false;
};

}  // namespace quorvel::platform::gtk
