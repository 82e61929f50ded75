// The GTK view surface asks GTK to draw again only what its views changed, on a virtual
// display: the window's pending update is read from GDK itself.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "desktop_session.h"
#include "platform/headless/headless.h"
#include "theme/theme.h"
#include "ui/ui.h"
#ifdef QUORVEL_E2E_DESKTOP
#include "platform/gtk/view_surface.h"
#endif

namespace quorvel::testing {
namespace {

#ifdef QUORVEL_E2E_DESKTOP
namespace fs = std::filesystem;
using platform::Rect;

// What GDK will draw of the window next (and no longer will: the update is taken), as its
// bounding box; none when nothing is pending.
std::optional<cairo_rectangle_int_t> take_update(GdkWindow* window) {
    cairo_region_t* region = gdk_window_get_update_area(window);
    if (!region) return std::nullopt;
    cairo_rectangle_int_t box;
    cairo_region_get_extents(region, &box);
    cairo_region_destroy(region);
    return box;
}

TEST(ViewSurface, AChangedViewAsksForItsOwnRectangleAndARebuildForTheWhole) {
    if (!find_program("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed (scripts/bootstrap installs it)";
    fs::path log = fs::temp_directory_path() / "quorvel-surface-xvfb.log";
    VirtualDisplay display(640, 480, log);
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    platform::headless::install();
    {
        auto root = std::make_shared<ui::Card>(Rect{0, 0, 420, 300});
        root->configure({.fill = theme::BG_POPOVER, .radius = 0});
        auto countdown = ui::label(
            "4m 59s", 26, {.width = 130, .tabular = true, .align = platform::TextAlignment::Right});
        countdown->set_frame_origin({254.5, 14.25});
        root->add_subview(countdown);
        auto title = ui::label("Design review", 13);
        title->set_frame_origin({16, 200});
        root->add_subview(title);

        auto surface = std::make_unique<platform::gtk::ViewSurface>();
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(window), surface->widget());
        surface->set_root(root);
        int draws = 0;
        g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, int* n) {
                                   ++*n;
                                   return FALSE;
                               }),
                               &draws);
        gtk_widget_show_all(window);
        // Shown and drawn whole once.
        ASSERT_TRUE(wait_until(
            [&] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return draws > 0;
            },
            std::chrono::seconds(10)));
        GdkWindow* area = gtk_widget_get_window(surface->area());
        ASSERT_NE(area, nullptr);
        EXPECT_FALSE(take_update(area).has_value());

        // A new countdown: its own box, grown to whole pixels by the margin.
        countdown->set_string_value("4m 58s");
        auto update = take_update(area);
        ASSERT_TRUE(update);
        Rect f = countdown->frame();
        EXPECT_EQ(update->x, std::floor(f.x - platform::DAMAGE_MARGIN));
        EXPECT_EQ(update->y, std::floor(f.y - platform::DAMAGE_MARGIN));
        EXPECT_EQ(update->x + update->width, std::ceil(f.max_x() + platform::DAMAGE_MARGIN));
        EXPECT_EQ(update->y + update->height, std::ceil(f.max_y() + platform::DAMAGE_MARGIN));

        // Moved: where it was and where it is.
        title->set_frame_origin({16, 240});
        update = take_update(area);
        ASSERT_TRUE(update);
        EXPECT_EQ(update->y, std::floor(200 - platform::DAMAGE_MARGIN));
        EXPECT_EQ(update->y + update->height,
                  std::ceil(240 + title->frame().height + platform::DAMAGE_MARGIN));
        EXPECT_LT(update->width, 420);

        // Set where it stands: nothing to draw.
        title->set_frame_origin({16, 240});
        EXPECT_FALSE(take_update(area).has_value());

        // Built anew: the whole area.
        root->did_rebuild_content();
        update = take_update(area);
        ASSERT_TRUE(update);
        EXPECT_EQ(update->x, 0);
        EXPECT_EQ(update->y, 0);
        EXPECT_EQ(update->width, 420);
        EXPECT_EQ(update->height, 300);

        surface.reset();
        gtk_widget_destroy(window);
    }
    platform::uninstall_backend();
}
#endif

}  // namespace
}  // namespace quorvel::testing
