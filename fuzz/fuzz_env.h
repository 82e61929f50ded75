#pragma once
// What the fuzz programs share: a private HOME, a fixed clock and zone, and a loopback server
// that answers every request with the body under test.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::fuzz {

// Once per process: HOME becomes a new temporary folder (removed at exit), TZ Europe/Berlin,
// and the clock stands at 2024-05-02T10:00:00+02:00.
void setup_process();
std::filesystem::path app_dir();
// Writes a file of the application-support folder, creating the folder.
void write_app_file(const std::string& name, std::string_view content);
void remove_app_file(const std::string& name);

// Stops the program the way a sanitizer finding does, so libFuzzer keeps the input.
[[noreturn]] void finding(const std::string& what);

// A loopback HTTP server, started on first use, answering every GET and POST on any path
// with the current status and body.
class BodyServer {
  public:
    static BodyServer& instance();
    // "http://127.0.0.1:{port}"
    std::string base() const;
    void answer(int status, std::string body, std::string content_type = "application/json");

  private:
    BodyServer();
    struct Impl;
    std::shared_ptr<Impl> m;
};

}  // namespace quorvel::fuzz
