#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::testing {

// A fresh temporary HOME for one test: HOME points at it and XDG_CONFIG_HOME is unset, so
// the application-support folder is <home>/.config/Quorvel. Removed with everything in it.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path app_dir() const { return m_path / ".config" / "Quorvel"; }
    // Writes a file (creating its folder), relative to the application-support folder.
    void write_app_file(const std::string& name, const std::string& content) const;
    std::string read_app_file(const std::string& name) const;

  private:
    std::filesystem::path m_path;
    std::string m_old_home;
    bool m_had_home = false;
};

// Runs the quorvel executable with arguments (each a separate word, no shell) and the given
// extra environment; returns exit status and both outputs.
struct CommandResult {
    int status;
    std::string out, err;
};
CommandResult run_quorvel(const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {});

std::string test_data(const std::string& name);

}  // namespace quorvel::testing
