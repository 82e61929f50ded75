#pragma once
#include <functional>
#include <string>

#include "platform/text_field.h"

namespace quorvel::ui {

// The borderless editable field inside a FieldBox; reports every edit the user makes.
class PlainField : public platform::TextField {
  public:
    using platform::TextField::TextField;

    void controlTextDidChange() override;

    void set_on_change(std::function<void(const std::string&)> on_change) {
        m_on_change = std::move(on_change);
    }

  private:
    std::function<void(const std::string&)> m_on_change;
};

}  // namespace quorvel::ui
