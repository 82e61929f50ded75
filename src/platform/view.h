#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/color.h"
#include "platform/geometry.h"

namespace quorvel::platform {

class Painter;
class View;

// How far outside a changed view's frame a host draws again: antialiased edges, glyphs and a
// focus ring reach a little beyond it.
inline constexpr double DAMAGE_MARGIN = 4;

// Whatever shows a view tree (a window, a popover, an offscreen render) and is told when a
// part of it must be drawn again or the tree changed under the pointer.
class ViewHost {
  public:
    virtual ~ViewHost() = default;
    // `rect` is in the root view's coordinates.
    virtual void view_needs_display(Rect rect) = 0;
    // Subviews were added or removed somewhere below the root.
    virtual void view_tree_changed() {}
    // The root's content was built anew (the popover's per-second render): what the user set
    // on the old views (keyboard focus, scroll offsets, a field's selection) goes to the new.
    virtual void view_tree_rebuilt() {}
    // Texts or names changed in place (the content followed the clock): whatever reads them
    // besides the drawing (an assistive reader) looks again.
    virtual void view_content_changed() {}
};

struct MouseEvent {
    Point location{};  // in the receiving view's own coordinates
    int click_count = 1;
};

// The keys the views act on; typing goes to text fields by other ways.
enum class Key { Tab, Up, Down, Left, Right, Return, Space, Escape };

struct KeyEvent {
    Key key = Key::Tab;
    bool shift = false;
};

// What a control is to an assistive reader.
enum class AccessibleRole {
    Unspecified,
    PushButton,
    Link,
    Switch,
    CheckBox,
    RadioButton,
    ListItem,
    Text,
    List,
    Panel,
    Label
};

class KeyFocus;

// A rectangle of the screen that draws itself and holds subviews. Every view is flipped:
// origin top-left, y downward, and a subview's frame is in its superview's coordinates.
// Views are shared: a superview keeps its subviews alive; the superview link is weak.
class View : public std::enable_shared_from_this<View> {
  public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Rect frame() const { return m_frame; }
    void set_frame(Rect frame);
    void set_frame_origin(Point origin);
    void set_frame_size(Size size);
    // (bounds origin, frame size); the bounds origin moves when a scroll view scrolls.
    Rect bounds() const { return {m_bounds_origin, m_frame.size()}; }
    void set_bounds_origin(Point origin);
    bool is_flipped() const { return true; }

    void add_subview(std::shared_ptr<View> view);
    void remove_from_superview();
    void remove_all_subviews();
    // A copy, so callers may remove subviews while walking it.
    std::vector<std::shared_ptr<View>> subviews() const { return m_subviews; }
    std::size_t subview_count() const { return m_subviews.size(); }
    View* superview() const { return m_superview; }
    View* root();

    bool is_hidden() const { return m_hidden; }
    void set_hidden(bool hidden);
    // A plain background fill of the bounds under the drawing (a layer colour).
    std::optional<Color> background_color() const { return m_background; }
    void set_background_color(std::optional<Color> color);
    // Subviews and drawing outside the bounds are cut off when set.
    bool clips_to_bounds() const { return m_clips; }
    void set_clips_to_bounds(bool clips) { m_clips = clips; }

    // Marks the view for drawing; the host paints it at its next chance.
    void set_needs_display(bool flag = true);
    bool needs_display() const { return m_needs_display; }

    // Where the view stands in its root's coordinates (bounds origins of ancestors applied).
    Rect frame_in_root() const;
    Point convert_from_root(Point p) const;
    // The visible part of the view in root coordinates, after every ancestor's clip.
    Rect visible_rect_in_root() const;

    // The host of the tree this view belongs to (set on the root), or none.
    void set_host(ViewHost* host) { m_host = host; }
    ViewHost* host() const;

    // Override to draw; `dirty` is in the view's own coordinates.
    virtual void drawRect(Painter& painter, Rect dirty);
    // Drawn after the subviews (scroll bars, focus marks).
    virtual void draw_overlay(Painter& painter);
    // Draws this view and its subviews. The painter stands at the top-left corner of the
    // view's frame; `dirty` is in the view's own (bounds) coordinates.
    void display(Painter& painter, Rect dirty);

    // Hover tracking: only views that track receive mouseEntered and mouseExited.
    bool tracks_hover() const { return m_tracks_hover; }
    void set_tracks_hover(bool tracks) { m_tracks_hover = tracks; }
    virtual void mouseEntered() {}
    virtual void mouseExited() {}
    // By default a press and a release go on to the superview, as with AppKit's responder chain.
    virtual void mouseDown(const MouseEvent& e);
    virtual void mouseUp(const MouseEvent& e);
    // Returns true when the view used the scroll; otherwise it goes to the superview.
    virtual bool scrollWheel(double dx, double dy);
    // The deepest visible view under `p` (in the superview's coordinates), or none.
    virtual View* hitTest(Point p);

    // Tells the host that everything below was built anew (see ViewHost::view_tree_rebuilt).
    void did_rebuild_content();

    // Content that follows the clock (a countdown, a progress bar, a relative time) is brought
    // up to date in place once a second, so that only what changed is drawn again. The hook
    // gets this view and returns false when the change does not fit in place (a text whose
    // width would move its neighbours): the content must then be built anew.
    void set_clock_follower(std::function<bool(View&)> follow);
    // Runs the hooks of this view and of every view below it; false when one did not fit.
    bool follow_clock();

    // A name that stays the same across rebuilds (a meeting row's "event:<id>"): the views
    // below it are known again by their place inside it.
    const std::string& identifier() const { return m_identifier; }
    void set_identifier(std::string id) { m_identifier = std::move(id); }

    // Keyboard focus. A view that accepts it is a stop of Tab; the focused one draws a ring.
    virtual bool accepts_key_focus() const { return false; }
    // Among views that accept focus, one that Tab skips (only reached by arrows).
    virtual bool is_tab_stop() const { return accepts_key_focus(); }
    bool has_key_focus() const { return m_key_focus; }
    void set_has_key_focus(bool focused);
    // Enter or Space on the focused view; false when it does nothing with them.
    virtual bool perform_key_activation() { return false; }
    // A key on the focused view goes to it, then up its superviews, until one uses it.
    virtual bool keyDown(const KeyEvent& e, KeyFocus& focus);
    // Where focus goes when the content is shown (the first such view in tree order).
    bool is_initial_focus() const { return m_initial_focus; }
    void set_initial_focus(bool initial) { m_initial_focus = initial; }
    // Enter in a text field activates it (a form's "Add").
    bool is_default_button() const { return m_default_button; }
    void set_default_button(bool d) { m_default_button = d; }
    // Reached by Tab after the other controls of its part of the content.
    bool is_late_in_tab_order() const { return m_late_tab; }
    void set_late_in_tab_order(bool late) { m_late_tab = late; }
    // Up and Down move focus between the subviews (a list's rows), each to its first control.
    bool navigates_by_arrows() const { return m_arrow_list; }
    void set_navigates_by_arrows(bool a) { m_arrow_list = a; }
    // A view whose content is made only once it is needed (a long list's row out of sight).
    // Until then it stands in for it: a stop of Tab and the arrows, and one item to a reader;
    // focus reaching it makes the content and goes on to its first control.
    virtual bool is_deferred() const { return false; }
    virtual void build_deferred() {}

    // What an assistive reader is told of the view: its role and its name (by default the
    // texts of its labels, in order).
    virtual AccessibleRole accessibility_role() const { return m_access_role; }
    virtual std::string accessibility_name() const;
    // A role and a name the content gives a plain view (a card's panel, a list, a field's
    // label); controls that know their own keep theirs unless a name is given.
    void set_accessibility_role(AccessibleRole role) { m_access_role = role; }
    void set_accessibility_label(std::string name) { m_access_label = std::move(name); }
    // A check box's or switch's state; none for a control that is not checkable.
    virtual std::optional<bool> accessibility_checked() const { return std::nullopt; }
    // Open or closed (a meeting row); none where nothing opens.
    virtual std::optional<bool> accessibility_expanded() const { return std::nullopt; }
    virtual bool accessibility_enabled() const { return true; }

  private:
    void tree_changed();
    void mark_follows_clock();

    Rect m_frame;
    Point m_bounds_origin;
    std::vector<std::shared_ptr<View>> m_subviews;
    View* m_superview = nullptr;
    ViewHost* m_host = nullptr;
    std::optional<Color> m_background;
    bool m_hidden = false;
    bool m_clips = false;
    bool m_needs_display = true;
    bool m_tracks_hover = false;
    bool m_key_focus = false;
    bool m_initial_focus = false;
    bool m_default_button = false;
    bool m_late_tab = false;
    bool m_arrow_list = false;
    std::string m_identifier;
    std::function<bool(View&)> m_follow;
    bool m_follows_below = false;  // this view or one below it has a clock follower
    // The subviews with a follower at or below them: the walk skips the others unread (a
    // long list's rows not yet built).
    std::vector<View*> m_following;
    AccessibleRole m_access_role = AccessibleRole::Unspecified;
    std::string m_access_label;
};

}  // namespace quorvel::platform
