#include "platform/desktop_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace quorvel::platform {

namespace {
namespace fs = std::filesystem;

DesktopModuleLoad load() {
    DesktopModuleLoad out;
#ifndef QUORVEL_DESKTOP_MODULE_SUBDIR
    out.missing = true;
    out.problem = "this build has no desktop app";
    return out;
#else
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    std::vector<fs::path> places;
    if (!ec) {
        places.push_back(program.parent_path() / DESKTOP_MODULE_FILE);
        places.push_back(program.parent_path().parent_path() / QUORVEL_DESKTOP_MODULE_SUBDIR /
                         DESKTOP_MODULE_FILE);
    }
    for (const auto& place : places) {
        if (!fs::exists(place, ec)) continue;
        // Every symbol now: a module that does not match the program fails here, in one
        // line, rather than at its first call.
        void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            out.problem = why ? why : place.string() + " does not load";
            return out;
        }
        auto entry = reinterpret_cast<DesktopModule* (*)()>(::dlsym(handle, DESKTOP_MODULE_ENTRY));
        if (!entry) {
            out.problem = place.string() + " is not Quorvel's desktop module";
            return out;
        }
        out.module = entry();
        return out;
    }
    // Appended piece by piece: GCC 12 sees a false overread in a chain of operator+ here.
    out.problem = DESKTOP_MODULE_FILE;
    out.problem += " is not where the program looks for it";
    for (std::size_t i = 0; i < places.size(); ++i) {
        out.problem += i == 0 ? " (" : " or ";
        out.problem += places[i].lexically_normal().string();
    }
    if (!places.empty()) out.problem += ")";
    return out;
#endif
}
}  // namespace

const DesktopModuleLoad& load_desktop_module() {
    static const DesktopModuleLoad loaded = load();
    return loaded;
}

}  // namespace quorvel::platform
