#pragma once
// The app (its views, the platform layer, the headless backend and the verbs that run them:
// bar, toggle, render, gallery and the desktop app) is the module quorvel-app.so. The other
// verbs read calendars and print: they start without it and the drawing stack's thirty-odd
// libraries (11 ms less start-up of each run).
#include <functional>
#include <string>

namespace quorvel::cli {

inline constexpr const char* APP_MODULE_FILE = "quorvel-app.so";
// Exported by the module; the loader checks it is there.
inline constexpr const char* APP_MODULE_MARKER = "quorvel_app_module";

// Whether the command in argv needs the module: no verb (the desktop app), a verb of the
// module's, or help that lists every verb.
bool needs_app_module(int argc, char** argv);

// Loads the module once, which registers its verbs; empty when it loaded, else why not.
const std::string& load_app_module();

// The desktop app, set by the module when it loads: the exit status.
std::function<int()>& desktop_app();

}  // namespace quorvel::cli
