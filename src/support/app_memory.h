#pragma once
// The memory of the app that runs all day (the desktop app, `quorvel bar`): it reads its
// calendars every few minutes and otherwise rests, so what a read frees goes back to the system.

namespace quorvel::support {

// Every thread allocates from the one main heap, so freed memory is not spread over an arena
// per thread, each keeping its own part (about 0.5 MiB less at rest). Call before threads start.
void use_one_heap();

// Returns the heap's free pages to the system. Reading a real export leaves some 14 MB free,
// which malloc would otherwise keep for later; the app gives it back after each read.
void give_back_freed_memory();

}  // namespace quorvel::support
