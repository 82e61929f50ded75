// config.json and google_tokens.json as several processes of the real binary share them:
// edits racing each other, damaged files, things that are not files, and a running bar that
// notices what another process changed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "feed_server.h"
#include "support/files.h"
#include "temp_home.h"

// POSIX leaves it to the program to declare this; `Running` passes it to `posix_spawn` as the
// child's environment.
extern char** environ;

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using support::ordered_json;

std::vector<std::string> env_for(const TempHome& home) {
    return {"HOME=" + home.path().string(), "TZ=Europe/Berlin", "XDG_CONFIG_HOME="};
}

// The id serves as the name too, so one key finds an entry on the command line and in the checks
// afterwards.
ordered_json ics_entry(const std::string& id, const std::string& url) {
    return {{"id", id},           {"kind", "ics"},   {"name", id}, {"source", "iCal subscription"},
            {"color", "#8FB4FF"}, {"enabled", true}, {"url", url}};
}

// Every kind of edit, from several processes at once, while others list: every change is
// there at the end, and every listing saw a whole list.
TEST(SharedFiles, RacingProcessesKeepEveryEdit) {
    // Four threads stand for the processes, and each edit is a process of its own. That makes 20
    // entries of each kind.
    constexpr int PROCESSES = 4, ROUNDS = 5;
    TempHome home;
    const auto env = env_for(home);
    ordered_json list = ordered_json::array();
    // Keys look like "ren2-3". Each thread edits only entries with its own number, so the edits
    // never contradict each other and all of them can be demanded at the end; what they contend
    // for is the file.
    auto key = [](const char* kind, int p, int i) {
        return std::string(kind) + std::to_string(p) + "-" + std::to_string(i);
    };
    for (int p = 0; p < PROCESSES; ++p)
        for (int i = 0; i < ROUNDS; ++i)
            for (const char* kind : {"ren", "off", "del"})
                list.push_back(
                    ics_entry(key(kind, p, i), "https://example.com/" + key(kind, p, i) + ".ics"));
    home.write_app_file("config.json", support::dump_json({{"calendars", list}}));

    // The threads only collect failures under this lock; the main thread reports them once all
    // have been joined.
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    // The failure text uses `args[1]`, so a call needs a verb and at least one more word.
    auto expect_ok = [&](const std::vector<std::string>& args) {
        auto r = run_quorvel(args, env);
        if (r.status == 0) return r;
        std::lock_guard lock(failures_mutex);
        failures.push_back(args[1] + " " + args.back() + ": " + std::to_string(r.status) + " " +
                           r.err);
        return r;
    };
    std::atomic<bool> done{false};
    std::atomic<int> listings{0};
    std::thread lister([&] {
        while (!done) {
            auto r = expect_ok({"calendars", "--json"});
            // Parsing without exceptions gives a discarded value for bad JSON. An exception that
            // left this thread would end the whole test program.
            auto doc = ordered_json::parse(r.out, nullptr, false);
            // The 40 "ren" and "off" entries are never removed, so any listing with fewer has seen
            // a list that was cut short or empty. The "add" and "del" entries come and go and are
            // not counted on.
            if (doc.is_discarded() || doc.size() < size_t{2 * PROCESSES * ROUNDS}) {
                std::lock_guard lock(failures_mutex);
                failures.push_back("a listing that is not the whole list: " + r.out.substr(0, 200));
            }
            ++listings;
        }
    });
    std::vector<std::thread> editors;
    // `p` is captured by value because the loop changes it while the threads run.
    for (int p = 0; p < PROCESSES; ++p)
        editors.emplace_back([&, p] {
            for (int i = 0; i < ROUNDS; ++i) {
                expect_ok({"calendars", "add", "https://example.com/" + key("add", p, i) + ".ics",
                           "--name", key("add", p, i)});
                expect_ok({"calendars", "rename", key("ren", p, i), "renamed " + key("ren", p, i)});
                expect_ok({"calendars", "disable", key("off", p, i)});
                expect_ok({"calendars", "remove", key("del", p, i)});
            }
        });
    // The order matters: the lister goes on until `done` is set, so joining it first would never
    // return, and setting `done` before the editors end would leave later edits without listings
    // beside them.
    for (auto& t : editors) t.join();
    done = true;
    lister.join();
    for (const auto& f : failures) ADD_FAILURE() << f;
    // Without a single listing the check in the lister would have proved nothing.
    EXPECT_GT(listings, 0);

    auto doc = ordered_json::parse(home.read_app_file("config.json"));
    // Entries with the same address fall together in the map, so a map smaller than the list shows
    // a duplicate.
    std::map<std::string, ordered_json> by_url;
    for (const auto& e : doc["calendars"]) by_url[e["url"].get<std::string>()] = e;
    EXPECT_EQ(by_url.size(), doc["calendars"].size()) << "an entry is there twice";
    // The list began with 60 entries, lost the 20 "del" ones and gained 20 "add" ones.
    EXPECT_EQ(by_url.size(), size_t{3 * PROCESSES * ROUNDS});
    for (int p = 0; p < PROCESSES; ++p)
        for (int i = 0; i < ROUNDS; ++i) {
            auto url = [&](const char* kind) {
                return "https://example.com/" + key(kind, p, i) + ".ics";
            };
            // The presence of an entry is asserted before it is looked up, since `[]` on the map
            // would insert an empty entry for a missing address.
            ASSERT_TRUE(by_url.count(url("add"))) << key("add", p, i) << " was lost";
            EXPECT_EQ(by_url[url("add")]["name"], key("add", p, i));
            ASSERT_TRUE(by_url.count(url("ren")));
            EXPECT_EQ(by_url[url("ren")]["name"], "renamed " + key("ren", p, i))
                << "a rename was lost";
            ASSERT_TRUE(by_url.count(url("off")));
            EXPECT_EQ(by_url[url("off")]["enabled"], false) << "a disable was lost";
            EXPECT_FALSE(by_url.count(url("del"))) << key("del", p, i) << " came back";
        }
    // The backup is a whole list too: the one before the last edit.
    auto backup = ordered_json::parse(home.read_app_file("config.json.bak"), nullptr, false);
    ASSERT_FALSE(backup.is_discarded());
    // Each thread ends with a removal, so the last edit of all is one too, and the list before it
    // had one entry more: 61.
    EXPECT_EQ(backup["calendars"].size(), size_t{3 * PROCESSES * ROUNDS + 1});
}

// Sign-outs of different accounts from several processes at once: none comes back.
TEST(SharedFiles, RacingSignOutsForgetEveryAccount) {
    constexpr int PROCESSES = 4, ROUNDS = 6;
    TempHome home;
    const auto env = env_for(home);
    ordered_json store = ordered_json::object();
    auto account = [](int p, int i) {
        return "out" + std::to_string(p) + "-" + std::to_string(i) + "@example.com";
    };
    // No refresh token: a sign-out then asks nothing of the network.
    auto entry = ordered_json{{"access_token", "a"}, {"refresh_token", ""}, {"expires_at", 1.0}};
    // This account is never signed out. It must be the only one left, which shows that a sign-out
    // neither brings back another's account nor drops one it was not asked to.
    store["keep@example.com"] = entry;
    for (int p = 0; p < PROCESSES; ++p)
        for (int i = 0; i < ROUNDS; ++i) store[account(p, i)] = entry;
    home.write_app_file("google_tokens.json", support::dump_json(store));

    std::vector<std::thread> threads;
    // Counted across four threads, hence atomic; the check comes after they have been joined.
    std::atomic<int> failed{0};
    for (int p = 0; p < PROCESSES; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < ROUNDS; ++i)
                if (run_quorvel({"accounts", "sign-out", account(p, i)}, env).status != 0) ++failed;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 0);
    auto r = run_quorvel({"accounts"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "keep@example.com\n");
    struct stat st {};
    // The lock file stays beside the store after the last sign-out, and only its owner may read or
    // write it. The mask leaves the permission bits and drops the file type.
    ASSERT_EQ(::stat((home.app_dir() / "google_tokens.json.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A list that cannot be read is reported by listing and by every edit, in one line, with
// status 1; neither it nor the backup of the last good list is written.
TEST(SharedFiles, DamagedListIsReportedAndLeftAsItIs) {
    // Each text breaks a different rule. The lone byte E9 is a Latin-1 letter and no UTF-8; the
    // name 7 is valid JSON of the wrong type; byte 58 is the "]" after the trailing comma; and 300
    // arrays inside one object go 301 levels deep, past the limit of 128.
    struct Case {
        std::string text;
        std::string reason;
    } cases[] = {
        {"{\"calendars\": [{\"kind\": \"ics\", \"url\": \"https://a/b.ics\", \"name\": "
         "\"Caf\xe9\"}]}",
         "not valid UTF-8 text"},
        {R"({"calendars": [{"kind": "ics", "url": "https://a/b.ics", "name": 7}]})",
         "calendar 1 has a \"name\" that is not a text"},
        {R"({"calendars": [{"kind": "ics", "url": "https://a/b.ics"},]})",
         "not valid JSON (at byte 58)"},
        {"{\"calendars\": " + std::string(300, '[') + std::string(300, ']') + "}",
         "nested more than 128 levels deep"},
    };
    // Reading and editing verbs must answer alike. That no calendar "abc" exists does not show,
    // because the damaged list is reported first.
    const std::vector<std::vector<std::string>> commands = {
        {"calendars"},
        {"calendars", "--json"},
        {"calendars", "add", "https://example.com/new.ics"},
        {"calendars", "add-google", "me@corp.com", "primary"},
        {"calendars", "remove", "abc"},
        {"calendars", "rename", "abc", "Name"},
        {"calendars", "enable", "abc"},
        {"calendars", "disable", "abc"},
        {"events"},
    };
    for (const auto& c : cases) {
        TempHome home;
        home.write_app_file("config.json", c.text);
        // A good backup whose text differs from the damaged list, so that an edit which copied the
        // list over it would be noticed below.
        home.write_app_file("config.json.bak", R"({"calendars": []})");
        const std::string line = "quorvel: can't read the calendar list " +
                                 (home.app_dir() / "config.json").string() + ": " + c.reason +
                                 " (left as it is)\n";
        for (const auto& args : commands) {
            auto r = run_quorvel(args, env_for(home));
            EXPECT_EQ(r.status, 1) << args.back() << ": " << c.reason;
            EXPECT_EQ(r.err, line) << args.back();
            EXPECT_EQ(r.out, "") << args.back();
        }
        // Compared after all the commands have run on the same home, so a write by any one of them
        // is caught.
        EXPECT_EQ(home.read_app_file("config.json"), c.text);
        EXPECT_EQ(home.read_app_file("config.json.bak"), R"({"calendars": []})");
    }
    // The token store alike.
    TempHome home;
    // Valid JSON this time, but the account's entry is an array where an object is needed.
    home.write_app_file("google_tokens.json", "{\"a@example.com\": [1]}");
    const std::string line = "quorvel: can't read the token store " +
                             (home.app_dir() / "google_tokens.json").string() +
                             ": the entry of an account is not a JSON object (left as it is)\n";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"accounts"}, {"accounts", "sign-out", "a@example.com"}}) {
        auto r = run_quorvel(args, env_for(home));
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_EQ(r.err, line) << args.back();
    }
    EXPECT_EQ(home.read_app_file("google_tokens.json"), "{\"a@example.com\": [1]}");
}

// A named pipe, a link to /dev/zero or a file of some hundred megabytes where a file belongs:
// every verb that reads it answers at once with the reason (each of these used to hang or
// fill memory).
TEST(SharedFiles, ThingsThatAreNotFilesAreRefusedAtOnce) {
    // `make` puts the thing at the given path. Opening a pipe that has no writer would block a
    // plain read, and /dev/zero never comes to an end.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string reason;
    } cases[] = {
        {"named pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         "not a regular file (a named pipe)"},
        {"link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         "not a regular file (a device)"},
        {"214 MB file",
         [](const fs::path& f) {
             // The stream closes at the end of this statement, and only then is the file
             // stretched. The added bytes read as zeros and, where the file system keeps sparse
             // files, take up hardly any disk. 214,000,000 bytes are well over the limit of
             // 16,777,216.
             std::ofstream(f) << "{";
             fs::resize_file(f, 214'000'000);
         },
         "larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        for (const char* name : {"config.json", "google_tokens.json"}) {
            TempHome home;
            // `make` works on the path directly, so the directory has to be there first.
            fs::create_directories(home.app_dir());
            c.make(home.app_dir() / name);
            // The same things are tried in the place of both files; this picks the words of the
            // message and the verbs that read the file.
            const bool list = std::string(name) == "config.json";
            const std::string line = std::string("quorvel: can't read the ") +
                                     (list ? "calendar list " : "token store ") +
                                     (home.app_dir() / name).string() + ": " + c.reason +
                                     " (left as it is)\n";
            const std::vector<std::vector<std::string>> commands =
                list ? std::vector<std::vector<std::string>>{{"calendars"},
                                                             {"calendars", "add",
                                                              "https://example.com/a.ics"}}
                     : std::vector<std::vector<std::string>>{
                           {"accounts"}, {"accounts", "sign-out", "a@example.com"}};
            for (const auto& args : commands) {
                auto r = run_quorvel(args, env_for(home));
                EXPECT_EQ(r.status, 1) << c.what << " " << name << " " << args.back();
                EXPECT_EQ(r.err, line) << c.what;
            }
            if (!list) {
                // A Google calendar's read fails at once with the reason; the bar goes on.
                home.write_app_file("config.json", R"({"calendars": [{"id": "g1", "kind": )"
                                                   R"("google", "name": "Work", "enabled": true, )"
                                                   R"("account": "a@example.com", )"
                                                   R"("calendar_id": "primary"}]})");
                auto bar = run_quorvel({"bar", "--once", "--format", "waybar"}, env_for(home));
                EXPECT_EQ(bar.status, 0) << c.what;
                auto doc = ordered_json::parse(bar.out, nullptr, false);
                ASSERT_FALSE(doc.is_discarded()) << bar.out;
                EXPECT_EQ(doc["class"], "error") << c.what;
                // Only the start is compared. The calendar's name leads, as this failure belongs
                // to one calendar and not to the whole list, and the apostrophe is escaped for
                // markup.
                EXPECT_TRUE(doc["tooltip"].get<std::string>().starts_with(
                    "Work: can&#39;t read the token store"))
                    << c.what << ": " << doc["tooltip"];
                continue;
            }
            // The bar shows the failure, and its tooltip says why.
            auto bar = run_quorvel({"bar", "--once", "--format", "waybar"}, env_for(home));
            EXPECT_EQ(bar.status, 0) << c.what;
            auto doc = ordered_json::parse(bar.out, nullptr, false);
            ASSERT_FALSE(doc.is_discarded()) << bar.out;
            EXPECT_EQ(doc["class"], "error");
            // As waybar's markup has it.
            EXPECT_EQ(doc["tooltip"], "can&#39;" + line.substr(13, line.size() - 14)) << c.what;
            // The `calendars add` above failed to read the list and so must not have made a backup
            // of it either.
            EXPECT_FALSE(fs::exists(home.app_dir() / "config.json.bak"));
        }
    }
}

// A running program whose standard output is read line by line as it comes.
class Running {
  public:
    // The first element must be a path, as `posix_spawn` does not search `PATH`.
    explicit Running(const std::vector<std::string>& argv) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child writes to the pipe as its standard output and has no use for the reading end.
        // The parent closes its own copy of the writing end after the spawn; were that left open,
        // a read would never see the end of the output when the child exits.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> args;
        // The pointers borrow from `argv`, which lives until the spawn has returned. The list must
        // end in a null pointer.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
        // After a throw from the constructor the destructor does not run, so it only ever signals
        // a child that was started.
        if (rc != 0) throw std::runtime_error("posix_spawn");
    }
    // The wait collects the child, so that none is left as a zombie. It blocks until the child has
    // ended after the signal.
    ~Running() {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_out);
    }
    // The tests start the program through /usr/bin/env, which replaces itself with it, so this is
    // the program's own process id.
    pid_t pid() const { return m_pid; }
    // The next whole line, or nullopt when none comes within `wait`.
    std::optional<std::string> next_line(std::chrono::seconds wait) {
        // The deadline is set once, so output that comes in pieces does not lengthen the wait.
        auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            // The buffer is searched before anything is read: when one read brings several lines,
            // the later calls hand them out one by one, without their newline.
            if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{m_out, POLLIN, 0};
            // A timeout or an interrupted call goes back to the top, where the time left is worked
            // out anew and ends the wait if it is used up.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(m_out, buf, sizeof buf);
            // At the end of the output, a last piece without a newline is not returned.
            if (n <= 0) return std::nullopt;
            m_buffer.append(buf, static_cast<size_t>(n));
        }
    }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    // Holds what was read beyond the last line returned, and is kept from call to call.
    std::string m_buffer;
};

// A running bar picks up a list changed by another process at once: here a failing calendar
// removed and a good one added. Its own schedule would fetch again only after 30 s or more.
TEST(BarVerb, NoticesAChangeOfTheListByAnotherProcess) {
    TempHome home;
    FeedServer feed;
    feed.serve("/good.ics",
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:d1\r\n"
               "DTSTAMP:20261201T000000Z\r\nDTSTART:20261215T100000Z\r\nDTEND:20261215T103000Z\r\n"
               "SUMMARY:Standup\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    feed.serve("/gone.ics", "", 404);
    const auto env = env_for(home);
    ASSERT_EQ(run_quorvel({"calendars", "add", feed.url("/gone.ics")}, env).status, 0);
    // A line of the listing begins with the calendar's id of 12 characters, which the removal
    // below needs.
    std::string gone_id = run_quorvel({"calendars"}, env).out.substr(0, 12);

    // `env` sets the variables and then runs the binary, because `Running` itself passes on the
    // environment of the test.
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& e : env) argv.push_back(e);
    for (const char* a : {QUORVEL_BINARY, "bar", "--now", "2026-12-15T09:00:00Z"})
        argv.push_back(a);
    Running bar(argv);
    auto first = bar.next_line(std::chrono::seconds(30));
    ASSERT_EQ(first, " \u26a0");
    // Taken before the list changes, to be compared at the end: a later fetch of the removed
    // calendar would raise it.
    const int gone_hits = feed.hits("/gone.ics");

    ASSERT_EQ(run_quorvel({"calendars", "remove", gone_id}, env).status, 0);
    ASSERT_EQ(run_quorvel({"calendars", "add", feed.url("/good.ics")}, env).status, 0);
    std::optional<std::string> line;
    // Between the removal and the addition the bar may print other lines, so they are passed over
    // until one names the meeting. The loop also ends when no line comes for 20 seconds.
    do line = bar.next_line(std::chrono::seconds(20));
    while (line && line->find("Standup") == std::string::npos);
    ASSERT_TRUE(line) << "the bar kept its old list";
    EXPECT_EQ(line->rfind("  Standup \u00b7 ", 0), 0u) << *line;
    EXPECT_EQ(feed.hits("/gone.ics"), gone_hits) << "the removed calendar was read again";
}

// How many inotify instances a process holds open.
int inotify_descriptors(pid_t pid) {
    int count = 0;
    // With an error code, a process that is gone or a descriptor closed meanwhile is simply not
    // counted. The kernel shows an inotify instance as a link with this fixed text.
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (fs::read_symlink(fd.path(), ec).string() == "anon_inode:inotify") ++count;
    return count;
}

// Only a bar that keeps running watches the shared files; `bar --once` reads them once and
// opens no kernel watch (closing one cost more than half of its run). Seen while each waits
// for its slow feed.
TEST(BarVerb, OnlyARunningBarWatchesTheSharedFiles) {
    TempHome home;
    FeedServer feed;
    FeedAnswer slow;
    slow.body = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";
    // Long enough to look at the bar's open descriptors while its fetch still waits for the
    // answer.
    slow.delay = std::chrono::milliseconds(1500);
    feed.serve("/slow.ics", slow);
    const auto env = env_for(home);
    ASSERT_EQ(run_quorvel({"calendars", "add", feed.url("/slow.ics")}, env).status, 0);
    for (bool once : {true, false}) {
        SCOPED_TRACE(once ? "bar --once" : "bar");
        std::vector<std::string> argv = {"/usr/bin/env"};
        for (const auto& e : env) argv.push_back(e);
        argv.push_back(QUORVEL_BINARY);
        argv.push_back("bar");
        if (once) argv.push_back("--once");
        // Earlier commands and the first round may have asked for the feed already, so only a rise
        // above this count shows that the bar now running has done so.
        const int hits = feed.hits("/slow.ics");
        Running bar(argv);
        // Polls every 10 ms for at most five seconds. Looking at the descriptors before the
        // request has come in could miss watches not yet laid.
        for (int i = 0; i < 500 && feed.hits("/slow.ics") == hits; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(feed.hits("/slow.ics"), hits) << "the bar never asked for its feed";
        // Its watches are laid before the first fetch, which now waits for the feed.
        EXPECT_EQ(inotify_descriptors(bar.pid()) > 0, !once);
        // An empty line is expected, not the absence of one: `next_line` would give nullopt if
        // nothing came.
        EXPECT_EQ(bar.next_line(std::chrono::seconds(30)), "");  // no meeting in the feed
    }
}

}  // namespace
}  // namespace quorvel::testing
