#include "platform/gtk/gtk_status_item.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "platform/backend.h"
#include "platform/gtk/gtk_handles.h"
#include "platform/gtk/panel_scheme.h"
#include "platform/gtk/popover_window.h"
#include "platform/gtk/status_notifier_item.h"
#include "platform/gtk/tray_icon.h"

namespace quorvel::platform::gtk {

namespace fs = std::filesystem;

namespace {

// Pixmap sizes for the bars to choose from; the themed file is the largest.
constexpr int PIXMAP_SIZES[] = {16, 22, 24, 32, 48};
constexpr int FILE_SIZE = 48;
// The click point stands for an icon of about this size around it.
constexpr double ICON_SPAN = 22;
// Named for the bars that show only theme icons when there is no image of our own.
const char* const THEMED_FALLBACK = "x-office-calendar";
// Icon files kept in the folder: the one shown and the one before, which a bar may still be
// loading when the next arrives.
constexpr std::size_t KEPT_ICON_FILES = 2;

std::string trim_left(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// A folder of our own for the icon files the bars look up by name; removed with its owner.
class IconFolder {
  public:
    IconFolder() {
        ErrorSlot error;
        GCharPtr made(g_dir_make_tmp("quorvel-icons-XXXXXX", error.out()));
        if (made) m_path = made.get();
    }
    ~IconFolder() {
        if (m_path.empty()) return;
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    IconFolder(const IconFolder&) = delete;
    IconFolder& operator=(const IconFolder&) = delete;
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// An X11 system tray (the XEmbed kind GtkStatusIcon docks into) runs on the display.
bool tray_manager_present() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

// A tray that starts later announces itself with this message to the root window.
const char* const TRAY_ANNOUNCEMENT = "MANAGER";

Point pointer_position() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return {double(x), double(y)};
}

// Device pixels (what a status bar reports) to the points GDK places windows in.
Point from_device(int x, int y) {
    GdkWindow* root = gdk_get_default_root_window();
    int scale = root ? std::max(1, gdk_window_get_scale_factor(root)) : 1;
    return {double(x) / scale, double(y) / scale};
}

}  // namespace

struct GtkStatusItem::Impl {
    GtkStatusItem& item;
    GPtr<GDBusConnection> bus;
    std::string title;
    std::optional<Color> color;
    std::optional<Image> image;
    IconFace face;
    IconCountdown countdown = IconCountdown::Automatic;
    std::function<void()> action;
    std::function<void()> on_title_change;
    std::string tip_title = "Quorvel", tip_text;
    bool tip_suppressed = false;  // the popover is shown under the item
    Rect anchor;
    bool anchored = false;
    std::optional<Point> bar_point;
    std::optional<Point> told_point;  // the latest point a bar gave, kept for later requests
    bool want_fallback = false;
    bool told_unshown = false;
    bool waiting_for_tray = false;
    Atom tray_announcement = None;
    SourceId tray_arrived;

    IconFolder icons;
    // The looks written to the folder, oldest first, with the file names of each.
    struct IconFile {
        TrayIconLook look;
        std::string name;
        std::vector<fs::path> files;
    };
    std::deque<IconFile> icon_files;
    int icon_serial = 0;
    std::vector<StatusMenuItem> menu_entries;
    GPtr<GtkStatusIcon> fallback;
    WidgetPtr menu;  // the fallback icon's menu, built when first shown
    std::unique_ptr<PanelScheme> scheme;
    std::unique_ptr<StatusNotifierItem> sni;
    // What changed since the bar was last told: the app sets the face, the tooltip and the
    // title one after another, and the bar hears of them together, once, with the icon drawn
    // for all of them (not first for the new face in the old colour).
    bool icon_pending = false, image_pending = false, texts_pending = false;
    GSource* publish_source = nullptr;
    // The loop the item was made on, which the bar's calls come in on too.
    GMainContext* context = g_main_context_ref_thread_default();

    Impl(GtkStatusItem& owner, GDBusConnection* connection) : item(owner) {
        if (connection) bus.reset(G_DBUS_CONNECTION(g_object_ref(connection)));
        menu_entries = default_menu();
        scheme = std::make_unique<PanelScheme>(bus.get());
        scheme->set_on_change([this] { icon_changed(); });
        if (!bus) {
            show_fallback(true);
            return;
        }
        StatusNotifierItem::Handlers handlers;
        handlers.activate = [this](int x, int y) {
            // Some bars send no position: the pointer is where the click was.
            if (x == 0 && y == 0) {
                item.activate_at_pointer();
            } else {
                bar_point = told_point = from_device(x, y);
                item.activate_at(*bar_point);
            }
        };
        handlers.context_menu = [this](int, int) { popup_menu(); };
        handlers.hosted_changed = [this](bool hosted) {
            told_point.reset();  // another bar may keep the item elsewhere
            show_fallback(!hosted);
            // Whether a label shows may have changed with the bar.
            icon_changed();
        };
        handlers.before_read = [this] { publish(); };
        sni = std::make_unique<StatusNotifierItem>(bus.get(), handlers, tray_menu());
        refresh_icon();
        refresh_texts();
    }

    ~Impl() {
        if (publish_source) {
            g_source_destroy(publish_source);
            g_source_unref(publish_source);
        }
        g_main_context_unref(context);
        stop_waiting_for_tray();
        if (fallback) g_signal_handlers_disconnect_by_data(fallback.get(), this);
    }

    // Until the app sets its own: open and quit.
    std::vector<StatusMenuItem> default_menu() {
        return {{"Open Quorvel",
                 [this] {
                     if (!PopoverWindow::shown()) item.activate_at_pointer();
                 }},
                {"", nullptr},
                {"Quit", [] {
                     if (Application* app = current_application()) app->terminate();
                 }}};
    }

    std::vector<TrayMenuItem> tray_menu() const {
        std::vector<TrayMenuItem> out;
        for (const auto& e : menu_entries) out.push_back({e.title, e.action});
        return out;
    }

    // The same items for the fallback icon's right click as a bar's ContextMenu call.
    void build_menu() {
        menu.reset(gtk_menu_new());
        for (auto& entry : menu_entries) {
            GtkWidget* w = entry.title.empty() ? gtk_separator_menu_item_new()
                                               : gtk_menu_item_new_with_label(entry.title.c_str());
            if (entry.action) {
                auto* fn = new std::function<void()>(entry.action);
                g_signal_connect_data(
                    w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                        (*static_cast<std::function<void()>*>(p))();
                    }),
                    fn,
                    [](gpointer p, GClosure*) { delete static_cast<std::function<void()>*>(p); },
                    GConnectFlags(0));
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), w);
        }
        gtk_widget_show_all(menu.get());
    }

    void set_menu(std::vector<StatusMenuItem> entries) {
        menu_entries = std::move(entries);
        menu.reset();
        if (sni) sni->set_menu(tray_menu());
    }

    void popup_menu() {
        if (!menu) build_menu();
        gtk_menu_popup_at_pointer(GTK_MENU(menu.get()), nullptr);
    }

    bool countdown_in_icon() const {
        switch (countdown) {
            case IconCountdown::NeverShown:
                return false;
            case IconCountdown::AlwaysShown:
                return true;
            case IconCountdown::Automatic:
                break;
        }
        // A plain tray icon has no label; a bar shows one only on some desktops.
        if (!sni || !sni->hosted()) return true;
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        return !desktop_shows_labels(desktop ? desktop : "");
    }

    TrayIconLook look() const {
        Color plain = scheme->dark() ? BAR_TEXT : BAR_TEXT_ON_LIGHT;
        IconFace shown = countdown_in_icon() ? face : IconFace{};
        return {image, color.value_or(plain), color.has_value(), shown};
    }

    static bool same_look(const TrayIconLook& a, const TrayIconLook& b) {
        return a.face == b.face && a.tint == b.tint && a.phase == b.phase &&
               a.image.has_value() == b.image.has_value() &&
               (!a.image || (a.image->is_template() == b.image->is_template() &&
                             a.image->size() == b.image->size() &&
                             a.image->pixel_size() == b.image->pixel_size()));
    }

    // The look outside the phase colours as a file a bar can load by name: a new name for
    // every look, so that bars which cache icons by name reload. It is also offered as a
    // symbolic icon, which bars that recolour symbolic icons paint in their own text colour.
    std::string icon_name(const TrayIconLook& l, bool new_image) {
        if (icons.path().empty()) return THEMED_FALLBACK;
        if (!new_image && !icon_files.empty() && same_look(icon_files.back().look, l))
            return icon_files.back().name;
        IconFile entry{l, "quorvel-" + std::to_string(++icon_serial), {}};
        fs::path png = icons.path() / (entry.name + ".png");
        if (!write_tray_icon_png(l, FILE_SIZE, png)) return THEMED_FALLBACK;
        entry.files.push_back(png);
        fs::path svg = icons.path() / (entry.name + "-symbolic.svg");
        if (write_tray_icon_svg(l, FILE_SIZE, svg)) {
            entry.files.push_back(svg);
            entry.name += "-symbolic";
        }
        icon_files.push_back(std::move(entry));
        while (icon_files.size() > KEPT_ICON_FILES) {
            std::error_code ec;
            for (const auto& f : icon_files.front().files) fs::remove(f, ec);
            icon_files.pop_front();
        }
        return icon_files.back().name;
    }

    void icon_changed(bool new_image = false) {
        icon_pending = true;
        image_pending = image_pending || new_image;
        publish_soon();
    }

    void texts_changed() {
        texts_pending = true;
        publish_soon();
    }

    // Once the function that made the changes has returned, in the same turn of the loop
    // (which wakes for nothing else), ahead of any call from a bar.
    void publish_soon() {
        if (publish_source) return;
        publish_source = g_idle_source_new();
        g_source_set_priority(publish_source, G_PRIORITY_HIGH);
        g_source_set_callback(
            publish_source,
            [](gpointer p) -> gboolean {
                static_cast<Impl*>(p)->publish();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(publish_source, context);
    }

    void publish() {
        if (publish_source) {
            g_source_destroy(publish_source);
            g_source_unref(publish_source);
            publish_source = nullptr;
        }
        if (icon_pending) refresh_icon(image_pending);
        if (texts_pending) refresh_texts();
    }

    void refresh_icon(bool new_image = false) {
        icon_pending = image_pending = false;
        TrayIconLook l = look();
        if (sni) {
            std::vector<StatusNotifierItem::Pixmap> pixmaps;
            std::string name = THEMED_FALLBACK;
            if (tray_icon_drawn(l)) {
                for (int size : PIXMAP_SIZES) pixmaps.emplace_back(size, tray_icon_argb(l, size));
                // A phase's face, and one that counts seconds (from a second before the
                // phase), changes every second: it goes out as pixmaps alone, which a bar
                // draws when the item names no icon, rather than as a file a second.
                name = l.phase || counts_seconds(l.face) ? std::string() : icon_name(l, new_image);
            }
            sni->set_icon(name, icons.path().string(), std::move(pixmaps));
        }
        if (fallback) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            if (auto pixbuf = tray_icon_pixbuf(l, FILE_SIZE))
                gtk_status_icon_set_from_pixbuf(fallback.get(), pixbuf.get());
            else
                gtk_status_icon_set_from_icon_name(fallback.get(), THEMED_FALLBACK);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
    }

    void refresh_texts() {
        texts_pending = false;
        std::string label = trim_left(title);
        if (sni) {
            sni->set_label(label);
            // An empty tooltip is none to a bar, which hides the one it shows; XFCE's shows
            // the item's title in its place, so that goes too while the popover is open.
            if (tip_suppressed)
                sni->set_tooltip("", "");
            else
                sni->set_tooltip(tip_title, tip_text);
            sni->set_title(tip_suppressed ? "" : "Quorvel");
        }
        if (fallback) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gtk_status_icon_set_has_tooltip(fallback.get(), tip_suppressed ? FALSE : TRUE);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
        if (fallback && !tip_suppressed) {
            // A tray icon shows no text: its tooltip carries the title as well.
            std::string tip = label.empty() ? tip_title : label;
            if (!tip_text.empty()) tip += "\n" + tip_text;
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gtk_status_icon_set_tooltip_text(fallback.get(), tip.c_str());
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
    }

    void show_fallback(bool show) {
        want_fallback = show;
        if (!show) stop_waiting_for_tray();
        // Without a tray the icon would stand alone in a corner of the screen.
        if (show && !fallback && !tray_manager_present()) {
            // Without a bus nothing else reaches the app: only a tray can show it.
            if (!told_unshown && bus)
                std::fprintf(stderr,
                             "quorvel: no status bar shows the item (yet); `quorvel toggle` opens "
                             "the popover\n");
            else if (!told_unshown)
                std::fprintf(stderr,
                             "quorvel: no tray shows the icon (yet); it appears when a tray (a "
                             "panel's notification area) starts on this display\n");
            told_unshown = true;
            wait_for_tray();
            return;
        }
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (show && !fallback) {
            fallback.reset(gtk_status_icon_new());
            gtk_status_icon_set_title(fallback.get(), "Quorvel");
            gtk_status_icon_set_name(fallback.get(), "quorvel");
            g_signal_connect(fallback.get(), "activate", G_CALLBACK(on_icon_activate), this);
            g_signal_connect(fallback.get(), "popup-menu", G_CALLBACK(on_icon_menu), this);
            refresh_icon();
            refresh_texts();
        }
        if (fallback) gtk_status_icon_set_visible(fallback.get(), show);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    static void on_icon_activate(GtkStatusIcon* icon, Impl* self) {
        GdkRectangle area{0, 0, 0, 0};
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        bool known = gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!known || area.width <= 0) {
            self->item.activate_at_pointer();
            return;
        }
        self->anchor_at_icon(area);
        self->item.activate_anchored();
    }

    void anchor_at_icon(const GdkRectangle& area) {
        anchor = {double(area.x), double(area.y), double(area.width), double(area.height)};
        anchored = true;
        bar_point = Point{area.x + area.width / 2.0, area.y + area.height / 2.0};
    }

    // The shown tray icon's place on the screen, when the tray tells it.
    std::optional<GdkRectangle> icon_geometry() const {
        if (!fallback) return std::nullopt;
        GdkRectangle area{0, 0, 0, 0};
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        bool known = gtk_status_icon_get_visible(fallback.get()) &&
                     gtk_status_icon_is_embedded(fallback.get()) &&
                     gtk_status_icon_get_geometry(fallback.get(), nullptr, &area, nullptr);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!known || area.width <= 0) return std::nullopt;
        return area;
    }

    static void on_icon_menu(GtkStatusIcon*, guint, guint, Impl* self) { self->popup_menu(); }

    // Listens for a tray's announcement rather than looking for one on a timer.
    void wait_for_tray() {
        GdkDisplay* display = gdk_display_get_default();
        if (waiting_for_tray || !display || !GDK_IS_X11_DISPLAY(display)) return;
        Display* x = GDK_DISPLAY_XDISPLAY(display);
        tray_announcement = XInternAtom(x, TRAY_ANNOUNCEMENT, False);
        GdkWindow* root = gdk_get_default_root_window();
        // Announcements go to the root window's structure listeners.
        gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_STRUCTURE_MASK));
        gdk_window_add_filter(root, on_root_event, this);
        waiting_for_tray = true;
    }

    void stop_waiting_for_tray() {
        tray_arrived.reset();
        if (!waiting_for_tray) return;
        gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, this);
        waiting_for_tray = false;
    }

    static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer p) {
        auto* self = static_cast<Impl*>(p);
        const auto* e = static_cast<const XEvent*>(xevent);
        if (e->type != ClientMessage || self->tray_arrived) return GDK_FILTER_CONTINUE;
        if (e->xclient.message_type != self->tray_announcement) return GDK_FILTER_CONTINUE;
        // Docked once the event is handled, not from inside GDK's filter.
        self->tray_arrived = SourceId(g_idle_add(tray_came, self));
        return GDK_FILTER_CONTINUE;
    }

    static gboolean tray_came(gpointer p) {
        auto* self = static_cast<Impl*>(p);
        self->tray_arrived.release();
        if (self->want_fallback && tray_manager_present()) {
            self->stop_waiting_for_tray();
            self->show_fallback(true);
        }
        return G_SOURCE_REMOVE;
    }
};

GtkStatusItem::GtkStatusItem(_GDBusConnection* bus) : m(std::make_unique<Impl>(*this, bus)) {}

GtkStatusItem::~GtkStatusItem() = default;

void GtkStatusItem::set_title(const std::string& title) {
    bool recolour = m->color.has_value();
    m->title = title;
    m->color.reset();
    if (recolour) m->icon_changed();
    m->texts_changed();
    if (m->on_title_change) m->on_title_change();
}

void GtkStatusItem::set_attributed_title(const std::string& title, Color foreground) {
    bool recolour = m->color != foreground;
    m->title = title;
    m->color = foreground;
    if (recolour) m->icon_changed();
    m->texts_changed();
    if (m->on_title_change) m->on_title_change();
}

void GtkStatusItem::set_image(std::optional<Image> image) {
    m->image = std::move(image);
    m->icon_changed(true);
}

void GtkStatusItem::set_action(std::function<void()> action) {
    m->action = std::move(action);
}

void GtkStatusItem::set_icon_face(IconFace face) {
    if (face == m->face) return;
    m->face = std::move(face);
    if (m->countdown_in_icon()) m->icon_changed();
}

void GtkStatusItem::set_icon_countdown(IconCountdown when) {
    if (when == m->countdown) return;
    m->countdown = when;
    m->icon_changed();
}

void GtkStatusItem::set_menu(std::vector<StatusMenuItem> items) {
    m->set_menu(std::move(items));
}

IconFace GtkStatusItem::icon_face() const {
    return m->face;
}

bool GtkStatusItem::countdown_in_icon() const {
    return m->countdown_in_icon();
}

std::string GtkStatusItem::title() const {
    return m->title;
}
std::optional<Color> GtkStatusItem::title_color() const {
    return m->color;
}
std::optional<Image> GtkStatusItem::image() const {
    return m->image;
}

Rect GtkStatusItem::button_frame() const {
    if (m->anchored) return m->anchor;
    Point p = pointer_position();
    return {p.x - ICON_SPAN / 2, p.y - ICON_SPAN / 2, ICON_SPAN, ICON_SPAN};
}

void GtkStatusItem::set_tooltip(const std::string& title, const std::string& text) {
    m->tip_title = title;
    m->tip_text = text;
    m->texts_changed();
}

void GtkStatusItem::set_tooltip_suppressed(bool suppressed) {
    if (m->tip_suppressed == suppressed) return;
    m->tip_suppressed = suppressed;
    m->texts_changed();
}

void GtkStatusItem::set_on_title_change(std::function<void()> fn) {
    m->on_title_change = std::move(fn);
}

void GtkStatusItem::activate_at(Point p) {
    m->anchor = {p.x - ICON_SPAN / 2, p.y - ICON_SPAN / 2, ICON_SPAN, ICON_SPAN};
    m->anchored = true;
    activate_anchored();
}

std::optional<Point> GtkStatusItem::bar_point() const {
    return m->bar_point;
}

void GtkStatusItem::activate_at_pointer() {
    m->bar_point.reset();
    activate_at(pointer_position());
}

void GtkStatusItem::activate_from_elsewhere() {
    if (auto area = m->icon_geometry()) {
        m->anchor_at_icon(*area);
    } else if (m->told_point && shown_by_status_bar()) {
        // A bar keeps an item where it was: under its latest click.
        m->bar_point = m->told_point;
        m->anchor = {m->told_point->x - ICON_SPAN / 2, m->told_point->y - ICON_SPAN / 2, ICON_SPAN,
                     ICON_SPAN};
        m->anchored = true;
    } else {
        m->bar_point.reset();
        m->anchored = false;
    }
    activate_anchored();
}

bool GtkStatusItem::anchor_known() const {
    return m->anchored;
}

void GtkStatusItem::activate_anchored() {
    // The press that closed a transient popover was on this item: it closes, it does not
    // open again.
    if (PopoverWindow::dismissed_just_now()) return;
    if (m->action) m->action();
}

bool GtkStatusItem::shown_by_status_bar() const {
    return m->sni && m->sni->hosted();
}

std::string GtkStatusItem::bus_name() const {
    return m->sni ? m->sni->bus_name() : std::string();
}

}  // namespace quorvel::platform::gtk
