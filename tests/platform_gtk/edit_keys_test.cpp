/*
 * Checks which menu action, if any, a GTK key press stands for. The installed menu table is state
 * that lives on between tests, so each test installs its own before it asks about made-up key
 * events. A match gives the action's text, and any other press gives an empty result.
 */
#include "platform/gtk/edit_keys.h"

#include <gtest/gtest.h>

namespace quorvel::platform::gtk {
namespace {

const std::vector<Menu> EDIT = {{"Edit",
                                 {{"Undo", "undo:", "z"},
                                  {"Redo", "redo:", "Z"},
                                  {"Cut", "cut:", "x"},
                                  {"Copy", "copy:", "c"},
                                  {"Paste", "paste:", "v"},
                                  {"Select All", "selectAll:", "a"}}}};

// Value-initialising the event zeroes the fields that aren't set here, so a result depends on the
// type, keyval and state alone.
GdkEventKey key(guint keyval, guint state) {
    GdkEventKey e{};
    e.type = GDK_KEY_PRESS;
    e.keyval = keyval;
    e.state = state;
    return e;
}

TEST(EditKeys, ControlStandsForTheCommandKeyAndUpperCaseAddsShift) {
    install_key_equivalents(EDIT);
    EXPECT_EQ(key_equivalent_action(key(GDK_KEY_z, GDK_CONTROL_MASK)), "undo:");
    // The table holds "Z" for redo and "z" for undo, so Shift is what separates the two.
    EXPECT_EQ(key_equivalent_action(key(GDK_KEY_Z, GDK_CONTROL_MASK | GDK_SHIFT_MASK)), "redo:");
    EXPECT_EQ(key_equivalent_action(key(GDK_KEY_x, GDK_CONTROL_MASK)), "cut:");
    EXPECT_EQ(key_equivalent_action(key(GDK_KEY_c, GDK_CONTROL_MASK)), "copy:");
    EXPECT_EQ(key_equivalent_action(key(GDK_KEY_v, GDK_CONTROL_MASK)), "paste:");
    EXPECT_EQ(key_equivalent_action(key(GDK_KEY_a, GDK_CONTROL_MASK)), "selectAll:");
    // Caps Lock changes nothing.
    EXPECT_EQ(key_equivalent_action(key(GDK_KEY_Z, GDK_CONTROL_MASK | GDK_LOCK_MASK)), "undo:");
}

TEST(EditKeys, OtherChordsAreNoEquivalents) {
    install_key_equivalents(EDIT);
    EXPECT_FALSE(key_equivalent_action(key(GDK_KEY_z, 0)));
    EXPECT_FALSE(key_equivalent_action(key(GDK_KEY_x, GDK_SHIFT_MASK)));
    EXPECT_FALSE(key_equivalent_action(key(GDK_KEY_z, GDK_CONTROL_MASK | GDK_MOD1_MASK)));
    EXPECT_FALSE(key_equivalent_action(key(GDK_KEY_q, GDK_CONTROL_MASK)));
    // The entry is a lower-case "c", so the added Shift rules it out although Control+C alone is
    // copy.
    EXPECT_FALSE(key_equivalent_action(key(GDK_KEY_c, GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
}

TEST(EditKeys, WithoutAMenuNoKeyIsTaken) {
    // The empty table replaces whatever an earlier test installed, so even undo's chord finds
    // nothing.
    install_key_equivalents({});
    EXPECT_FALSE(key_equivalent_action(key(GDK_KEY_z, GDK_CONTROL_MASK)));
}

}  // namespace
}  // namespace quorvel::platform::gtk
