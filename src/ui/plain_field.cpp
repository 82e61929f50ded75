#include "ui/plain_field.h"

namespace quorvel::ui {

void PlainField::controlTextDidChange() {
    if (_on_change) _on_change(stringValue());
}

}  // namespace quorvel::ui
