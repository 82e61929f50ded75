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

    virtual void setContentView(std::shared_ptr<View> view) = 0;
    virtual std::shared_ptr<View> contentView() const = 0;
    virtual void setContentSize(Size size) = 0;
    virtual Size contentSize() const = 0;
    virtual void setTransient(bool transient) = 0;
    virtual void setAnimates(bool animates) = 0;
    virtual void setDarkAppearance(bool dark) = 0;
    // A 1-point frame in `color` around the content, with corners of `radius` where the
    // desktop can show a window's rounded shape (square otherwise).
    virtual void setBorder(Color color, double radius) = 0;
    // The highest content that fits on the screen when shown for `item` (the work area of
    // its monitor, beside its bar); unlimited where there is no screen.
    virtual double maxContentHeight(StatusItem& item) const {
        (void)item;
        return std::numeric_limits<double>::infinity();
    }

    // Shows the popover below the status item's button.
    virtual void showRelativeTo(StatusItem& item) = 0;
    virtual bool isShown() const = 0;
    // Closes at once.
    virtual void close() = 0;
    // Closes as if the user dismissed it.
    virtual void performClose() = 0;
    // Told whenever the popover closes, by either call or by the system.
    virtual void setOnClose(std::function<void()> fn) = 0;
    // Escape that no control used: the handler goes back one step; without one it closes.
    virtual void setOnEscape(std::function<void()> fn) = 0;
};

}  // namespace quorvel::platform
