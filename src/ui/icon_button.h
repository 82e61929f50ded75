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

    // None when the symbol does not exist.
    const platform::ImageView* icon() const { return m_icon.get(); }

  protected:
    void focus_ring(platform::Rect& rect, double& radius) const override {
        ring_around(bounds(), this->radius(), rect, radius);
    }

  private:
    std::shared_ptr<platform::ImageView> m_icon;
};

}  // namespace quorvel::ui
