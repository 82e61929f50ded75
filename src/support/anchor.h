#pragma once
// A file that only registers itself (a calendar source, a row of the add view) is referred
// to by nothing, so a static library would leave it out of a program. Such a file defines an
// anchor, and its unit's CMakeLists names the anchor to the linker (--undefined), which makes
// every program that links the unit take the file.
#define QUORVEL_ANCHOR(name) \
    extern "C" void quorvel_anchor_##name() {}
