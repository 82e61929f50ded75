#pragma once
// Self-update: the feed check, and the download, verification,
// installation and relaunch. Knows nothing of the application core: the core decides when
// to check, shows the progress texts and ends the program after a successful installation.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quorvel::updater {

// The feed was read but does not describe a version the way a feed must.
using support::Error;
QUORVEL_DEFINE_ERROR(FeedError, Error);
// This build has no feed address (Linux builds, updated by the package manager): there is
// nothing to ask. fetch_update raises it; check_for_update gives nothing without logging.
QUORVEL_DEFINE_ERROR(NoUpdateFeed, FeedError);

// One available update, as fetch_update found it in the feed.
struct UpdateInfo {
    std::string version;  // exactly as published
    std::string url;
    std::string notes;  // the feed's text, the JSON text of any other value, or empty
    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// Version numbers: each maximal run of digits, as a decimal text without leading zeros
// ("0" for zero), so that runs of any length compare and print as whole numbers.
using VersionNumbers = std::vector<std::string>;

// The runs of digits of a text; (0) when there is none.
VersionNumbers parse_version(std::string_view text);
// Element by element from the left; a list that begins the other is smaller.
int compare_versions(const VersionNumbers& a, const VersionNumbers& b);
// "(2, 50)", and "(0,)" for a single number.
std::string format_numbers(const VersionNumbers& numbers);

// True when the build has an update feed address, so the core polls and checks at all.
bool has_update_feed();

// Reads the feed: an UpdateInfo when it publishes a newer version with an address, else
// nothing. Raises on every failure (support::NetworkError, Timeout, HTTPError, JSONError,
// FeedError, NoUpdateFeed), so a failure is never taken for "no update".
std::optional<UpdateInfo> fetch_update();
// The silent form: a failure becomes the "check failed: {kind}: {message}" entry and nothing.
std::optional<UpdateInfo> check_for_update();

// ~/.config/Quorvel/updater.log (the application-support folder).
std::filesystem::path log_path();
// Appends "YYYY-MM-DDTHH:MM:SS  {message}\n"; any failure is ignored.
void log_line(const std::string& message);

// ---- Download, verification, installation ----

using ProgressCallback = std::function<void(const std::string&)>;
// Starts a program detached from this one; the default is support::spawn_detached. The core
// may pass its own (the relaunch must outlive the application).
using DetachedStarter = std::function<void(const std::vector<std::string>&)>;

inline constexpr uint64_t PIECE_SIZE = 1048576;
// Largest disk image downloaded (a few megabytes in practice): a host that sends more, or
// announces more, cannot fill the disk.
inline constexpr size_t MAX_IMAGE_BYTES = 256u * 1024 * 1024;
inline constexpr std::chrono::seconds DOWNLOAD_TIMEOUT{120};
inline constexpr std::chrono::seconds FEED_TIMEOUT{20};

// Downloads, mounts, verifies, installs and starts the relaunch. True when the new version
// is installed and its relaunch started; false after the progress text that says which step
// failed. Never raises. The image is detached and deleted before it returns, in every case.
bool download_and_install(const UpdateInfo& info, const ProgressCallback& progress_cb = {},
                          const DetachedStarter& start_detached = {});

enum class DownloadFile {
    replace,     // an earlier file at dest is overwritten
    create_new,  // dest must not exist yet
};
// Stores the body at url into dest in pieces of 1 MiB, reporting percents when the size is
// announced. Raises on any network or file failure. timeout limits connecting and each wait.
// The file is created owner-only and never opened through a symbolic link.
void download(const std::string& url, const std::filesystem::path& dest,
              const ProgressCallback& progress_cb = {},
              std::chrono::seconds timeout = DOWNLOAD_TIMEOUT,
              DownloadFile mode = DownloadFile::replace);
// The expected team's signature and an accepting security assessment; never raises.
bool verify_app(const std::filesystem::path& app_path);
// Replaces the installed bundle: silently when the user owns it, else through osascript's
// administrator prompt. version is only shown in the prompt.
bool install_app(const std::filesystem::path& app_in_dmg, const std::string& version = "");

// The team of codesign's report (its lines of key=value): the value of its TeamIdentifier
// line, when it has exactly one; nothing otherwise.
std::optional<std::string> signing_team(std::string_view report);

// "Quorvel_{version}.dmg" in folder, the version kept to [A-Za-z0-9._-]. The installer's
// folder is a new private one in the temporary folder.
std::filesystem::path dmg_path(const std::filesystem::path& folder, const std::string& version);

// ---- Quoting for the two commands given to a shell ----

// One POSIX shell word: unchanged when made only of [A-Za-z0-9_@%+=:,./-] and not empty,
// else in single quotes with each ' written as '"'"'.
std::string shell_quote(std::string_view word);
// An AppleScript string literal: backslashes doubled, then \ before each ", in "…".
std::string applescript_string(std::string_view text);

// The administrator's shell command: remove, copy, then give the user the installed bundle.
std::string admin_shell_command(const std::string& app_in_dmg, const std::string& user);
// "Quorvel is installing update{ vlabel}. This replaces …"
std::string admin_prompt(const std::string& version);
// do shell script "…" with prompt "…" with administrator privileges
std::string admin_statement(const std::string& shell_command, const std::string& prompt);
// "sleep 2; /usr/bin/open /Applications/Quorvel.app", the last two quoted as shell words.
std::string relaunch_command();

}  // namespace quorvel::updater
