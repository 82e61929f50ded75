#pragma once
// The update host on the loopback interface, and the fake installer
// tools of tests/fakes/tools placed through settings.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace quorvel::testing {

// How the host serves one file.
struct Served {
    std::string body;
    int status = 200;
    bool announce_length = true;               // false: chunked, no Content-Length
    std::optional<size_t> cut_at;              // close the connection after this many bytes
    std::chrono::milliseconds piece_delay{0};  // pause before each 256 KiB piece
    std::string content_type = "application/octet-stream";
    std::string location;  // a Location header (for redirects)
};

class UpdateHost {
  public:
    UpdateHost();
    ~UpdateHost();
    UpdateHost(const UpdateHost&) = delete;
    UpdateHost& operator=(const UpdateHost&) = delete;

    std::string url(const std::string& path) const;
    std::string feed_url() const { return url(FEED_PATH); }
    // Serves path (any path: the feed, images, redirects are not needed).
    void serve(const std::string& path, Served what);
    void set_feed(const std::string& json, int status = 200);
    // The Cache-Control header of every request for path, in order.
    std::vector<std::string> cache_controls(const std::string& path) const;
    int requests(const std::string& path) const;

    static constexpr const char* FEED_PATH = "/feed/quorvel/latest.json";

  private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, Served> m_files;
    std::map<std::string, std::vector<std::string>> m_seen;
};

// tests/fakes/tools.
std::filesystem::path fake_tools_dir();

// Names a bundle chooses for itself, which codesign's report repeats (empty: the usual).
struct BundleNames {
    std::string executable;  // the file in Contents/MacOS
    std::string identifier;  // the signing identifier
};
// A bundle folder "Quorvel.app" under top, "signed" by team (no signature when empty).
void make_bundle(const std::filesystem::path& top, const std::string& team,
                 const std::string& marker = "new", const BundleNames& names = {});
// A fake disk image: the tar archive of top's contents (the image's top level) and the
// trailer that the fake hdiutil requires, so a truncated image fails to mount.
std::string make_image(const std::filesystem::path& top);

// For one test: a private temporary folder (TMPDIR), the fake tools and an install path in
// settings, the expected team, and the fakes' controls in the environment. Everything is
// restored when it goes.
class FakeInstaller {
  public:
    explicit FakeInstaller(const std::string& team = "QRVL123456");
    ~FakeInstaller();
    FakeInstaller(const FakeInstaller&) = delete;
    FakeInstaller& operator=(const FakeInstaller&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path tmp_dir() const { return m_root / "tmp"; }
    std::filesystem::path install_path() const;
    std::filesystem::path prompt_file() const { return m_root / "prompt.txt"; }
    // Sets an environment variable for this test (FAKE_HDIUTIL_FAIL, FAKE_SPCTL_STATUS, …).
    void set_env(const std::string& name, const std::string& value);
    // Each fake tool's calls, one line each: the tool's name and arguments, tab-separated.
    std::vector<std::string> calls() const;
    std::vector<std::string> calls_of(const std::string& tool) const;
    // What is left in the temporary folder (names only).
    std::vector<std::string> tmp_entries() const;

  private:
    std::filesystem::path m_root;
    std::map<std::string, std::optional<std::string>> m_saved_env;
};

}  // namespace quorvel::testing
