// quorvel toggle: opens or closes the running app's popover, for a status bar's click handler.
#include "cli/verbs.h"
#ifdef QUORVEL_HAVE_GTK
#include "platform/gtk/app_control.h"
#endif

namespace quorvel::cli {

namespace {

void run_toggle() {
#ifdef QUORVEL_HAVE_GTK
    auto answer = platform::gtk::request_toggle();
    if (answer.outcome == platform::gtk::ToggleAnswer::Done) return;
    if (answer.outcome == platform::gtk::ToggleAnswer::NotRunning)
        throw Exit{1, "quorvel: Quorvel is not running (start it with `quorvel`)"};
    throw Exit{1, "quorvel: cannot reach the running app: " + answer.detail};
#else
    throw Exit{2, "quorvel: this build has no desktop app to toggle"};
#endif
}

void setup(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "toggle",
        "Open or close the running app's popover where the pointer is (for a status "
        "bar's click handler)");
    cmd->callback([] { run_toggle(); });
}

const Verb verb(35, setup);
}  // namespace

}  // namespace quorvel::cli
