#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel::support {

using ordered_json = nlohmann::ordered_json;

// The application's JSON form: 2-space indentation, one member per line, ": " between key
// and value, pure ASCII (lower-case \uXXXX, surrogate pairs beyond the BMP), insertion
// order, no final newline.
std::string dump_json(const ordered_json& doc);

// More levels of objects and arrays than any document of ours has. A deeper one is refused
// when read: copying or writing it out recurses once per level and would run off the stack.
inline constexpr int MAX_JSON_DEPTH = 128;

// Parses JSON text; text that does not parse, or has objects and arrays nested more than
// MAX_JSON_DEPTH levels deep, gives a discarded value (is_discarded()).
ordered_json parse_json(std::string_view text);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Writes content to a new owner-only ".tmp" file in the target's folder and renames it over
// the target in one step. On any failure the temporary file is removed, the target is left
// untouched and IOError is raised.
void atomic_replace(const std::filesystem::path& target, std::string_view content);

// Appends one record to a log file in a single write; a failure to log is ignored.
void append_log(const std::filesystem::path& file, std::string_view record);

}  // namespace quorvel::support
