#pragma once

namespace quorvel::support {

// For a command that reads its calendars once and exits (`events`, `join`, `bar --once`):
// - big blocks freed during the read (the feed's body, the pre-scan's table) stay in the heap
//   for what is built next, instead of going back to the system and being faulted in again;
// - the heap is one contiguous region asked to be backed by transparent huge pages where the
//   system leaves that to the program (`madvise` mode), so a few 2 MiB faults replace
//   thousands of 4 KiB ones.
// On the 6 MB export that is about 3,000 fewer page faults, 40 ms of CPU on a virtual machine.
// The long-running app keeps the defaults, which give memory back.
void reuse_freed_memory_for_a_short_run();

}  // namespace quorvel::support
