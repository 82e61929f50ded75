/*
 * Hands the field's current text to the callback, when one is set.
 */
#include "ui/plain_field.h"

namespace quorvel::ui {

void PlainField::controlTextDidChange() {
    if (m_on_change) m_on_change(string_value());
}

}  // namespace quorvel::ui
