#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace quorvel::support {

QUORVEL_DEFINE_ERROR(ProcessError, Error);

struct ProcessResult {
    int exit_code = -1;  // the exit status; 128 + signal when killed by a signal
    std::string out, err;
    bool timed_out = false;
};

// Runs argv[0] (a path or a name looked up in PATH) with an argument vector, never a shell,
// capturing both outputs. After the time-out the program is killed and timed_out is set.
// Raises ProcessError when it cannot be started.
ProcessResult run_program(const std::vector<std::string>& argv,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60),
                          const std::optional<std::string>& input = std::nullopt);

// Starts a program detached from this one (own session, outputs to /dev/null) and does not
// wait for it. Raises ProcessError when it cannot be started.
void spawn_detached(const std::vector<std::string>& argv);

// Starts a program detached from this one, as spawn_detached does, and waits up to `wait` for
// it to end: then its exit status and standard error (up to 64 KiB); nullopt when it still runs
// then, and it runs on. Raises ProcessError when it cannot be started.
std::optional<ProcessResult> run_detached_briefly(const std::vector<std::string>& argv,
                                                  std::chrono::milliseconds wait);

// Opens an address or a file the way the desktop does (the `open` setting, xdg-open), detached.
void open_with_desktop(const std::string& target);
// The same, for a caller that reports a failure: why the opener failed when it ended with a
// failure within a few seconds (its last line on standard error, or its status); none when it
// succeeded or is still at work (a browser it started in the foreground).
std::optional<std::string> open_with_desktop_reason(const std::string& target);

}  // namespace quorvel::support
