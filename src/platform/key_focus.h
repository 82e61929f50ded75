#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/view.h"

namespace quorvel::platform {

class ScrollView;

// The keyboard focus of one view tree: which control has it, the Tab order, the arrows of a
// list, and the same control found again when the tree is built anew. A control is known
// across rebuilds by its nearest ancestor's identifier and its place inside that ancestor.
class KeyFocus {
  public:
    // Fresh content (a popover opening, another view): focus goes to its initial control,
    // when it has one.
    void set_root(std::shared_ptr<View> root);
    View* root() const { return m_root.get(); }

    // The focused view while it is in the tree, or none.
    View* focused() const;
    // Moves the focus (none: no view has it). `reveal` scrolls it into view, as the user
    // would have.
    void focus(View* view, bool reveal = false);
    // The view marked as the initial focus; without one, and when `or_first`, the first
    // control of the body (else of the whole content).
    void focus_initial(bool or_first = false);

    // Handles the keys of focus itself and those the focused view and its superviews take;
    // false for a key nobody used (Escape, typing in a field).
    bool keyDown(const KeyEvent& e);
    // Tab (step 1) and Shift+Tab (step -1) through the controls in reading order.
    void move_in_chain(int step);
    // Up and Down between the subviews of `list`; true when the focus stood inside it.
    bool move_in_list(View& list, int step);
    // Every Tab stop in reading order: the content's parts top-down (header, body, footer),
    // in each the controls line by line, left to right on a line.
    std::vector<View*> tab_chain() const;

    // After a rebuild: the control the user had is found again in the new tree; where it is
    // gone, the first control of the part that held it, else the initial control.
    void rebuilt();

    // Told of every change of the focused view (also its replacement by a rebuild): the
    // window that gives the keyboard to a field's entry, an assistive layer.
    void add_on_change(std::function<void(View*)> fn) { m_on_change.push_back(std::move(fn)); }
    // Told when revealing the focus scrolled a scroll view.
    void set_on_reveal(std::function<void(ScrollView&)> fn) { m_on_reveal = std::move(fn); }

  private:
    struct Identity {
        std::string anchor;  // identifier of the nearest identified ancestor; empty: the root
        Rect place;          // where the view stands inside it (scroll offsets left out)
        std::string kind;
        bool valid = false;
    };
    Identity identify(View& v) const;
    View* find(const Identity& id) const;
    void set(std::shared_ptr<View> view, bool reveal);
    void reveal(View& v);

    std::shared_ptr<View> m_root;
    std::shared_ptr<View> m_view;  // kept while it is replaced, for what it held
    Identity m_identity;
    std::vector<std::function<void(View*)>> m_on_change;
    std::function<void(ScrollView&)> m_on_reveal;
};

}  // namespace quorvel::platform
