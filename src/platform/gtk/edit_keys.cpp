/*
 * Maps Control key presses to Edit-menu action names and carries those actions out on GTK entries,
 * adding undo and redo. The key table is one static list for the process, refilled on each
 * install. A tracked entry carries its History as object data, and the "changed" signal records
 * into it. Code here that sets the text itself raises the applying flag first, so its own change
 * is not recorded as a user's step. Nothing is locked, so it all belongs on the GTK thread.
 */
#include "platform/gtk/edit_keys.h"

#include <cctype>

namespace quorvel::platform::gtk {

namespace {

struct KeyEquivalent {
    guint keyval;  // lower case
    bool shift;
    std::string action;
};

std::vector<KeyEquivalent>& equivalents() {
    static std::vector<KeyEquivalent> all;
    return all;
}

// One entry's undo steps: the texts it went through, and where it stands among them.
struct History {
    // Once tracked, texts has at least one element and at is a valid index into it; on_changed
    // reads texts[at] unchecked.
    std::vector<std::string> texts;
    std::size_t at = 0;
    bool applying = false;
    // The last step was typing one character, so the next one joins it.
    bool typing = false;
    // The key press (its time) that made the last step: replacing a selection deletes and
    // then inserts, and both are one step.
    guint32 event_time = 0;
};

const char* const HISTORY_KEY = "quorvel-edit-history";

History* history_of(GtkWidget* entry) {
    return static_cast<History*>(g_object_get_data(G_OBJECT(entry), HISTORY_KEY));
}

void on_changed(GtkEditable* editable, gpointer) {
    History* h = history_of(GTK_WIDGET(editable));
    if (!h || h->applying) return;
    std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
    const std::string& current = h->texts[h->at];
    if (text == current) return;
    // A new edit drops the redo steps: with a, b, c and at = 0, changing to d leaves a, d. The
    // resize never grows the vector, so the reference current stays valid.
    h->texts.resize(h->at + 1);
    guint32 when = gtk_get_current_event_time();
    // at > 0 protects the starting text from being overwritten. Typing x over a selected "abc"
    // first pushes "", then x replaces it, leaving "abc", "x".
    bool same_event = when != GDK_CURRENT_TIME && when == h->event_time && h->at > 0;
    h->event_time = when;
    if (same_event) {
        h->texts[h->at] = text;
        h->typing = false;
        return;
    }
    // Counted in characters, so a two-byte é grows the text by one. Growth of one also means the
    // text is not empty, as back() requires.
    long grown = g_utf8_strlen(text.c_str(), -1) - g_utf8_strlen(current.c_str(), -1);
    bool typed = grown == 1 && !std::isspace(static_cast<unsigned char>(text.back()));
    // A run of typed characters undoes as one step, as a word does elsewhere.
    if (typed && h->typing && h->at > 0) {
        h->texts[h->at] = text;
        return;
    }
    h->texts.push_back(text);
    h->at = h->texts.size() - 1;
    h->typing = typed;
}

void apply_step(GtkWidget* entry, History& h, std::size_t to) {
    h.at = to;
    // With typing and event_time cleared, the next edit starts a new step and does not overwrite
    // the one just restored.
    h.typing = false;
    h.event_time = 0;
    h.applying = true;
    gtk_entry_set_text(GTK_ENTRY(entry), h.texts[to].c_str());
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    h.applying = false;
}

}  // namespace

void install_key_equivalents(const std::vector<Menu>& menus) {
    auto& all = equivalents();
    all.clear();
    for (const auto& menu : menus)
        for (const auto& item : menu.items) {
            // Only one-byte keys are taken, which leaves out items without a key.
            if (item.key.size() != 1) continue;
            char k = item.key[0];
            // An upper-case key means Shift: "z" is stored as z without Shift, "Z" as z with it.
            all.push_back({gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<guint32>(k))),
                           std::isupper(static_cast<unsigned char>(k)) != 0, item.action});
        }
}

std::optional<std::string> key_equivalent_action(const GdkEventKey& event) {
    // The mask drops Caps Lock and Num Lock, which would otherwise count as modifiers.
    GdkModifierType mods =
        static_cast<GdkModifierType>(event.state & gtk_accelerator_get_default_mod_mask());
    if (!(mods & GDK_CONTROL_MASK) || (mods & (GDK_MOD1_MASK | GDK_SUPER_MASK))) return {};
    bool shift = (mods & GDK_SHIFT_MASK) != 0;
    guint key = gdk_keyval_to_lower(event.keyval);
    for (const auto& e : equivalents())
        if (e.keyval == key && e.shift == shift) return e.action;
    return {};
}

bool perform_edit_action(GtkWidget* entry, const std::string& action) {
    GtkEditable* editable = GTK_EDITABLE(entry);
    if (action == "cut:") {
        gtk_editable_cut_clipboard(editable);
    } else if (action == "copy:") {
        gtk_editable_copy_clipboard(editable);
    } else if (action == "paste:") {
        gtk_editable_paste_clipboard(editable);
    } else if (action == "selectAll:") {
        gtk_editable_select_region(editable, 0, -1);
    } else if (action == "undo:" || action == "redo:") {
        History* h = history_of(entry);
        // Still true: the action is known, there is just nothing to walk.
        if (!h) return true;
        if (action == "undo:" && h->at > 0) apply_step(entry, *h, h->at - 1);
        if (action == "redo:" && h->at + 1 < h->texts.size()) apply_step(entry, *h, h->at + 1);
    } else {
        return false;
    }
    return true;
}

void track_edit_history(GtkWidget* entry) {
    auto* h = new History;
    h->texts.push_back(gtk_entry_get_text(GTK_ENTRY(entry)));
    // The entry owns its history and frees it when it is finalized.
    g_object_set_data_full(G_OBJECT(entry), HISTORY_KEY, h,
                           [](gpointer p) { delete static_cast<History*>(p); });
    // The handler gets no History pointer but looks it up on each change, so it stays correct when
    // hand_over_history moves or replaces the data.
    g_signal_connect(entry, "changed", G_CALLBACK(on_changed), nullptr);
}

void hand_over_history(GtkWidget* from, GtkWidget* to) {
    // Stealing skips the delete callback. Only the data moves: the new entry records changes only
    // if track_edit_history has connected its handler, and any history it already had is freed
    // here.
    auto* h = static_cast<History*>(g_object_steal_data(G_OBJECT(from), HISTORY_KEY));
    if (!h) return;
    g_object_set_data_full(G_OBJECT(to), HISTORY_KEY, h,
                           [](gpointer p) { delete static_cast<History*>(p); });
}

void replace_entry_text(GtkWidget* entry, const std::string& text) {
    History* h = history_of(entry);
    if (h) h->applying = true;
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    if (!h) return;
    h->applying = false;
    h->texts.assign(1, text);
    // at = 0 also rules out a same-event merge, so event_time may keep its old value.
    h->at = 0;
    h->typing = false;
}

}  // namespace quorvel::platform::gtk
