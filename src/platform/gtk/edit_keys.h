#pragma once
// The hidden Edit menu's key equivalents, as the application installed them. Internal to
// platform/gtk.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/menu.h"

namespace quorvel::platform::gtk {

// Remembers every item with a key of the installed menus; Control stands for the command key.
void install_key_equivalents(const std::vector<Menu>& menus);
// The action ("undo:", "paste:" …) a key press asks for, or none.
std::optional<std::string> key_equivalent_action(const GdkEventKey& event);

// Performs an Edit-menu action on an entry. Undo and redo walk the entry's own history
// (GTK 3 entries keep none); the rest are the entry's clipboard and selection commands.
// Returns false for an action the entry does not know.
bool perform_edit_action(GtkWidget* entry, const std::string& action);

// Starts the undo history of an entry at its current text; every later change is one step.
void track_edit_history(GtkWidget* entry);
// The new entry that takes over from an old one (the views were rebuilt under the typing)
// takes its undo history too.
void hand_over_history(GtkWidget* from, GtkWidget* to);
// Sets the text for the program, not the user: the history starts again from it.
void replace_entry_text(GtkWidget* entry, const std::string& text);

}  // namespace quorvel::platform::gtk
