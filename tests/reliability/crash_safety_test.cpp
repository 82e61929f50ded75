// A writer process killed (SIGKILL) at random moments over many saves never leaves a file
// that fails to parse or holds less than a whole version: the one before the interrupted
// save or the one after it. The token store is never readable by others, at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "calendars/calendars.h"
#include "fakes/temp_home.h"
#include "google_auth/google_auth.h"
#include "support/files.h"
#include "support/paths.h"

namespace quorvel::reliability {
namespace {

namespace fs = std::filesystem;
using support::ordered_json;

// Long enough texts that a save takes several writes' worth of time.
std::string padded(const std::string& head) {
    return head + std::string(1500, 'p');
}

calendars::CalendarList config_version(int n) {
    calendars::CalendarList list;
    for (int k = 0; k < 3; ++k) {
        ordered_json j = {
            {"id", "id" + std::to_string(k)},
            {"kind", "ics"},
            {"name", padded("v" + std::to_string(n) + " caf\u00e9 " + std::to_string(k))},
            {"source", "iCal subscription"},
            {"color", "#8FB4FF"},
            {"enabled", true},
            {"url", "https://example.com/" + std::to_string(k) + ".ics"}};
        list.emplace_back(j);
    }
    return list;
}

google_auth::TokenStore tokens_version(int n) {
    google_auth::TokenStore store;
    for (int k = 0; k < 3; ++k)
        store["acct" + std::to_string(k) + "@example.com"] =
            google_auth::TokenEntry::make(padded("a" + std::to_string(n) + "-" + std::to_string(k)),
                                          "r" + std::to_string(k), n + 0.5);
    return store;
}

// Which whole version a file's text is, or -1 when it is none.
int version_of_config(const std::string& text) {
    auto doc = ordered_json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.contains("calendars") || doc["calendars"].empty()) return -1;
    std::string name = doc["calendars"][0].value("name", "");
    if (name.size() < 2 || name[0] != 'v') return -1;
    int n = std::atoi(name.c_str() + 1);
    return text == calendars::serialize(config_version(n)) ? n : -1;
}

int version_of_tokens(const std::string& text) {
    auto doc = ordered_json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("acct0@example.com")) return -1;
    int n = static_cast<int>(doc["acct0@example.com"].value("expires_at", -1.0));
    ordered_json expected = ordered_json::object();
    for (const auto& [account, entry] : tokens_version(n)) expected[account] = entry.json();
    return doc == expected ? n : -1;
}

struct KeptFile {
    std::string name;
    std::function<void(int)> save;
    std::function<int(const std::string&)> version_of;
    bool secret;  // must never be readable by group or others
};

class KillDuringSaves : public ::testing::TestWithParam<KeptFile> {};

TEST_P(KillDuringSaves, FileIsAlwaysAWholeVersionAndNeverGoesBack) {
    const KeptFile& kept = GetParam();
    quorvel::testing::TempHome home;
    fs::path file = support::app_support_dir() / kept.name;
    // Kills land within a save's length of a finished one, however slow saves are here
    // (sanitizers, a busy disk): a fixed window let no save finish on a loaded machine.
    auto started = std::chrono::steady_clock::now();
    for (int k = 0; k < 3; ++k) kept.save(0);
    auto save_us = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - started)
                       .count() /
                   3;
    std::mt19937 rng(11);
    int last = 0;
    std::atomic<int> exposed{0};
    std::string exposed_name;
    for (int round = 0; round < 40; ++round) {
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // No help from the mask: a file made readable by others would show.
            ::umask(0);
            ::close(done[0]);
            for (int n = last + 1;; ++n) {
                kept.save(n);
                if (::write(done[1], "s", 1) != 1) _exit(3);
            }
        }
        ::close(done[1]);
        std::atomic<bool> writing{true};
        std::thread watcher([&] {
            while (writing) {
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(file.parent_path(), ec)) {
                    struct stat st {};
                    if (e.path().filename().string().find(kept.name) == std::string::npos) continue;
                    if (::lstat(e.path().c_str(), &st) == 0 && (st.st_mode & 077) && kept.secret &&
                        !exposed++)
                        exposed_name = e.path().filename().string();
                }
            }
        });
        // Let 0-2 saves finish, then kill somewhere inside the next ones.
        int finished = std::uniform_int_distribution<int>(0, 2)(rng);
        char byte;
        for (int k = 0; k < finished && ::read(done[0], &byte, 1) == 1; ++k) {
        }
        usleep(static_cast<useconds_t>(
            std::uniform_int_distribution<long>(0, 2 * save_us + 300)(rng)));
        kill(pid, SIGKILL);
        ::close(done[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        writing = false;
        watcher.join();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        auto text = support::read_file(file);
        ASSERT_TRUE(text) << "round " << round;
        int version = kept.version_of(*text);
        ASSERT_GE(version, last) << "round " << round << ": not a whole version, or an older one:\n"
                                 << text->substr(0, 300);
        last = version;
        if (kept.secret) {
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
    EXPECT_GT(last, 0) << "no save ever finished before a kill";
    EXPECT_EQ(exposed, 0) << exposed_name << " was readable by others";
    // Temporaries a kill left behind never replace data; a secret's are owner-only too.
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        if (kept.secret && e.path().filename().string().find(kept.name) != std::string::npos) {
            EXPECT_EQ(st.st_mode & 077, 0u) << e.path();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, KillDuringSaves,
    ::testing::Values(KeptFile{"config.json", [](int n) { calendars::save(config_version(n)); },
                               version_of_config, false},
                      KeptFile{"google_tokens.json",
                               [](int n) { google_auth::save_tokens(tokens_version(n)); },
                               version_of_tokens, true}),
    [](const auto& info) {
        return info.param.secret ? std::string("TokenStore") : std::string("CalendarList");
    });

}  // namespace
}  // namespace quorvel::reliability
