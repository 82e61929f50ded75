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
    virtual bool isLoginItem() = 0;
    // Adds or removes the login item; raises when it cannot.
    virtual void setLoginItem(bool enabled) = 0;
    // Runs a program with an argument vector and a time-out, capturing its outputs.
    virtual support::ProcessResult run(const std::vector<std::string>& argv,
                                       std::chrono::milliseconds timeout);
};

// The real Linux desktop: xdg-open (or the configured opener) and an XDG autostart entry,
// ~/.config/autostart/quorvel.desktop (under $XDG_CONFIG_HOME when set).
class DesktopSystem : public System {
  public:
    void open(const std::string& target) override;
    bool isLoginItem() override;
    void setLoginItem(bool enabled) override;

    static std::filesystem::path autostart_file();
};

}  // namespace quorvel::platform
