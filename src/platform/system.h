#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace quorvel::platform {

// What the application asks of the desktop beyond its own windows: opening links and files,
// the login item, and running programs. Main thread unless said otherwise.
class System {
  public:
    virtual ~System() = default;
    // Opens a link or file with the desktop's handler, detached, as one argument (no shell).
    virtual void open(const std::string& target) = 0;
    // Whether the application starts at login.
    virtual bool is_login_item() = 0;
    // Adds or removes the login item; raises when it cannot.
    virtual void set_login_item(bool enabled) = 0;
    // Whether the login item would start a program that is not installed (a build tree's).
    virtual bool login_item_is_build() { return false; }
    // Runs a program with an argument vector and a time-out, capturing its outputs.
    virtual support::ProcessResult run(const std::vector<std::string>& argv,
                                       std::chrono::milliseconds timeout);
};

// The real Linux desktop: xdg-open (or the configured opener) and an XDG autostart entry,
// ~/.config/autostart/quorvel.desktop (under $XDG_CONFIG_HOME when set), a copy of the
// installed desktop entry.
class DesktopSystem : public System {
  public:
    // The desktop entry's name: share/applications/APP_ID.desktop of an install.
    static constexpr const char* APP_ID = "org.quorvel.Quorvel";
    static constexpr const char* DESKTOP_FILE = "org.quorvel.Quorvel.desktop";

    void open(const std::string& target) override;
    bool is_login_item() override;
    void set_login_item(bool enabled) override;
    bool login_item_is_build() override;

    static std::filesystem::path autostart_file();
    // The autostart entry for `program` given the search path `path_env`: the installed
    // desktop entry (or the build tree's copy beside the program) with Exec=quorvel when
    // that name finds this very program on the path, else its absolute path.
    static std::string autostart_entry(const std::filesystem::path& program,
                                       const std::string& path_env);
    // The installed desktop entry of `program`, if it is installed (bin/../share/...).
    static std::filesystem::path installed_entry(const std::filesystem::path& program);
};

}  // namespace quorvel::platform
