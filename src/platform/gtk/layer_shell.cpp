#include "platform/gtk/layer_shell.h"

#include <dlfcn.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
// For the library's types and declarations only: its functions are looked up at run time.
#include <gtk-layer-shell.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace quorvel::platform::gtk {

namespace {

// Space between the popover and the output's edges.
constexpr double GAP = 4;
// Keyboard focus on demand came with this version of the protocol; before it the popover
// takes the keyboard while it is shown.
constexpr guint ON_DEMAND_VERSION = 4;

}  // namespace

LayerPlacement layer_placement(Size output, std::optional<Point> click, Size popover) {
    LayerPlacement p;
    p.edge_margin = GAP;
    p.end_margin = GAP;
    if (!click || output.width <= 0 || output.height <= 0) return p;
    p.bottom = click->y > output.height / 2;
    p.left = click->x < output.width / 2;
    double room = std::max(0.0, output.width - popover.width);
    double from_left = std::clamp(click->x - popover.width / 2, 0.0, room);
    p.end_margin = std::round(p.left ? from_left : room - from_left);
    return p;
}

struct LayerShell::Api {
    decltype(&gtk_layer_is_supported) is_supported = nullptr;
    decltype(&gtk_layer_get_protocol_version) protocol_version = nullptr;
    decltype(&gtk_layer_init_for_window) init_for_window = nullptr;
    decltype(&gtk_layer_set_namespace) set_namespace = nullptr;
    decltype(&gtk_layer_set_layer) set_layer = nullptr;
    decltype(&gtk_layer_set_monitor) set_monitor = nullptr;
    decltype(&gtk_layer_set_anchor) set_anchor = nullptr;
    decltype(&gtk_layer_set_margin) set_margin = nullptr;
    decltype(&gtk_layer_set_exclusive_zone) set_exclusive_zone = nullptr;
    decltype(&gtk_layer_set_keyboard_mode) set_keyboard_mode = nullptr;
    GtkLayerShellKeyboardMode keyboard = GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND;
};

namespace {

// The library as found, or none (said once on standard error when it is there but unusable).
const LayerShell::Api* load_api() {
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_WAYLAND_DISPLAY(display)) return nullptr;
    void* lib = dlopen("libgtk-layer-shell.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;  // not installed: an ordinary window
    static LayerShell::Api api;
    bool complete = true;
    auto bind = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        complete = complete && fn;
    };
    bind(api.is_supported, "gtk_layer_is_supported");
    bind(api.protocol_version, "gtk_layer_get_protocol_version");
    bind(api.init_for_window, "gtk_layer_init_for_window");
    bind(api.set_namespace, "gtk_layer_set_namespace");
    bind(api.set_layer, "gtk_layer_set_layer");
    bind(api.set_monitor, "gtk_layer_set_monitor");
    bind(api.set_anchor, "gtk_layer_set_anchor");
    bind(api.set_margin, "gtk_layer_set_margin");
    bind(api.set_exclusive_zone, "gtk_layer_set_exclusive_zone");
    bind(api.set_keyboard_mode, "gtk_layer_set_keyboard_mode");
    if (!complete) {
        std::fprintf(stderr,
                     "quorvel: gtk-layer-shell is too old (%s); the popover opens as a "
                     "window\n",
                     dlerror());
        dlclose(lib);
        return nullptr;
    }
    // GNOME's compositor, for one, has no layer shell. The library stays loaded: asking has
    // left its listener on the display's registry.
    if (!api.is_supported()) return nullptr;
    if (api.protocol_version() < ON_DEMAND_VERSION)
        api.keyboard = GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE;
    return &api;
#else
    return nullptr;
#endif
}

}  // namespace

const LayerShell* LayerShell::get() {
    static const LayerShell* shell = [] {
        const Api* api = load_api();
        return api ? new LayerShell(api) : nullptr;
    }();
    return shell;
}

void LayerShell::make_popover(GtkWindow* window) const {
    m_api->init_for_window(window);
    m_api->set_namespace(window, "quorvel");
    // Above the bar, which is on the top layer, and above full-screen windows.
    m_api->set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    m_api->set_exclusive_zone(window, 0);
    m_api->set_keyboard_mode(window, m_api->keyboard);
}

void LayerShell::place(GtkWindow* window, GdkMonitor* monitor,
                       const LayerPlacement& placement) const {
    m_api->set_monitor(window, monitor);
    const GtkLayerShellEdge edge =
        placement.bottom ? GTK_LAYER_SHELL_EDGE_BOTTOM : GTK_LAYER_SHELL_EDGE_TOP;
    const GtkLayerShellEdge end =
        placement.left ? GTK_LAYER_SHELL_EDGE_LEFT : GTK_LAYER_SHELL_EDGE_RIGHT;
    for (auto e : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                   GTK_LAYER_SHELL_EDGE_BOTTOM}) {
        bool anchored = e == edge || e == end;
        m_api->set_anchor(window, e, anchored);
        double margin = e == edge ? placement.edge_margin : e == end ? placement.end_margin : 0;
        m_api->set_margin(window, e, static_cast<int>(margin));
    }
}

}  // namespace quorvel::platform::gtk
