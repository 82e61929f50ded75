#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "support/app_memory.h"

namespace quorvel::support {
namespace {

long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Runs in a child of its own, so that no other test's memory moves the figures.
[[noreturn]] void read_on_a_thread_then_give_back() {
    constexpr size_t block = 2048, total = 32 * 1024 * 1024;
    std::vector<void*> kept;
    // A thread of its own, as the app's reads run: its blocks come from an arena of its own.
    std::thread reader([&] {
        std::vector<void*> blocks;
        for (size_t n = 0; n < total / block; ++n) {
            void* p = std::malloc(block);
            std::memset(p, 'x', block);
            blocks.push_back(p);
        }
        // A few blocks stay, spread out, as a read's results do: the arena cannot simply
        // shrink from its top.
        for (size_t n = 0; n < blocks.size(); ++n) {
            if (n % 256 == 0)
                kept.push_back(blocks[n]);
            else
                std::free(blocks[n]);
        }
    });
    reader.join();
    const long before = resident_bytes();
    give_back_freed_memory();
    const long after = resident_bytes();
    if (before - after < 16 * 1024 * 1024) {
        std::fprintf(stderr, "resident %ld -> %ld bytes\n", before, after);
        std::exit(1);
    }
    for (void* p : kept) std::free(p);
    std::exit(0);
}

}  // namespace

TEST(GiveBackMemory, FreePagesLeftByAReadOnAnotherThreadGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory its own way";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(read_on_a_thread_then_give_back(), ::testing::ExitedWithCode(0), "");
}

}  // namespace quorvel::support
