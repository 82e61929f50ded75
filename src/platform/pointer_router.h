#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/key_focus.h"
#include "platform/view.h"

namespace quorvel::platform {

class TextField;

// Turns pointer and key input on one view tree into view calls, the same way on every
// backend: hover tracking (entered/exited for every tracking view whose visible part holds
// the pointer), mouseDown/mouseUp to the view under the pointer (mouseUp goes to the view
// that got the press), the wheel to the innermost view that scrolls, and the keyboard focus
// among the controls (KeyFocus), kept across rebuilds of the content with the user's scroll.
class PointerRouter {
  public:
    explicit PointerRouter(std::shared_ptr<View> root = nullptr);
    PointerRouter(const PointerRouter&) = delete;
    PointerRouter& operator=(const PointerRouter&) = delete;

    void set_root(std::shared_ptr<View> root);
    View* root() const { return m_root.get(); }
    // Hover is delivered only while the window is the key window.
    void set_active(bool active);

    // Points are in the root's coordinates.
    void pointer_moved(Point p);
    void pointer_left();
    void pointer_down(Point p, int click_count = 1);
    void pointer_up(Point p, int click_count = 1);
    void scroll(Point p, double dx, double dy);
    // Re-checks hover after the tree changed under a still pointer: views that went away are
    // told they were left (so their cursors come off), new views under the pointer entered.
    void refresh_hover();

    // The focused editable field, or none.
    TextField* focused_field() const;
    void focus(TextField* field);
    // Typing replaces the focused field's selection; Backspace deletes it, or the character
    // before the caret. Each edit reports one change.
    void insert_text(const std::string& text);
    void delete_backward();
    // Tab: the next control in reading order.
    void focus_next();
    // A key for the focused control, focus itself or a list; false when nobody used it.
    bool keyDown(const KeyEvent& e);
    KeyFocus& key_focus() { return m_key; }
    const KeyFocus& key_focus() const { return m_key; }

    // The content was built anew: focus, the user's scroll offsets and hover carry over.
    void tree_rebuilt();

    std::vector<View*> hovered_views() const;

  private:
    void collect_tracking(View& v, Point p, std::vector<std::weak_ptr<View>>& out) const;

    std::shared_ptr<View> m_root;
    std::vector<std::weak_ptr<View>> m_hovered;
    void remember_scroll(View* scrolled);

    std::weak_ptr<View> m_pressed;
    KeyFocus m_key;
    // Offsets the user scrolled to, by scroll view identifier, with what the builder's
    // automatic offset followed then.
    struct ScrollMemo {
        std::string follows;
        double offset = 0;
    };
    std::map<std::string, ScrollMemo> m_scrolled;
    // Gone with the router: a key's action may drop the window that holds it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    Point m_pointer;
    bool m_inside = false;
    bool m_active = true;
};

}  // namespace quorvel::platform
