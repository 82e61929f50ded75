#pragma once
// How the builders tie controls to the callbacks. Each bound function calls a copy of the
// callback: the callback usually re-renders the popover, which destroys the control (and the
// function object it holds) while the call is still running.
#include <functional>
#include <string>
#include <utility>

namespace quorvel::views {

// The callback with these arguments, as a click function; empty when the callback is.
template <class... Params, class... Args>
std::function<void()> bind_click(const std::function<void(Params...)>& callback, Args... args) {
    if (!callback) return {};
    return [callback, ... args = std::move(args)] {
        auto call = callback;
        call(args...);
    };
}

// For switches and checkboxes: the callback with the leading arguments and the new state.
template <class... Params, class... Args>
std::function<void(bool)> bind_toggle(const std::function<void(Params...)>& callback,
                                      Args... leading) {
    if (!callback) return {};
    return [callback, ... leading = std::move(leading)](bool on) {
        auto call = callback;
        call(leading..., on);
    };
}

// For text fields: the callback with the field's whole text.
inline std::function<void(const std::string&)> bind_text(
    const std::function<void(const std::string&)>& callback) {
    if (!callback) return {};
    return [callback](const std::string& text) {
        auto call = callback;
        call(text);
    };
}

}  // namespace quorvel::views
