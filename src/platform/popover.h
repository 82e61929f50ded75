#pragma once
#include <functional>
#include <limits>
#include <memory>

#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/view.h"

namespace quorvel::platform {

class StatusItem;

// A dark panel shown under the status item, holding one view tree. Transient: it closes by
// itself when the user clicks elsewhere (and then tells onClose). Main thread only.
class Popover {
  public:
    virtual ~Popover() = default;

    virtual void set_content_view(std::shared_ptr<View> view) = 0;
    virtual std::shared_ptr<View> content_view() const = 0;
    virtual void set_content_size(Size size) = 0;
    virtual Size content_size() const = 0;
    virtual void set_transient(bool transient) = 0;
    virtual void set_animates(bool animates) = 0;
    virtual void set_dark_appearance(bool dark) = 0;
    // A 1-point frame in `color` around the content, with corners of `radius` where the
    // desktop can show a window's rounded shape (square otherwise).
    virtual void set_border(Color color, double radius) = 0;
    // The highest content that fits on the screen when shown for `item` (the work area of
    // its monitor, beside its bar); unlimited where there is no screen.
    virtual double max_content_height(StatusItem& item) const {
        (void)item;
        return std::numeric_limits<double>::infinity();
    }

    // Shows the popover below the status item's button.
    virtual void show_relative_to(StatusItem& item) = 0;
    virtual bool is_shown() const = 0;
    // Closes at once.
    virtual void close() = 0;
    // Closes as if the user dismissed it.
    virtual void perform_close() = 0;
    // Told whenever the popover closes, by either call or by the system.
    virtual void set_on_close(std::function<void()> fn) = 0;
    // Escape that no control used: the handler goes back one step; without one it closes.
    virtual void set_on_escape(std::function<void()> fn) = 0;
};

}  // namespace quorvel::platform
