#pragma once
// error.log in the application-support folder: where failures that reach no user end up.
#include <exception>
#include <functional>
#include <string>

namespace quorvel::app {

// Writes one record to error.log: the local date-time line, then the text. Never fails.
void log_error(const std::string& text);
// The record text for a failure caught in `where`.
std::string describe_failure(const std::exception_ptr& failure, const std::string& where);

// fn wrapped so that any failure is logged (as in "action {name}") and goes no further.
template <class... Params>
std::function<void(Params...)> safe(std::function<void(Params...)> fn, std::string name) {
    return [fn = std::move(fn), name = std::move(name)](Params... args) {
        try {
            fn(args...);
        } catch (...) {
            log_error(describe_failure(std::current_exception(), "action " + name));
        }
    };
}

}  // namespace quorvel::app
