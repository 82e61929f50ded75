// The views' accessible tree through ATK's own API, in this process, on a virtual display.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
using platform::AccessibleRole;
using platform::Rect;
using platform::View;

// Passed to on_state as the signal's user data, so it must stay alive while the row can still
// emit. The test clears the surface's root before this goes out of scope.
struct Heard {
    std::vector<std::string> states;  // "expanded=1"
};

// The parameters follow ATK's "state-change" signal: the object, the state's name, whether it was
// set, then the user data. G_CALLBACK casts the function's type away, so the compiler would not
// catch a mismatch here.
void on_state(AtkObject*, const gchar* name, gboolean set, Heard* heard) {
    heard->states.push_back(std::string(name) + "=" + (set ? "1" : "0"));
}

// Dispatches whatever the default main context has ready and returns once nothing is. FALSE means
// it doesn't block, so a timer that is not yet due is not waited for.
void settle() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// ATK gives null for an object without a name, and a std::string can't be built from null.
std::string name_of(AtkObject* obj) {
    const char* n = atk_object_get_name(obj);
    return n ? n : "";
}

// The state set comes with a reference owned by the caller, hence the unref once the answer is
// taken.
bool has_state(AtkObject* obj, AtkStateType state) {
    AtkStateSet* set = atk_object_ref_state_set(obj);
    bool has = atk_state_set_contains_state(set, state);
    g_object_unref(set);
    return has;
}

// A card with a Join button, a meeting row that opens, and a check box.
struct Content {
    // The root stays the same object through every build and only its subviews are replaced, so
    // the surface needs set_root just once.
    std::shared_ptr<View> root = std::make_shared<ui::FlippedView>(Rect{0, 0, 420, 300});
    std::shared_ptr<ui::Button> join;
    std::shared_ptr<ui::HoverView> row;
    std::shared_ptr<ui::Checkbox> check;
    // The click handlers write to these two through a captured `this`, so a Content must not be
    // copied or moved after build.
    int joined = 0;
    bool expanded = false;

    // Throws away the old subviews and makes new ones, as a real refresh would. Roles, identifiers
    // and structure are equal from one build to the next; only the row's name and its expanded
    // state can differ.
    void build(const std::string& row_name) {
        for (auto& sub : root->subviews()) sub->remove_from_superview();
        auto card = std::make_shared<ui::Card>(Rect{10, 10, 400, 100});
        card->set_accessibility_role(AccessibleRole::Panel);
        card->set_accessibility_label("Up next: Customer call, in 34 minutes");
        card->set_identifier("card:c");
        join = std::make_shared<ui::Button>(Rect{16, 50, 368, 34});
        join->setup("Join", {.on_click = [this] { ++joined; }});
        join->set_accessibility_name("Join Customer call");
        card->add_subview(join);
        root->add_subview(card);

        auto list = std::make_shared<ui::FlippedView>(Rect{10, 120, 400, 100});
        list->set_accessibility_role(AccessibleRole::List);
        list->set_accessibility_label("Today");
        auto container = std::make_shared<ui::FlippedView>(Rect{0, 0, 400, 40});
        // The container has an identifier but no role. The test expects the row directly under the
        // list, so this level must not show up in the accessible tree.
        container->set_identifier("event:c");
        row = std::make_shared<ui::HoverView>(Rect{0, 0, 400, 40});
        // A click only flips the flag. The row takes the new value through set_expanded at the
        // next build, so the test has to rebuild before it can see the row open.
        row->configure({.on_click = [this] { expanded = !expanded; }});
        row->set_expanded(expanded);
        row->set_accessibility_name(row_name);
        container->add_subview(row);
        list->add_subview(container);
        root->add_subview(list);

        check = std::make_shared<ui::Checkbox>(Rect{10, 240, 17, 17});
        check->setup(true, theme::ACCENT, [](bool) {});
        root->add_subview(check);
        root->did_rebuild_content();
    }
};

// Two scenes share one display and one backend: first drawn controls with a rebuild, then text
// fields. Each has its own block, so its surface is gone before the next step.
TEST(AccessibleTree, ControlsReadThroughAtkAndKeepTheirObjectsAcrossRebuilds) {
    fs::path log = fs::temp_directory_path() / "quorvel-atk-xvfb.log";
    // GTK picks its display while initialising, so the server must be up and the environment set
    // before gtk_init_check. Without WAYLAND_DISPLAY it can't choose the user's Wayland session,
    // and NO_AT_BRIDGE keeps the accessibility bridge out.
    VirtualDisplay display(640, 480, log);
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    platform::headless::install();
    {
        // Declared before the surface, so it is destroyed after it and the views outlive what
        // shows them.
        Content content;
        content.build("11:04 to 11:30, Customer call, Work, next, in 34 minutes");
        platform::gtk::ViewSurface surface;
        surface.set_root(content.root);
        surface.router().key_focus().focus(content.join.get());
        // This accessible is borrowed from the widget and is not released below, unlike the
        // children fetched with atk_object_ref_accessible_child.
        AtkObject* area = gtk_widget_get_accessible(surface.area());

        ASSERT_EQ(atk_object_get_n_accessible_children(area), 3);
        // The children come in the order in which build added them. The references are kept to the
        // end of the block, so a later pointer comparison can't match a new object placed at a
        // freed address.
        AtkObject* card = atk_object_ref_accessible_child(area, 0);
        AtkObject* list = atk_object_ref_accessible_child(area, 1);
        AtkObject* check = atk_object_ref_accessible_child(area, 2);
        EXPECT_EQ(atk_object_get_role(card), ATK_ROLE_PANEL);
        EXPECT_EQ(name_of(card), "Up next: Customer call, in 34 minutes");
        EXPECT_EQ(atk_object_get_role(list), ATK_ROLE_LIST);
        EXPECT_EQ(name_of(list), "Today");
        EXPECT_EQ(atk_object_get_role(check), ATK_ROLE_CHECK_BOX);
        EXPECT_TRUE(has_state(check, ATK_STATE_CHECKED));
        ASSERT_EQ(atk_object_get_n_accessible_children(card), 1);
        AtkObject* join = atk_object_ref_accessible_child(card, 0);
        EXPECT_EQ(atk_object_get_role(join), ATK_ROLE_PUSH_BUTTON);
        EXPECT_EQ(name_of(join), "Join Customer call");
        EXPECT_TRUE(has_state(join, ATK_STATE_FOCUSED));
        EXPECT_TRUE(has_state(join, ATK_STATE_SENSITIVE));
        EXPECT_EQ(atk_object_get_index_in_parent(join), 0);
        // The parent is returned without a new reference, so nothing has to be released for this
        // check.
        EXPECT_EQ(atk_object_get_parent(join), card);
        ASSERT_EQ(atk_object_get_n_accessible_children(list), 1);
        AtkObject* row = atk_object_ref_accessible_child(list, 0);
        EXPECT_EQ(atk_object_get_role(row), ATK_ROLE_LIST_ITEM);
        EXPECT_TRUE(has_state(row, ATK_STATE_EXPANDABLE));
        EXPECT_FALSE(has_state(row, ATK_STATE_EXPANDED));
        EXPECT_FALSE(has_state(row, ATK_STATE_FOCUSED));

        // The click action runs the control's own click, from the main loop.
        ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(join)), 1);
        EXPECT_STREQ(atk_action_get_name(ATK_ACTION(join), 0), "click");
        EXPECT_TRUE(atk_action_do_action(ATK_ACTION(join), 0));
        settle();
        EXPECT_EQ(content.joined, 1);

        // A rebuild with a later countdown and the row opened: the same objects, the
        // opening told, the new name held back (the row has no focus and was named just now).
        Heard heard;
        // Connected only now, so the states heard come from the click, the rebuild and the focus
        // change that follow.
        g_signal_connect(row, "state-change", G_CALLBACK(on_state), &heard);
        EXPECT_TRUE(atk_action_do_action(ATK_ACTION(row), 0));
        settle();
        ASSERT_TRUE(content.expanded);
        content.build("11:04 to 11:30, Customer call, Work, next, in 33 minutes");
        surface.view_tree_rebuilt();
        settle();
        // Fetching the child again adds a reference even when the object is the same one.
        AtkObject* row_again = atk_object_ref_accessible_child(list, 0);
        EXPECT_EQ(row_again, row);
        EXPECT_TRUE(has_state(row, ATK_STATE_EXPANDED));
        // Looks for the one entry instead of comparing the whole list, as other states may be
        // reported too.
        EXPECT_NE(std::find(heard.states.begin(), heard.states.end(), "expanded=1"),
                  heard.states.end());
        EXPECT_EQ(name_of(row), "11:04 to 11:30, Customer call, Work, next, in 34 minutes");
        AtkObject* join_again = atk_object_ref_accessible_child(card, 0);
        EXPECT_EQ(join_again, join);

        // The focus moves to the row: told, and a focused control's name is always current.
        surface.router().key_focus().focus(content.row.get());
        settle();
        EXPECT_NE(std::find(heard.states.begin(), heard.states.end(), "focused=1"),
                  heard.states.end());
        // `row` was fetched for the first build's view, while content.row is now the second
        // build's. The old object must therefore follow the new view.
        EXPECT_TRUE(has_state(row, ATK_STATE_FOCUSED));
        EXPECT_FALSE(has_state(join, ATK_STATE_FOCUSED));
        EXPECT_EQ(name_of(row), "11:04 to 11:30, Customer call, Work, next, in 33 minutes");

        // row and row_again are one object holding two references, as are join and join_again, so
        // each pair is released twice.
        for (AtkObject* o : {card, list, check, join, row, row_again, join_again})
            g_object_unref(o);
        surface.set_root(nullptr);
    }
    {
        // The fields are real entries beside the drawing: named by their label, else by
        // their placeholder, and not drawn controls of the tree as well.
        auto root = std::make_shared<ui::FlippedView>(Rect{0, 0, 420, 120});
        auto address = std::make_shared<ui::FieldBox>(Rect{10, 10, 400, 36});
        address->setup("https://calendar.google.com/...ics");
        address->field->set_accessibility_label("iCal address (.ics)");
        root->add_subview(address);
        auto user = std::make_shared<ui::FieldBox>(Rect{10, 60, 400, 36});
        user->setup("User name");
        root->add_subview(user);
        platform::gtk::ViewSurface surface;
        surface.set_root(root);
        // Entries are looked up by the inner text field, not by the FieldBox around it.
        GtkWidget* address_entry = surface.entry_for(address->field.get());
        GtkWidget* user_entry = surface.entry_for(user->field.get());
        ASSERT_TRUE(address_entry && user_entry);
        AtkObject* a = gtk_widget_get_accessible(address_entry);
        EXPECT_EQ(atk_object_get_role(a), ATK_ROLE_TEXT);
        EXPECT_EQ(name_of(a), "iCal address (.ics)");
        EXPECT_EQ(name_of(gtk_widget_get_accessible(user_entry)), "User name");
        // Both boxes are in the view tree, yet the drawing area reports no children, so a screen
        // reader doesn't meet a field twice.
        EXPECT_EQ(atk_object_get_n_accessible_children(gtk_widget_get_accessible(surface.area())),
                  0);
        surface.set_root(nullptr);
    }
    // Comes after both blocks, when no surface is left that could still use the backend.
    platform::uninstall_backend();
}
#endif

}  // namespace
}  // namespace quorvel::testing
