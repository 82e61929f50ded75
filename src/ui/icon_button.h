#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/image_view.h"
#include "ui/hover_view.h"

namespace quorvel::ui {

// A symbol that brightens under the pointer over a faint rounded fill.
class IconButton : public HoverView {
  public:
    explicit IconButton(platform::Rect frame = {}) : HoverView(frame) {}

    std::shared_ptr<IconButton> setup(const std::string& symbol_name,
                                      std::function<void()> on_click = {}, double size = 15);
    void mouseEntered() override;
    void mouseExited() override;

    std::shared_ptr<platform::ImageView> _icon;  // none when the symbol does not exist
};

}  // namespace quorvel::ui
