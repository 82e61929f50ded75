#pragma once
// How the builders tie controls to the actions table.
#include <functional>
#include <string>

#include "app/actions.h"

namespace quorvel::views {

// The named action with its arguments, as a click function; empty when the table lacks it.
std::function<void()> bind_action(const app::Actions& actions, const std::string& name,
                                  app::ActionArgs args = {});
// For switches and checkboxes: the action with the leading arguments and the new state.
std::function<void(bool)> bind_toggle(const app::Actions& actions, const std::string& name,
                                      app::ActionArgs leading = {});
// For text fields: the action with the field's whole text.
std::function<void(const std::string&)> bind_text(const app::Actions& actions,
                                                  const std::string& name);

}  // namespace quorvel::views
