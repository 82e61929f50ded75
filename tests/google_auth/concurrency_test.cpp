/*
 * Stress test for several threads changing one token store. All starting accounts are seeded
 * before any thread runs; each round then starts three writers and joins them before the next,
 * while the reader runs across all rounds. Exceptions from the writers are collected and reported
 * at the end, when the final store is checked account by account.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <exception>
#include <thread>

#include "google_fixture.h"
#include "support/files.h"

namespace quorvel::google_auth {
namespace {

using namespace std::chrono_literals;

// A refresh, a sign-in and a sign-out run at once, round after round, while another thread
// keeps reading the file as it is on disk. Every account that should stay does, and no read
// ever sees a half-written store.
TEST_F(GoogleTest, RefreshSignInAndSignOutAtOnceKeepEveryAccount) {
    constexpr int ROUNDS = 8;
    // Slow answers widen the windows in which the three overlap.
    google.delay("/token", 30ms);
    google.delay("/revoke", 30ms);
    const std::string keep = "keep@example.com";
    // No writer touches this account, so it must be in each read and keep its first token to the
    // end.
    auto kept = seed(keep, support::now_seconds() + 3000);
    std::vector<FakeGoogle::Grant> refreshed;
    for (int i = 0; i < ROUNDS; ++i) {
        // An expiry of 1 is one second after the epoch, long past, so access_token has to refresh.
        refreshed.push_back(seed("refresh" + std::to_string(i) + "@example.com", 1));
        seed("leave" + std::to_string(i) + "@example.com", 1);
        google.add_account("new" + std::to_string(i) + "@example.com");
    }

    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!done) {
            auto text = support::read_file(token_file());
            // With exceptions off, bad JSON gives a discarded value. A missing file becomes an
            // empty text, which is discarded too and counts as torn.
            auto doc = nlohmann::json::parse(text.value_or(""), nullptr, false);
            if (doc.is_discarded() || !doc.contains(keep)) ++torn;
            ++reads;
        }
    });

    std::vector<std::exception_ptr> failures;
    std::mutex failures_mutex;
    auto run = [&](std::function<void()> f) {
        // An exception that leaves a thread's function ends the whole process, so it is kept for
        // the main thread. f is captured by value because run returns, and its parameter dies,
        // while the thread may still be working.
        return std::thread([&, f] {
            try {
                f();
            } catch (...) {
                std::lock_guard lock(failures_mutex);
                failures.push_back(std::current_exception());
            }
        });
    };
    for (int i = 0; i < ROUNDS; ++i) {
        std::string n = std::to_string(i);
        // Set before the threads start, and the join below keeps rounds apart, so each sign-in
        // gets its own round's account.
        google.choose_account("new" + n + "@example.com");
        FakeBrowser browser;
        auto open = browser.opener();
        std::thread threads[] = {run([n] { access_token("refresh" + n + "@example.com"); }),
                                 run([open] { sign_in(10s, open); }),
                                 run([n] { sign_out("leave" + n + "@example.com"); })};
        for (auto& t : threads) t.join();
    }
    // The reader loops until this is set, so it must come before the join.
    done = true;
    reader.join();
    for (auto& f : failures) EXPECT_NO_THROW(std::rethrow_exception(f));

    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    TokenStore store = load_tokens();
    ASSERT_EQ(store.count(keep), 1u);
    EXPECT_EQ(store.at(keep).access_token(), kept.access_token);
    for (int i = 0; i < ROUNDS; ++i) {
        std::string n = std::to_string(i);
        EXPECT_EQ(store.count("new" + n + "@example.com"), 1u) << n;
        EXPECT_EQ(store.count("leave" + n + "@example.com"), 0u) << n;
        ASSERT_EQ(store.count("refresh" + n + "@example.com"), 1u) << n;
        // The refreshed token reached the disk.
        const auto& e = store.at("refresh" + n + "@example.com");
        EXPECT_NE(e.access_token(), refreshed[i].access_token) << n;
        EXPECT_GT(e.expires_at(), support::now_seconds()) << n;
    }
    // With 8 rounds this is 1 + 2 * 8 = 17: the kept account, 8 refreshed and 8 new, with the 8
    // that left gone.
    EXPECT_EQ(store.size(), 1u + 2u * ROUNDS);
    EXPECT_EQ(store_mode(), 0600u);
}

}  // namespace
}  // namespace quorvel::google_auth
