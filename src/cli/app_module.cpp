#include "cli/app_module.h"

#include <string_view>

#include "support/module_loader.h"

namespace quorvel::cli {

namespace {

// Whether the module registers this verb: the build's list of the module's verbs (src/cli's
// CMakeLists.txt, which also builds their files into it), blank-separated.
bool is_module_verb(std::string_view word) {
    std::string_view verbs = QUORVEL_APP_MODULE_VERBS;
    while (!verbs.empty()) {
        std::size_t end = verbs.find(' ');
        if (verbs.substr(0, end) == word) return true;
        if (end == std::string_view::npos) break;
        verbs.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

bool needs_app_module(int argc, char** argv) {
    if (argc < 2) return true;
    std::string_view first = argv[1];
    return first == "-h" || first == "--help" || is_module_verb(first);
}

const std::string& load_app_module() {
    static const std::string problem =
        support::load_module(APP_MODULE_FILE, QUORVEL_MODULE_SUBDIR, APP_MODULE_MARKER, true)
            .problem;
    return problem;
}

std::function<int()>& desktop_app() {
    static std::function<int()> run;
    return run;
}

}  // namespace quorvel::cli
