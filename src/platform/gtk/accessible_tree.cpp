/*
 * Presents the views drawn in one GTK widget to screen readers as ATK objects. Nothing is built
 * until a reader first asks for the children; from then on update() schedules one idle flush(),
 * which collects the wanted controls under stable keys. apply() reuses the object already held
 * under a key, so a reader keeps its object while the views behind it are rebuilt, and refresh()
 * tells what changed. The ATK callbacks go back from object to view through a Node, which is
 * marked defunct when its control or the tree goes.
 */
#include "platform/gtk/accessible_tree.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <optional>
#include <set>

#include "platform/text_field.h"

namespace quorvel::platform::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// The area widget carries its AccessibleTree pointer under this key; it is cleared when the tree
// dies.
constexpr const char* TREE_KEY = "quorvel-accessible-tree";

// What one ATK object stands for; it may outlive its view and its tree (a reader holds it).
struct Node {
    // Weak, so that an object held by a reader does not keep a replaced view alive.
    std::weak_ptr<View> view;
    AccessibleTree* tree = nullptr;
    // Borrowed pointers: the list must be cleared when the map gives up its references.
    std::vector<AtkObject*> children;  // owned by the tree's map
    // When the name last changed; refresh measures NAME_QUIET from here.
    std::optional<Clock::time_point> named_at;
    // This and the two fields after it hold the state as of the last refresh, so that only
    // differences are signalled.
    std::optional<bool> checked;
    std::optional<bool> expanded;
    bool enabled = true;
    // Set when the control leaves the tree, even if its view is still alive elsewhere.
    bool defunct = false;
};

AtkRole atk_role(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::PushButton:
            return ATK_ROLE_PUSH_BUTTON;
        case AccessibleRole::Link:
            return ATK_ROLE_LINK;
        case AccessibleRole::Switch:
            return ATK_ROLE_TOGGLE_BUTTON;
        case AccessibleRole::CheckBox:
            return ATK_ROLE_CHECK_BOX;
        case AccessibleRole::RadioButton:
            return ATK_ROLE_RADIO_BUTTON;
        case AccessibleRole::ListItem:
            return ATK_ROLE_LIST_ITEM;
        case AccessibleRole::Text:
            return ATK_ROLE_TEXT;
        case AccessibleRole::List:
            return ATK_ROLE_LIST;
        case AccessibleRole::Panel:
            return ATK_ROLE_PANEL;
        case AccessibleRole::Label:
            return ATK_ROLE_LABEL;
        case AccessibleRole::Unspecified:
            break;
    }
    return ATK_ROLE_UNKNOWN;
}

// Roles whose views hold further controls; the others are read as one.
bool holds_controls(AccessibleRole role) {
    // collect descends into these roles alone, and clickable refuses them.
    return role == AccessibleRole::List || role == AccessibleRole::Panel;
}

bool any_focus(const View& v) {
    // Searches the view itself and then everything below it, since the focus may sit in a part
    // that has no object of its own.
    if (v.has_key_focus()) return true;
    for (const auto& c : v.subviews())
        if (any_focus(*c)) return true;
    return false;
}

}  // namespace
}  // namespace quorvel::platform::gtk

using quorvel::platform::View;
using quorvel::platform::gtk::AccessibleTree;
using quorvel::platform::gtk::holds_controls;
using quorvel::platform::gtk::Node;
using quorvel::platform::gtk::TREE_KEY;

// --- One object per control -------------------------------------------------------------

extern "C" {

// The ATK object must be the first member for the casts to hold. Node is a separate allocation
// because GObject zeroes instance memory and runs no C++ constructors.
struct QvViewAccessible {
    AtkObject parent;
    Node* node;
};
struct QvViewAccessibleClass {
    AtkObjectClass parent_class;
};

static void qv_view_accessible_component_init(AtkComponentIface* iface);
static void qv_view_accessible_action_init(AtkActionIface* iface);

// Also generates the get_type function and the parent_class pointer used further down.
G_DEFINE_TYPE_WITH_CODE(QvViewAccessible, qv_view_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, qv_view_accessible_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, qv_view_accessible_action_init))

struct QvAreaAccessible {
    GtkWidgetAccessible parent;
};
struct QvAreaAccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};
G_DEFINE_TYPE(QvAreaAccessible, qv_area_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)

struct QvViewArea {
    GtkDrawingArea parent;
};
struct QvViewAreaClass {
    GtkDrawingAreaClass parent_class;
};
// Subclassed just to give the drawing area its own accessible type; drawing and input stay those
// of GtkDrawingArea.
G_DEFINE_TYPE(QvViewArea, qv_view_area, GTK_TYPE_DRAWING_AREA)

}  // extern "C"

namespace {

Node* node_of(AtkObject* obj) {
    // The cast is unchecked: pass only a QvViewAccessible, never the area's accessible.
    return reinterpret_cast<QvViewAccessible*>(obj)->node;
}

std::shared_ptr<View> view_of(AtkObject* obj) {
    Node* n = node_of(obj);
    // Null means either a retired object or a view that has died; callers treat both alike.
    return n->defunct ? nullptr : n->view.lock();
}

AccessibleTree* tree_of_area(AtkObject* area) {
    GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(area));
    // The widget is null once GTK has destroyed it, and the data is null once the tree has gone.
    return w ? static_cast<AccessibleTree*>(g_object_get_data(G_OBJECT(w), TREE_KEY)) : nullptr;
}

}  // namespace

static void qv_view_accessible_init(QvViewAccessible* self) {
    self->node = new Node();
}

static void qv_view_accessible_finalize(GObject* obj) {
    // Reached when the last reference goes, which may be a reader's, long after the tree was
    // destroyed.
    delete reinterpret_cast<QvViewAccessible*>(obj)->node;
    G_OBJECT_CLASS(qv_view_accessible_parent_class)->finalize(obj);
}

static gint qv_view_accessible_n_children(AtkObject* obj) {
    return static_cast<gint>(node_of(obj)->children.size());
}

static AtkObject* qv_view_accessible_ref_child(AtkObject* obj, gint i) {
    auto& children = node_of(obj)->children;
    if (i < 0 || static_cast<std::size_t>(i) >= children.size()) return nullptr;
    // ATK callers own the reference they get, so the borrowed pointer needs one added.
    return ATK_OBJECT(g_object_ref(children[static_cast<std::size_t>(i)]));
}

static gint qv_view_accessible_index_in_parent(AtkObject* obj) {
    AtkObject* parent = obj->accessible_parent;
    if (!parent) return -1;
    // Asked through ATK's public functions because the parent may be the area or another view's
    // object, which store their children differently.
    int n = atk_object_get_n_accessible_children(parent);
    for (int i = 0; i < n; ++i) {
        AtkObject* c = atk_object_ref_accessible_child(parent, i);
        // Released before the comparison, which needs just the address.
        if (c) g_object_unref(c);
        if (c == obj) return i;
    }
    return -1;
}

static AtkStateSet* qv_view_accessible_ref_state_set(AtkObject* obj) {
    AtkStateSet* set = atk_state_set_new();
    Node* n = node_of(obj);
    auto view = view_of(obj);
    if (!view || !n->tree) {
        // A retired object reports this state alone, as there is no view left to describe.
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    if (view->accessibility_enabled()) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    // Hidden views get no object, so each live one counts as visible. A row scrolled out of sight
    // has an empty visible rectangle and stays visible without being showing.
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    quorvel::platform::Rect r = view->visible_rect_in_root();
    if (r.width > 0 && r.height > 0) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (view->accepts_key_focus()) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (view->has_key_focus() && n->tree->in_focus(*view))
        atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    // An empty answer means the control cannot be checked; a switch that is off is checkable but
    // not checked.
    if (auto checked = view->accessibility_checked()) {
        atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
        if (*checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
    }
    if (auto expanded = view->accessibility_expanded()) {
        atk_state_set_add_state(set, ATK_STATE_EXPANDABLE);
        if (*expanded) atk_state_set_add_state(set, ATK_STATE_EXPANDED);
    }
    return set;
}

static void qv_view_accessible_class_init(QvViewAccessibleClass* klass) {
    // Name, role and parent need no override: the tree sets them on the AtkObject itself.
    G_OBJECT_CLASS(klass)->finalize = qv_view_accessible_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = qv_view_accessible_n_children;
    atk->ref_child = qv_view_accessible_ref_child;
    atk->get_index_in_parent = qv_view_accessible_index_in_parent;
    atk->ref_state_set = qv_view_accessible_ref_state_set;
}

static void qv_view_accessible_get_extents(AtkComponent* component, gint* x, gint* y, gint* width,
                                           gint* height, AtkCoordType coords) {
    *x = *y = *width = *height = -1;
    AtkObject* obj = ATK_OBJECT(component);
    Node* n = node_of(obj);
    auto view = view_of(obj);
    // Leaves the -1 values set above, which tell the reader that the extents are unknown.
    if (!view || !n->tree) return;
    gint ax = 0, ay = 0, aw = 0, ah = 0;
    if (AtkObject* area = n->tree->area_accessible(); area && ATK_IS_COMPONENT(area))
        atk_component_get_extents(ATK_COMPONENT(area), &ax, &ay, &aw, &ah, coords);
    // Relative to the area's origin, which was fetched in the requested coordinate system, so the
    // sum is right for screen and window alike. An area at 100,50 and a view at 12.7,8 give
    // 112,58, as the casts drop fractions.
    quorvel::platform::Rect r = view->frame_in_root();
    *x = ax + static_cast<gint>(r.x);
    *y = ay + static_cast<gint>(r.y);
    *width = static_cast<gint>(r.width);
    *height = static_cast<gint>(r.height);
}

static void qv_view_accessible_component_init(AtkComponentIface* iface) {
    iface->get_extents = qv_view_accessible_get_extents;
}

namespace {

gboolean run_click(gpointer data) {
    auto* weak = static_cast<std::weak_ptr<View>*>(data);
    // The action may replace the views or close the window: nothing of them is touched after.
    if (auto view = weak->lock()) view->perform_key_activation();
    return G_SOURCE_REMOVE;
}

void free_weak(gpointer data) {
    // Runs when the idle source is removed, whether or not the view was still there to click.
    delete static_cast<std::weak_ptr<View>*>(data);
}

bool clickable(const View& v) {
    using quorvel::platform::AccessibleRole;
    AccessibleRole role = v.accessibility_role();
    // Text fields take the focus but have no click, and lists and panels leave clicking to the
    // controls inside them.
    return v.accepts_key_focus() && role != AccessibleRole::Text && !holds_controls(role);
}

}  // namespace

static gboolean qv_view_accessible_do_action(AtkAction* action, gint i) {
    auto view = view_of(ATK_OBJECT(action));
    // There is one action, index 0. TRUE tells the reader that the click was queued, not that it
    // has run.
    if (i != 0 || !view || !clickable(*view)) return FALSE;
    // Out of the reader's call: the click runs as a key press would, from the main loop.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_click, new std::weak_ptr<View>(view), free_weak);
    return TRUE;
}

static gint qv_view_accessible_n_actions(AtkAction* action) {
    auto view = view_of(ATK_OBJECT(action));
    return view && clickable(*view) ? 1 : 0;
}

static const gchar* qv_view_accessible_action_name(AtkAction*, gint i) {
    return i == 0 ? "click" : nullptr;
}

static void qv_view_accessible_action_init(AtkActionIface* iface) {
    iface->do_action = qv_view_accessible_do_action;
    iface->get_n_actions = qv_view_accessible_n_actions;
    iface->get_name = qv_view_accessible_action_name;
}

// --- The drawing area and its accessible -------------------------------------------------

static void qv_area_accessible_init(QvAreaAccessible*) {}

static gint qv_area_accessible_n_children(AtkObject* obj) {
    AccessibleTree* tree = tree_of_area(obj);
    // Counting is what brings the tree to life on a reader's first question.
    return tree ? tree->child_count() : 0;
}

static AtkObject* qv_area_accessible_ref_child(AtkObject* obj, gint i) {
    AccessibleTree* tree = tree_of_area(obj);
    AtkObject* child = tree ? tree->child(i) : nullptr;
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

static void qv_area_accessible_initialize(AtkObject* obj, gpointer data) {
    // The parent class goes first, so that a role it sets does not override the panel role.
    ATK_OBJECT_CLASS(qv_area_accessible_parent_class)->initialize(obj, data);
    obj->role = ATK_ROLE_PANEL;
}

static void qv_area_accessible_class_init(QvAreaAccessibleClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->initialize = qv_area_accessible_initialize;
    atk->get_n_children = qv_area_accessible_n_children;
    atk->ref_child = qv_area_accessible_ref_child;
}

static void qv_view_area_init(QvViewArea*) {}

static void qv_view_area_class_init(QvViewAreaClass* klass) {
    // GTK creates this type when the area's accessible is first asked for, which is how readers
    // reach the tree.
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), qv_area_accessible_get_type());
}

// --- The tree --------------------------------------------------------------------------

namespace quorvel::platform::gtk {

GtkWidget* AccessibleTree::new_area() {
    // The new widget has a floating reference, which the container it is added to takes over.
    return GTK_WIDGET(g_object_new(qv_view_area_get_type(), nullptr));
}

AccessibleTree::AccessibleTree(GtkWidget* area) : m_area(area) {
    // No reference is taken here: the area must outlive the tree, whose destructor writes to it
    // again.
    g_object_set_data(G_OBJECT(m_area), TREE_KEY, this);
}

AccessibleTree::~AccessibleTree() {
    // The idle source holds a bare pointer to this tree and would otherwise fire after its death.
    if (m_pending) g_source_remove(m_pending);
    // Cleared before the objects go, so a question to the area finds no tree instead of a
    // half-emptied one.
    g_object_set_data(G_OBJECT(m_area), TREE_KEY, nullptr);
    drop_all();
}

void AccessibleTree::drop_all() {
    for (auto& [key, obj] : m_nodes) {
        Node* n = node_of(obj);
        // A reader may still hold the object after the unref below; without a tree and marked
        // defunct, it answers as retired.
        n->tree = nullptr;
        n->defunct = true;
        n->children.clear();
        g_object_unref(obj);
    }
    m_nodes.clear();
    m_children.clear();
    m_focused = nullptr;
}

AtkObject* AccessibleTree::area_accessible() const {
    return gtk_widget_get_accessible(m_area);
}

bool AccessibleTree::in_focus(const View& v) const {
    return any_focus(v);
}

void AccessibleTree::set_root(std::shared_ptr<View> root) {
    m_root = std::move(root);
    update();
}

int AccessibleTree::child_count() {
    if (!m_live) {
        // Set before the flush, so a listener that counts the children during its signals does not
        // start another one.
        m_live = true;
        flush();
    } else if (m_pending) {
        // Brings the waiting update forward, so the answer matches the current views.
        flush();
    }
    return static_cast<int>(m_children.size());
}

AtkObject* AccessibleTree::child(int index) {
    // Called for its side effect: it builds or updates the children before they are indexed.
    child_count();
    if (index < 0 || static_cast<std::size_t>(index) >= m_children.size()) return nullptr;
    return m_children[static_cast<std::size_t>(index)];
}

void AccessibleTree::collect(View& v, const std::string& anchor, std::map<std::string, int>& counts,
                             std::vector<Wanted>& out) const {
    for (const auto& c : v.subviews()) {
        if (c->is_hidden()) continue;
        // A field being edited is a real entry beside the drawing, with its own accessible.
        if (auto* f = dynamic_cast<TextField*>(c.get()); f && f->is_editable()) continue;
        // The nearest identifier above a nameless control anchors its key, so changes under
        // another identifier do not shift its number.
        std::string inner = c->identifier().empty() ? anchor : c->identifier();
        AccessibleRole role = c->accessibility_role();
        if (role == AccessibleRole::Unspecified) {
            // A view without a role is looked through: its controls take its place at this level.
            collect(*c, inner, counts, out);
            continue;
        }
        std::string key;
        if (c->is_deferred()) {
            // It stands for the first control of its content, under the same key: its object
            // is the one the made control takes over.
            std::string kind = inner + "/" + std::to_string(static_cast<int>(role));
            key = kind + "#" + std::to_string(counts[kind]++);
        } else if (!c->identifier().empty()) {
            key = c->identifier();
        } else {
            std::string kind = anchor + "/" + std::to_string(static_cast<int>(role));
            // Numbered per anchor and role: with role value 5 under "days", the keys are
            // "days/5#0", then "days/5#1". Adding a label there leaves the buttons' keys alone.
            key = kind + "#" + std::to_string(counts[kind]++);
        }
        Wanted w{key, c, {}};
        // Other roles are read as one control, so whatever they contain gets no object.
        if (holds_controls(role)) collect(*c, inner, counts, w.children);
        out.push_back(std::move(w));
    }
}

// A rebuild first empties the root, then fills it: the objects are matched once it is done,
// or they would all go and come back at every rebuild.
void AccessibleTree::update() {
    // Without a reader there is nothing to keep up to date, and while a flush waits, further
    // updates are covered by it.
    if (!m_live || m_pending) return;
    m_pending = g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer self) {
            // Zeroed first, because flush would otherwise remove the very source that is being
            // dispatched.
            static_cast<AccessibleTree*>(self)->m_pending = 0;
            static_cast<AccessibleTree*>(self)->flush();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void AccessibleTree::flush() {
    // When a reader's question brings the flush forward, the idle one is cancelled.
    if (m_pending) {
        g_source_remove(m_pending);
        m_pending = 0;
    }
    std::vector<Wanted> want;
    std::map<std::string, int> counts;
    // One counts map serves the whole walk, so numbering runs on across levels. Without a root
    // nothing is wanted, and all objects are retired below.
    if (m_root) collect(*m_root, "", counts, want);
    std::map<std::string, AtkObject*> old_nodes;
    // apply takes out of old_nodes what it reuses; whatever remains there has vanished.
    old_nodes.swap(m_nodes);
    std::map<std::string, AtkObject*> new_nodes;
    apply(area_accessible(), m_children, want, old_nodes, new_nodes);
    for (auto& [key, obj] : old_nodes) {
        Node* n = node_of(obj);
        n->defunct = true;
        n->children.clear();
        // Otherwise the focus comparison below would signal an object that may already be freed.
        if (obj == m_focused) m_focused = nullptr;
        // Told while the map's reference still holds the object.
        atk_object_notify_state_change(obj, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(obj);
    }
    m_nodes.swap(new_nodes);

    // The focus is told when it moves to another control, not when a rebuild replaces the
    // view of the same one.
    AtkObject* focused = nullptr;
    for (auto& [key, obj] : m_nodes) {
        auto view = view_of(obj);
        if (view && view->has_key_focus()) {
            focused = obj;
            break;
        }
    }
    if (focused != m_focused) {
        // The old control loses the state before the new one gains it; either may be absent.
        if (m_focused) atk_object_notify_state_change(m_focused, ATK_STATE_FOCUSED, FALSE);
        m_focused = focused;
        if (m_focused) atk_object_notify_state_change(m_focused, ATK_STATE_FOCUSED, TRUE);
    }
}

void AccessibleTree::focus_changed(View*) {
    // The argument is not needed: flush finds the focused control itself.
    update();
}

void AccessibleTree::apply(AtkObject* parent, std::vector<AtkObject*>& have,
                           std::vector<Wanted>& want, std::map<std::string, AtkObject*>& old_nodes,
                           std::map<std::string, AtkObject*>& new_nodes) {
    std::vector<AtkObject*> next;
    std::set<AtkObject*> fresh;
    for (Wanted& w : want) {
        // Two controls that would have one key (two views of one identifier): the later is
        // told apart by its order.
        std::string key = w.key;
        // Checked against all keys used so far in this pass, at any level: three views named
        // "save" become "save", "save~1" and "save~2".
        for (int i = 1; new_nodes.count(key); ++i) key = w.key + "~" + std::to_string(i);
        AtkObject* obj = nullptr;
        if (auto found = old_nodes.find(key); found != old_nodes.end()) {
            obj = found->second;
            // Taking it out saves it from being retired at the end of flush.
            old_nodes.erase(found);
        } else {
            obj = ATK_OBJECT(g_object_new(qv_view_accessible_get_type(), nullptr));
            node_of(obj)->tree = this;
            fresh.insert(obj);
        }
        // The map owns the object's one reference from here; the child lists just borrow it.
        new_nodes[key] = obj;
        // Keys are matched across the whole tree, so a reused object may have moved to another
        // parent.
        if (obj->accessible_parent != parent) atk_object_set_parent(obj, parent);
        refresh(obj, *w.view, fresh.count(obj) > 0);
        // Name, state and children are in place before the signal below announces the object to
        // the reader.
        apply(obj, node_of(obj)->children, w.children, old_nodes, new_nodes);
        next.push_back(obj);
    }
    // Runs backwards so that each index is still right once the later ones are gone: from A, B, C
    // to B alone, it tells 2 and then 0.
    for (std::size_t i = have.size(); i-- > 0;)
        if (std::find(next.begin(), next.end(), have[i]) == next.end())
            g_signal_emit_by_name(parent, "children-changed::remove", static_cast<guint>(i),
                                  have[i]);
    std::vector<AtkObject*> before = have;
    // Replaced before the add signals, so a listener that asks for the announced index finds the
    // new child there.
    have = next;
    // Indexes are those of the final list: going from B to A, B, D tells 0 and then 2. Children
    // that only change places are not signalled.
    for (std::size_t i = 0; i < next.size(); ++i)
        if (std::find(before.begin(), before.end(), next[i]) == before.end())
            g_signal_emit_by_name(parent, "children-changed::add", static_cast<guint>(i), next[i]);
}

void AccessibleTree::refresh(AtkObject* obj, View& v, bool fresh) {
    Node* n = node_of(obj);
    // After a rebuild the same object stands for a new view, so the link is renewed each time.
    n->view = v.weak_from_this();
    AtkRole role = atk_role(v.accessibility_role());
    if (fresh || obj->role != role) atk_object_set_role(obj, role);

    // The per-second rebuild changes countdowns: a control without the focus tells a new
    // name at most once in NAME_QUIET; the name it tells is the latest. Until it may, its
    // name is not even made (a long day has hundreds of rows).
    Clock::time_point now = Clock::now();
    // The focused control is exempt, so its countdown is told at each refresh. A name held back
    // here is picked up by a later refresh, once the time is up.
    if (fresh || !n->named_at || now - *n->named_at >= NAME_QUIET || in_focus(v)) {
        std::string name = v.accessibility_name();
        const char* had = obj->name;
        if (fresh || !had || name != had) {
            atk_object_set_name(obj, name.c_str());
            // Restarted only when the name really changed, so a long unchanged name can be
            // replaced at once.
            n->named_at = now;
        }
    }

    auto checked = v.accessibility_checked();
    // New objects are not signalled, since the reader learns their state by asking. A value that
    // becomes empty is stored without a signal.
    if (!fresh && checked != n->checked && checked)
        atk_object_notify_state_change(obj, ATK_STATE_CHECKED, *checked);
    n->checked = checked;
    auto expanded = v.accessibility_expanded();
    if (!fresh && expanded != n->expanded && expanded)
        atk_object_notify_state_change(obj, ATK_STATE_EXPANDED, *expanded);
    n->expanded = expanded;
    bool enabled = v.accessibility_enabled();
    if (!fresh && enabled != n->enabled) {
        // Both states are told because ref_state_set always sets them together.
        atk_object_notify_state_change(obj, ATK_STATE_ENABLED, enabled);
        atk_object_notify_state_change(obj, ATK_STATE_SENSITIVE, enabled);
    }
    n->enabled = enabled;
}

}  // namespace quorvel::platform::gtk
