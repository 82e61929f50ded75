#pragma once
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace quorvel::cli {

// Thrown by a verb to end the program with a message on standard error and a status.
struct Exit {
    int status;
    std::string message;
};

// A sub-command. Each verb's file registers itself with a static Verb object, so adding a
// verb touches no shared file. `order` decides its place in --help.
struct Verb {
    Verb(int order, std::function<void(CLI::App&)> setup);
};

struct VerbEntry {
    int order;
    std::function<void(CLI::App&)> setup;
};
std::vector<VerbEntry>& verbs();

}  // namespace quorvel::cli
