#pragma once
// Files that the app, `quorvel bar` and other verbs share: read only when they are regular
// files of a sane size, with a reason when they cannot be; written whole or not at all.
#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.h"
#include "support/files.h"

namespace quorvel::support {

// Parses JSON text as parse_json does; when it gives a discarded value, `problem` says why in
// a few words ("not valid JSON (at byte 12)").
ordered_json parse_json(std::string_view text, std::string& problem);

// The largest file read. Our files hold some kilobytes; the ceiling keeps a runaway file (or
// /dev/zero behind a link) from filling memory.
inline constexpr std::size_t MAX_FILE_BYTES = std::size_t{16} << 20;

// A file read whole, or why it could not be.
struct FileRead {
    bool exists = false;  // something is at the path (a link is followed)
    std::string problem;  // why it could not be read; empty when it was
    std::string content;
    unsigned mode = 0;  // permission bits, and the times, of the file read
    timespec accessed{}, modified{};
};
// Reads a regular file (or a link to one) without ever blocking: anything else (a folder, a
// named pipe, a device) and a file over max_bytes are refused with the reason.
FileRead read_regular_file(const std::filesystem::path& path,
                           std::size_t max_bytes = MAX_FILE_BYTES);

// A file shared by the app and the command line that exists but cannot be read as what it
// should hold. It is left as it is, and nothing is saved over it.
class UnreadableFile : public IOError {
  public:
    // "can't read <holds> <file>: <reason> (left as it is)"
    UnreadableFile(const std::string& holds, const std::filesystem::path& file,
                   const std::string& reason);
    const char* kind() const noexcept override { return "UnreadableFile"; }
    const std::filesystem::path& file() const { return m_file; }
    const std::string& reason() const { return m_reason; }

  private:
    std::filesystem::path m_file;
    std::string m_reason;
};

// A save that found no room: the file is as it was; its message, for the user, says so.
QUORVEL_DEFINE_ERROR(DiskFull, IOError);

// New content for a file: written whole to a new owner-only ".tmp" file in the target's
// folder and flushed at construction, it replaces the target in one rename at commit().
// Dropped without a commit (or after a failed one), the temporary file is removed. Raises
// IOError (DiskFull, "{target}: not saved: the disk is full", when the disk or the user's
// quota has no room); the target is never touched by a failure.
class PendingFile {
  public:
    PendingFile(const std::filesystem::path& target, std::string_view content);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The temporary file, for setting its mode or times before the commit.
    const std::filesystem::path& temp_path() const { return m_temp; }
    void commit();

  private:
    std::filesystem::path m_target, m_temp;
    bool m_committed = false;
};

// A temporary file of PendingFile's for target that has not been written to for this long
// is what a save that died (killed, or the machine off) left behind.
inline constexpr std::chrono::seconds STALE_TEMPORARY_AGE{10};
// Removes those: regular files of this user beside target named as PendingFile names
// target's temporaries, unchanged for STALE_TEMPORARY_AGE. Call it only while holding the
// lock that every save of target holds, so that no other save of ours is writing one; a
// failure is ignored.
void remove_stale_temporaries(const std::filesystem::path& target);

}  // namespace quorvel::support
