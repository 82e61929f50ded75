#pragma once

namespace quorvel::cli {

// Takes the user's extra meeting-link hosts and e-mail addresses (by which declined meetings
// are known) from the preferences for this run's readers. A
// preferences file that cannot be read is reported on standard error and the defaults apply.
void use_link_preferences();

}  // namespace quorvel::cli
