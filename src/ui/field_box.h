#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/flipped_view.h"
#include "ui/plain_field.h"

namespace quorvel::ui {

struct FieldOptions {
    bool monospaced = false;
    double size = 12;
    std::function<void(const std::string&)> on_change{};
    std::optional<double> radius{};  // R_FIELD when none
    bool secure = false;             // a password: drawn as bullets
};

// A dark rounded text field: the text sits in a borderless field 12 points in from the
// sides, vertically centred; the outline turns accent while it is being edited.
class FieldBox : public FlippedView {
  public:
    explicit FieldBox(platform::Rect frame = {}) : FlippedView(frame) {}

    std::shared_ptr<FieldBox> setup(const std::string& placeholder = "",
                                    const FieldOptions& opts = {});
    std::string value() const;
    // Replaces the text (empty when none) without telling on_change.
    void set_value(const std::optional<std::string>& text);
    void drawRect(platform::Painter& painter, platform::Rect dirty) override;
    // The focus ring of the field inside, on the box's edge.
    void draw_overlay(platform::Painter& painter) override;

    double radius() const { return m_radius; }

    std::shared_ptr<PlainField> field;

  private:
    double m_radius = 0;
};

}  // namespace quorvel::ui
