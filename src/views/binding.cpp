#include "views/binding.h"

namespace quorvel::views {

namespace {
const app::Action* find(const app::Actions& actions, const std::string& name) {
    auto it = actions.find(name);
    return it == actions.end() || !it->second ? nullptr : &it->second;
}
}  // namespace

// Each callback calls a copy of the action: the action usually re-renders the popover, which
// destroys the control (and the function object it holds) while the call is still running.

std::function<void()> bind_action(const app::Actions& actions, const std::string& name,
                                  app::ActionArgs args) {
    const app::Action* action = find(actions, name);
    if (!action) return {};
    return [fn = *action, args = std::move(args)] {
        app::Action call = fn;
        app::ActionArgs a = args;
        call(a);
    };
}

std::function<void(bool)> bind_toggle(const app::Actions& actions, const std::string& name,
                                      app::ActionArgs leading) {
    const app::Action* action = find(actions, name);
    if (!action) return {};
    return [fn = *action, leading = std::move(leading)](bool on) {
        app::Action call = fn;
        app::ActionArgs a = leading;
        a.emplace_back(on);
        call(a);
    };
}

std::function<void(const std::string&)> bind_text(const app::Actions& actions,
                                                  const std::string& name) {
    const app::Action* action = find(actions, name);
    if (!action) return {};
    return [fn = *action](const std::string& text) {
        app::Action call = fn;
        call({text});
    };
}

}  // namespace quorvel::views
