// The parts under every file that processes share: reading only regular files of a sane
// size without ever blocking, the lock that serialises a read-change-write across threads
// and processes, writes that land whole or not at all, and noticing another's change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "support/file_lock.h"
#include "support/file_watch.h"
#include "support/shared_file.h"
#include "temp_home.h"

namespace quorvel::support {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TempHome;

// Truncates and rewrites the file in place, unlike atomic_replace, which puts a new file under the
// name. The stream closes at the end of the statement, so the text is there on return.
void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(ReadRegularFile, ReadsFilesAndLinksToThemAndRefusesEverythingElseAtOnce) {
    TempHome home;
    const fs::path dir = home.path();
    write(dir / "plain", "content");
    fs::create_symlink(dir / "plain", dir / "link");
    fs::create_directory(dir / "folder");
    // Opening a pipe for reading normally blocks until a writer comes. None ever does here, so a
    // reader that opened it carelessly would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // An endless device: reading to its end would never finish.
    fs::create_symlink("/dev/zero", dir / "zero");
    // Sparse: the size is there without writing 17 MiB.
    write(dir / "huge", "");
    // One byte over the limit, while the next file is exactly at it and must still be read.
    fs::resize_file(dir / "huge", MAX_FILE_BYTES + 1);
    write(dir / "at_ceiling", "");
    fs::resize_file(dir / "at_ceiling", MAX_FILE_BYTES);
    fs::create_symlink(dir / "gone", dir / "dangling");

    // A refused path still exists and says why in problem; a missing one has exists false and no
    // problem. A link whose target is gone counts as missing.
    struct Case {
        const char* name;
        bool exists;
        std::string problem;
    } cases[] = {
        {"plain", true, ""},
        {"link", true, ""},
        {"at_ceiling", true, ""},
        {"missing", false, ""},
        {"dangling", false, ""},
        {"folder", true, "not a regular file (a folder)"},
        {"pipe", true, "not a regular file (a named pipe)"},
        {"zero", true, "not a regular file (a device)"},
        {"huge", true, "larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        FileRead r = read_regular_file(dir / c.name);
        EXPECT_EQ(r.exists, c.exists) << c.name;
        EXPECT_EQ(r.problem, c.problem) << c.name;
        // read_file folds both answers into one: it has a value only if the path exists and
        // nothing was wrong with it.
        EXPECT_EQ(read_file(dir / c.name).has_value(), c.exists && c.problem.empty()) << c.name;
    }
    EXPECT_EQ(read_regular_file(dir / "link").content, "content");
    EXPECT_EQ(read_regular_file(dir / "at_ceiling").content.size(), MAX_FILE_BYTES);
    // "content" has 7 bytes against a limit of 6. The message gives the limit in whole MiB, and 6
    // bytes round down to 0.
    EXPECT_EQ(read_regular_file(dir / "plain", 6).problem, "larger than 0 MiB");
}

TEST(ParseJson, SaysWhyATextIsNoDocument) {
    // Byte positions count from 1 and may point just past the end: the cut-off object has 6 bytes
    // and fails at 7, the empty text at 1. Too many open brackets are reported as depth even when
    // they are never closed, so the depth limit takes precedence over the missing end. 1e383 is
    // beyond the largest double, about 1.8e308.
    struct Case {
        std::string text;
        std::string problem;
    } cases[] = {
        {"{\"a\": \"caf\xe9\"}", "not valid UTF-8 text"},
        {"{\"a\": ", "not valid JSON (at byte 7)"},
        {"", "not valid JSON (at byte 1)"},
        {std::string(MAX_JSON_DEPTH + 1, '[') + std::string(MAX_JSON_DEPTH + 1, ']'),
         "nested more than 128 levels deep"},
        {std::string(MAX_JSON_DEPTH + 1, '['), "nested more than 128 levels deep"},
        // Found by fuzz_config: an overflowing number escaped as an exception and ended the app.
        {R"([{"kind": "ics", "url": 1e383}])", "not valid JSON (a number out of range)"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_TRUE(parse_json(c.text, problem).is_discarded()) << c.text.substr(0, 20);
        EXPECT_EQ(problem, c.problem) << c.text.substr(0, 20);
    }
    std::string problem;
    // A good text gives the document and leaves problem empty, so either can be tested for
    // success.
    EXPECT_EQ(parse_json(R"({"a": [1]})", problem)["a"][0], 1);
    EXPECT_EQ(problem, "");
}

// A counter in a file, raised by read-change-write from threads of this process and from
// other processes at once: with the lock, not one raise is lost.
TEST(FileLock, SerialisesReadChangeWriteAcrossThreadsAndProcesses) {
    TempHome home;
    const fs::path counter = home.path() / "counter";
    // The lock sits on a file of its own because each raise replaces the counter by a rename; a
    // lock held on the counter would stay with the old file and exclude nobody who opens the new
    // one.
    const fs::path lock_file = FileLock::beside(counter);
    write(counter, "0");
    constexpr int PROCESSES = 3, THREADS = 3, RAISES = 150;
    auto raise = [&] {
        for (int i = 0; i < RAISES; ++i) {
            FileLock lock(lock_file);
            // Taken again by the holder, as a load inside an edit does.
            FileLock nested(lock_file);
            // The read must come after the lock is taken: two raisers that both read 5 would both
            // write 6, and one raise would be gone.
            int n = std::stoi(*read_file(counter));
            atomic_replace(counter, std::to_string(n + 1));
        }
    };
    std::vector<pid_t> children;
    for (int p = 0; p < PROCESSES; ++p) {
        // The children are forked before this test starts its threads. A fork copies only the
        // calling thread, so a mutex held by another at that moment would stay locked in the child
        // for ever.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            raise();
            // Leaves at once, so the child neither runs the rest of the test nor flushes output
            // buffers copied from the parent.
            _exit(0);
        }
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) threads.emplace_back(raise);
    for (auto& t : threads) t.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // An exception in a child would end it by a signal, which shows here and not only as a
        // wrong total.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // (3 + 3) * 150 = 900.
    EXPECT_EQ(*read_file(counter), std::to_string((PROCESSES + THREADS) * RAISES));
    struct stat st {};
    ASSERT_EQ(::stat(lock_file.c_str(), &st), 0);
    // The lock file is for its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileLock, RefusesALockFileThatIsNoFile) {
    TempHome home;
    ASSERT_EQ(::mkfifo((home.path() / "pipe.lock").c_str(), 0600), 0);
    // A pipe is refused with an error rather than waited on.
    EXPECT_THROW(FileLock(home.path() / "pipe.lock"), IOError);
    fs::create_symlink(home.path() / "elsewhere", home.path() / "link.lock");
    EXPECT_THROW(FileLock(home.path() / "link.lock"), IOError);
    // The link was not followed: otherwise opening the lock would have created the file it points
    // to.
    EXPECT_FALSE(fs::exists(home.path() / "elsewhere"));
    EXPECT_THROW(FileLock(home.path() / "missing" / "x.lock"), IOError);
}

TEST(PendingFile, ReplacesOnlyOnCommit) {
    TempHome home;
    const fs::path target = home.path() / "file";
    write(target, "old");
    {
        // The new text is already in a temporary file, but the target keeps its old content;
        // leaving the scope without commit() drops it.
        PendingFile dropped(target, "new");
        EXPECT_TRUE(fs::exists(dropped.temp_path()));
        EXPECT_EQ(*read_file(target), "old");
    }
    {
        PendingFile kept(target, "new");
        kept.commit();
    }
    EXPECT_EQ(*read_file(target), "new");
    // Covers both endings: the dropped file was removed and the committed one moved into place.
    for (auto& e : fs::directory_iterator(home.path()))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST(FileWatch, NoticesEveryKindOfChangeAndNothingElse) {
    TempHome home;
    const fs::path a = home.path() / "a", b = home.path() / "b";
    write(a, "1");
    // b does not exist yet. Being absent is a state like any other, so its creation later counts
    // as a change.
    FileWatch watch({a, b});
    EXPECT_FALSE(watch.changed());
    read_file(a);
    EXPECT_FALSE(watch.changed()) << "a read is no change";

    // The steps build on one another: b must be created before it can be written in place, and a
    // is removed last.
    struct Step {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"replaced by a rename", [&] { atomic_replace(a, "2"); }},
        {"created", [&] { write(b, "x"); }},
        {"written in place", [&] { write(b, "yy"); }},
        {"removed", [&] { fs::remove(a); }},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_TRUE(watch.changed()) << s.what;
        // changed() takes what it just saw as the new state to compare with, so one change is
        // reported once.
        EXPECT_FALSE(watch.changed()) << s.what << ", looked at twice";
    }
}

// Counts the watch's calls, which come on its own thread.
class WatchCalls {
  public:
    // The callback holds a bare pointer to this object, so the object must outlive the watch that
    // calls it.
    std::function<void()> callback() {
        return [this] {
            std::lock_guard lock(m_mutex);
            ++m_calls;
            m_cv.notify_all();
        };
    }
    int calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // True when a call beyond `seen` came within the budget.
    bool wait_beyond(int seen, std::chrono::milliseconds budget) {
        // The count is tested before any waiting, so a call that came before this line is not
        // missed.
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, budget, [&] { return m_calls > seen; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_calls = 0;
};

TEST(FileWatch, TheKernelsReportOfAChangeCallsAndSilenceDoesNot) {
    using namespace std::chrono_literals;
    TempHome home;
    // The folder does not exist yet: the watch waits for it from a parent.
    const fs::path dir = home.path() / "later" / "app";
    const fs::path a = dir / "a", b = dir / "b";
    // Declared before the watch and so destroyed after it, which keeps the callback's target alive
    // while the watch exists.
    WatchCalls calls;
    FileWatch watch({a, b}, calls.callback());
    // Long enough for a regular timer to give itself away; a silent watch stays at zero calls.
    EXPECT_FALSE(calls.wait_beyond(0, 1500ms)) << "a call with nothing changed: polling";

    struct Step {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"folder made, file created",
         [&] {
             fs::create_directories(dir);
             write(a, "1");
         }},
        {"replaced by a rename", [&] { atomic_replace(a, "2"); }},
        {"created", [&] { write(b, "x"); }},
        {"written in place", [&] { write(b, "yy"); }},
        {"removed", [&] { fs::remove(a); }},
        {"folder removed and made again",
         [&] {
             // A watch tied to the old folder would go deaf here; the step after this one checks
             // that the new folder is really being followed.
             fs::remove_all(dir);
             fs::create_directories(dir);
             write(a, "3");
         }},
        {"replaced again in the new folder", [&] { atomic_replace(a, "4"); }},
    };
    for (const auto& s : steps) {
        // Read before the change is made, so a call that arrives while act() still runs counts for
        // this step.
        int seen = calls.calls();
        s.act();
        EXPECT_TRUE(calls.wait_beyond(seen, 5000ms)) << s.what;
        // Besides checking the step, this takes in its change, so the next one is compared with
        // the present state.
        EXPECT_TRUE(watch.changed()) << s.what;
    }
    // Other files in the folder, and reads of ours, are no news.
    std::this_thread::sleep_for(200ms);
    // Read after the pause: one change can bring several calls, and late ones from the last step
    // must not be taken for news.
    int seen = calls.calls();
    // Created in place and then replaced, so both ways of changing a neighbour are tried.
    write(dir / "other", "o");
    atomic_replace(dir / "other", "p");
    read_file(a);
    EXPECT_FALSE(calls.wait_beyond(seen, 300ms));
    EXPECT_FALSE(watch.changed());
}

}  // namespace
}  // namespace quorvel::support
