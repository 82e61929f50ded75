#include "cli/app_module.h"

#include <array>
#include <string_view>

#include "support/module_loader.h"

namespace quorvel::cli {

namespace {
// The verbs the module registers (each in its own cmd_*.cpp built into the module).
constexpr std::array<std::string_view, 4> MODULE_VERBS = {"bar", "toggle", "render", "gallery"};
}  // namespace

bool needs_app_module(int argc, char** argv) {
    if (argc < 2) return true;
    std::string_view first = argv[1];
    if (first == "-h" || first == "--help") return true;
    for (auto verb : MODULE_VERBS)
        if (first == verb) return true;
    return false;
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
