#pragma once
// Parts of the program that pull in large libraries (the drawing stack, GTK) are modules,
// loaded by the verbs that need them, so that the others start without those libraries.
#include <string>

namespace quorvel::support {

struct ModuleLoad {
    void* handle = nullptr;  // null when the module is missing or does not load
    std::string problem;     // why, in a few words naming where it was looked for
};

// Loads `file` from beside the program (a build tree), else from `subdir` of the program's
// folder's parent (an install, such as lib/x86_64-linux-gnu/quorvel), binding every symbol
// now, so a module that does not match the program fails here and not at its first call.
// `global` lets modules loaded later use this one's symbols. The module must export `marker`.
ModuleLoad load_module(const std::string& file, const std::string& subdir, const char* marker,
                       bool global);

}  // namespace quorvel::support
