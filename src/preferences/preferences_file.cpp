// Loading and saving preferences.json, as the calendar list is: under a lock shared by every
// process, never over a file that cannot be read.
#include "preferences/preferences_file.h"

#include "support/file_lock.h"
#include "support/paths.h"
#include "support/shared_file.h"

namespace quorvel::preferences {

namespace fs = std::filesystem;

fs::path preferences_file() {
    return support::app_support_dir() / "preferences.json";
}
fs::path lock_file() {
    return support::FileLock::beside(preferences_file());
}

namespace {

// Gives each refusal below the one exception type that LivePreferences::read() catches.
[[noreturn]] void unreadable(const std::string& reason) {
    throw support::UnreadableFile("the preferences", preferences_file(), reason);
}

Preferences read_preferences() {
    support::FileRead file = support::read_regular_file(preferences_file());
    // Tested before the problem, so that a missing file means defaults and not an error.
    if (!file.exists) return Preferences();
    if (!file.problem.empty()) unreadable(file.problem);
    std::string problem;
    ordered_json doc = support::parse_json(file.content, problem);
    if (doc.is_discarded()) unreadable(problem);
    if (!doc.is_object()) unreadable("not a JSON object");
    return Preferences(std::move(doc));
}

}  // namespace

Preferences load() {
    return read_preferences();
}

Preferences edit(const std::function<void(Preferences&)>& change) {
    support::ensure_app_support_dir();
    // Held from the read to the return: without it two processes could start from the same content
    // and the later write would lose the other's change. When `change` throws, the lock is
    // released and nothing has been written.
    support::FileLock lock(lock_file());
    const Preferences before = read_preferences();
    Preferences after = before;
    change(after);
    // An edit without effect leaves the file untouched, and creates none where there was none.
    if (after == before) return after;
    support::remove_stale_temporaries(preferences_file());
    support::atomic_replace(preferences_file(), serialize(after));
    return after;
}

std::string serialize(const Preferences& preferences) {
    return support::dump_json(preferences.json());
}

}  // namespace quorvel::preferences
