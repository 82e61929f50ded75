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

    std::function<void(const std::string&)> _on_change;
};

}  // namespace quorvel::ui
