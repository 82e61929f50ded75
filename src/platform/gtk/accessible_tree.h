#pragma once
// Internal to platform/gtk: includes GTK.
#include <gtk/gtk.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/view.h"

namespace quorvel::platform::gtk {

// The drawn views as ATK objects under a drawing area's own accessible, for GTK's bridge to
// assistive readers: each control with its role, name, states and a click action. It costs
// nothing until a reader asks for the area's children. The objects outlive the per-second
// rebuild (a control is known again by its nearest identified ancestor and its order there),
// so a reader sees name and state changes, not a new tree, and a name changes on the bus at
// most once a minute unless the control has the focus.
class AccessibleTree {
  public:
    // A drawing area whose accessible asks this tree for its children.
    static GtkWidget* new_area();

    explicit AccessibleTree(GtkWidget* area);
    ~AccessibleTree();
    AccessibleTree(const AccessibleTree&) = delete;
    AccessibleTree& operator=(const AccessibleTree&) = delete;

    void set_root(std::shared_ptr<View> root);
    // The views changed (a rebuild, a subview added): objects are matched again, changes told.
    void update();
    // The keyboard focus moved to `view` (none: away from the views).
    void focus_changed(View* view);

    // For the area's accessible and the objects.
    int child_count();
    AtkObject* child(int index);
    AtkObject* area_accessible() const;
    bool in_focus(const View& v) const;

    // The least time between two name changes told of a control without the focus.
    static constexpr std::chrono::seconds NAME_QUIET{60};

  private:
    struct Wanted {
        std::string key;
        std::shared_ptr<View> view;
        std::vector<Wanted> children;
    };
    void collect(View& v, const std::string& anchor, std::map<std::string, int>& counts,
                 std::vector<Wanted>& out) const;
    void apply(AtkObject* parent, std::vector<AtkObject*>& have, std::vector<Wanted>& want,
               std::map<std::string, AtkObject*>& old_nodes,
               std::map<std::string, AtkObject*>& new_nodes);
    void refresh(AtkObject* obj, View& v, bool fresh);
    void flush();
    void drop_all();

    GtkWidget* m_area;
    std::shared_ptr<View> m_root;
    bool m_live = false;  // a reader has looked
    std::vector<AtkObject*> m_children;
    std::map<std::string, AtkObject*> m_nodes;
    AtkObject* m_focused = nullptr;
    guint m_pending = 0;  // the idle source of a coming update
};

}  // namespace quorvel::platform::gtk
