/*
 * Turns caught failures into text and appends them to error.log, with passwords hidden before
 * anything is written.
 */
#include "app/error_log.h"

#include "support/clock.h"
#include "support/error.h"
#include "support/files.h"
#include "support/instant.h"
#include "support/paths.h"
#include "support/url.h"

namespace quorvel::app {

void log_error(const std::string& text) {
    try {
        std::string record =
            support::format_local_iso(support::now()) + "\n" + support::hide_passwords(text) + "\n";
        support::append_log(support::app_support_dir() / "error.log", record);
    } catch (...) {
        // Losing a log record must never disturb the application.
    }
}

std::string describe_failure(const std::exception_ptr& failure, const std::string& where) {
    std::string text;
    try {
        // Rethrowing is how the type behind an exception_ptr is recovered; the pointer must not be
        // null. Whatever isn't a std::exception gets a fixed text instead.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text = std::string(support::kind_of(e)) + ": " + e.what();
    } catch (...) {
        text = "UnknownError: a failure that carries no description";
    }
    return text + "\n  in " + where;
}

}  // namespace quorvel::app
