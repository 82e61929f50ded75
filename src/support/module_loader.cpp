/*
 * Finds a shared library relative to the running program, loads it and checks that it exports the
 * expected symbol, returning either a handle or a text saying what went wrong.
 */
#include "support/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace quorvel::support {

namespace fs = std::filesystem;

ModuleLoad load_module(const std::string& file, const std::string& subdir, const char* marker,
                       bool global) {
    ModuleLoad out;
    std::error_code ec;
    // The link names the running executable itself, whatever the working directory. If it cannot
    // be read, places stays empty and the search fails below.
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    std::vector<fs::path> places;
    if (!ec) {
        places.push_back(program.parent_path() / file);
        places.push_back(program.parent_path().parent_path() / subdir / file);
    }
    for (const auto& place : places) {
        // Only a missing file moves the search on; one that exists but does not load ends it, so
        // its own error is reported.
        if (!fs::exists(place, ec)) continue;
        void* handle = ::dlopen(place.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
        if (!handle) {
            const char* why = ::dlerror();
            out.problem = why ? why : place.string() + " does not load";
            return out;
        }
        // Only the symbol's presence matters; its address is not used.
        if (!::dlsym(handle, marker)) {
            out.problem = place.string() + " is not Quorvel's " + file;
            return out;
        }
        out.handle = handle;
        return out;
    }
    // Appended piece by piece: GCC 12 sees a false overread in a chain of operator+ here.
    out.problem = file;
    out.problem += " is not where the program looks for it";
    for (std::size_t i = 0; i < places.size(); ++i) {
        out.problem += i == 0 ? " (" : " or ";
        out.problem += places[i].lexically_normal().string();
    }
    if (!places.empty()) out.problem += ")";
    return out;
}

}  // namespace quorvel::support
