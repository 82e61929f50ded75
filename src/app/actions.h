#pragma once
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "calendar_data/event.h"

namespace quorvel::app {

// What views hand to an action: texts (ids, links, colours), a truth value, or a meeting.
using ActionArg = std::variant<std::monostate, std::string, bool, calendar_data::Event>;
using ActionArgs = std::vector<ActionArg>;
using Action = std::function<void(const ActionArgs&)>;

// The actions table: every way a view changes the application, by name. An action whose
// feature is not available is simply not in the table.
using Actions = std::map<std::string, Action>;

// Calls the named action when the table has it; returns whether it did.
inline bool call(const Actions& actions, const std::string& name, ActionArgs args = {}) {
    auto it = actions.find(name);
    if (it == actions.end() || !it->second) return false;
    it->second(args);
    return true;
}

}  // namespace quorvel::app
