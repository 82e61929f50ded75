#pragma once

namespace quorvel::cli {

// `quorvel` with no sub-command: the menu-bar app on the user's desktop, until it quits.
// Returns the exit status: 2 without a display (or a desktop backend), 1 when another
// instance runs already.
int run_desktop();

}  // namespace quorvel::cli
