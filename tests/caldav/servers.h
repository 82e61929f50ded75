#pragma once
// The CalDAV servers the tests start on loopback: Radicale and Xandikos as Debian ships them,
// and a small fake (tests/data/caldav/fake_caldav.py) for the shapes and failures of others.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

// A folder of its own, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// A program started by a test and ended (SIGTERM, then SIGKILL) when it goes.
class Server {
  public:
    Server(const std::vector<std::string>& argv, const std::filesystem::path& log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

  private:
    pid_t m_pid = -1;
};

int free_port();
// Waits until something accepts connections on the port (at most 20 s); raises otherwise.
void wait_for_port(int port);

class Radicale {
  public:
    // Users with their passwords, in an htpasswd file; every user sees only their own.
    explicit Radicale(const std::vector<std::pair<std::string, std::string>>& users);
    std::string url(const std::string& path = "/") const;
    // A calendar collection (MKCOL), optionally holding to-dos only.
    void make_calendar(const std::string& user, const std::string& password,
                       const std::string& path, const std::string& name, const std::string& color,
                       bool todos_only = false) const;
    void put(const std::string& user, const std::string& password, const std::string& path,
             const std::string& ics) const;

  private:
    ScratchDir m_dir;
    int m_port;
    std::unique_ptr<Server> m_server;
};

class Xandikos {
  public:
    Xandikos();  // with its default calendar at /user/calendars/calendar/
    std::string url(const std::string& path = "/") const;

  private:
    ScratchDir m_dir;
    int m_port;
    std::unique_ptr<Server> m_server;
};

class FakeCaldav {
  public:
    // mode and arguments as fake_caldav.py takes them; the password is "s3cret-fake".
    explicit FakeCaldav(const std::string& mode, const std::string& base = "",
                        const std::string& target = "");
    std::string url(const std::string& path = "/") const;
    const std::filesystem::path& data() const { return m_dir.path(); }
    void set_calendar(const std::string& resources, const std::string& ctag) const;
    // How many requests it has answered of this method, or of this method and path.
    int count(const std::string& method) const;

  private:
    ScratchDir m_dir;
    int m_port = 0;
    std::unique_ptr<Server> m_server;
};

inline const std::string FAKE_PASSWORD = "s3cret-fake";

std::string read_file(const std::filesystem::path& path);
// The calendar resources of tests/data/caldav/resources.ics (series with an override, a
// declined meeting, a lunch), each a VCALENDAR of its own; feed.ics holds them as one feed.
std::vector<std::string> resources();

}  // namespace quorvel::testing
