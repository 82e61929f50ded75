#pragma once
#include "platform/view.h"

namespace quorvel::ui {

// The container of a header, a body, a footer or a list: origin top-left, y downward.
// Every platform view is flipped already; the name says what the builders mean.
class FlippedView : public platform::View {
  public:
    using platform::View::View;
};

}  // namespace quorvel::ui
