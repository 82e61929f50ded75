// quorvel toggle: opens or closes the running app's popover, for a status bar's click handler.
#include "cli/verbs.h"
#include "platform/desktop_module.h"

namespace quorvel::cli {

namespace {

// Returns normally only when the running app answers Done. Status 2 means that this installation
// has no usable desktop module, status 1 that the module loaded but the app is not running or did
// not answer, so a script can tell the cases apart.
void run_toggle() {
    const auto& loaded = platform::load_desktop_module();
    if (loaded.missing) throw Exit{2, "quorvel: this build has no desktop app to toggle"};
    if (!loaded.module)
        throw Exit{2, "quorvel: cannot load the desktop app (" + loaded.problem + ")"};
    auto answer = loaded.module->request_toggle();
    if (answer.outcome == platform::ToggleAnswer::Done) return;
    if (answer.outcome == platform::ToggleAnswer::NotRunning)
        throw Exit{1, "quorvel: Quorvel is not running (start it with `quorvel`)"};
    throw Exit{1, "quorvel: cannot reach the running app: " + answer.detail};
}

void setup(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "toggle",
        "Open or close the running app's popover where the pointer is (for a status "
        "bar's click handler)");
    cmd->callback([] { run_toggle(); });
}

// 35 sorts toggle before render (40) and update (70) in --help.
const Verb verb(35, setup);
}  // namespace

}  // namespace quorvel::cli
