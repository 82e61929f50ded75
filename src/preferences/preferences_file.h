#pragma once
#include <filesystem>
#include <functional>

#include "preferences/preferences.h"

namespace quorvel::preferences {

// preferences.json beside the calendar list, and the lock file that every read-change-write
// of every process holds.
std::filesystem::path preferences_file();
std::filesystem::path lock_file();

// The preferences; the defaults when there is no file. A file that is there but cannot be
// read as preferences (not a regular file, over the size ceiling, not UTF-8, not a JSON
// object) raises support::UnreadableFile and is left as it is.
Preferences load();

// Reads the file under its lock, applies `change`, and writes the result (owner-only, in one
// rename) when it differs from what was read; returns the preferences as they are then. Keys
// that `change` does not touch keep what the file holds, whoever wrote them. Raises
// support::UnreadableFile, writing nothing, when the file cannot be read, and
// support::IOError when it cannot be written.
Preferences edit(const std::function<void(Preferences&)>& change);

// The JSON text of preferences as the file holds them.
std::string serialize(const Preferences& preferences);

}  // namespace quorvel::preferences
