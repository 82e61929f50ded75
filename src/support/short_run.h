#pragma once

namespace quorvel::support {

// For a command that reads its calendars once and exits (`events`, `join`, `bar --once`): big
// blocks freed during the read (the feed's body, the pre-scan's table) stay in the heap for
// what is built next, instead of going back to the system and being faulted in again page by
// page. On the 6 MB export that is 2,400 fewer page faults, about 30 ms of CPU on a virtual
// machine. The long-running app keeps the default, which gives big blocks back.
void reuse_freed_memory_for_a_short_run();

}  // namespace quorvel::support
