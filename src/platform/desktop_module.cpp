/*
 * Loads the desktop module on first use and keeps the outcome, failures included, for the life of
 * the process. A build without the module's folder macro reports `missing` without trying.
 */
#include "platform/desktop_module.h"

#include <dlfcn.h>

#include "support/module_loader.h"

namespace quorvel::platform {

namespace {

DesktopModuleLoad load() {
    DesktopModuleLoad out;
#ifndef QUORVEL_DESKTOP_MODULE_SUBDIR
    out.missing = true;
    out.problem = "this build has no desktop app";
    return out;
#else
    auto loaded = support::load_module(DESKTOP_MODULE_FILE, QUORVEL_DESKTOP_MODULE_SUBDIR,
                                       DESKTOP_MODULE_ENTRY, false);
    if (!loaded.handle) {
        out.problem = loaded.problem;
        return out;
    }
    // The symbol carries no type, so the module must export it with exactly this signature.
    auto entry =
        reinterpret_cast<DesktopModule* (*)()>(::dlsym(loaded.handle, DESKTOP_MODULE_ENTRY));
    out.module = entry();
    return out;
#endif
}
}  // namespace

const DesktopModuleLoad& load_desktop_module() {
    static const DesktopModuleLoad loaded = load();
    return loaded;
}

}  // namespace quorvel::platform
