#pragma once
// Internal to platform/gtk: includes GTK.
#include <gtk/gtk.h>

#include <optional>

#include "platform/geometry.h"

namespace quorvel::platform::gtk {

// Where a popover on a layer surface stands on its output: against the bar's edge (top or
// bottom) and at its end (left or right), the margins counted from that corner, in points.
struct LayerPlacement {
    bool bottom = false;
    bool left = false;
    double edge_margin = 0;  // from the top or bottom edge
    double end_margin = 0;   // from the left or right end
    friend bool operator==(const LayerPlacement&, const LayerPlacement&) = default;
};

// The corner and margins for a popover of `popover` size on an output of `output` size. A
// bar's click (`click`, on the output) tells the edge and end it sits at, and the popover
// then stands centred under the click as far as the output allows; without one it goes to
// the top-right corner, where most bars keep their tray.
LayerPlacement layer_placement(Size output, std::optional<Point> click, Size popover);

// gtk-layer-shell, loaded when first asked for: the module loads, and the popover stays an
// ordinary window, where the library is not installed or the compositor has no layer shell.
class LayerShell {
  public:
    // The library, when the display is Wayland, the library loads and the compositor offers
    // wlr-layer-shell; else none.
    static const LayerShell* get();

    // Makes the window a layer surface over everything: keyboard on demand, no room taken
    // from other surfaces. Before the window is realized.
    void make_popover(GtkWindow* window) const;
    // Puts it on `monitor` (none: the compositor's choice) in `placement`.
    void place(GtkWindow* window, GdkMonitor* monitor, const LayerPlacement& placement) const;

    struct Api;

  private:
    explicit LayerShell(const Api* api) : m_api(api) {}
    const Api* m_api;
};

}  // namespace quorvel::platform::gtk
