#include "platform/gtk/desktop_clipboard.h"

#include <gtk/gtk.h>

#include "platform/gtk/gtk_handles.h"

namespace quorvel::platform::gtk {

void DesktopClipboard::set_string(const std::string& text) {
    GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(board, text.c_str(), static_cast<gint>(text.size()));
    // Handed to a clipboard manager, where one runs, so the text outlives the program.
    gtk_clipboard_set_can_store(board, nullptr, 0);
    gtk_clipboard_store(board);
}

std::string DesktopClipboard::string() const {
    GCharPtr text(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)));
    return text ? std::string(text.get()) : std::string();
}

}  // namespace quorvel::platform::gtk
