#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/short_run.h"

namespace quorvel::support {
namespace {

struct Mapping {
    bool found = false;
    std::string name;
    bool huge_pages_allowed = false;
};

// The mapping of this process that holds address `at`, from /proc/self/smaps.
Mapping mapping_of(const void* at) {
    const auto a = reinterpret_cast<std::uintptr_t>(at);
    std::ifstream smaps("/proc/self/smaps");
    Mapping m;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 &&
            line.find(':') > line.find(' ')) {
            if (inside) break;
            inside = a >= lo && a < hi;
            if (inside) {
                m.found = true;
                auto slash = line.find_last_of(' ');
                m.name = line.substr(slash + 1);
            }
        } else if (inside && line.rfind("THPeligible:", 0) == 0) {
            m.huge_pages_allowed = line.find('1') != std::string::npos;
        }
    }
    return m;
}

bool system_leaves_huge_pages_to_programs() {
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string mode;
    std::getline(f, mode);
    return mode.find("[madvise]") != std::string::npos ||
           mode.find("[always]") != std::string::npos;
}

void fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::exit(1);
}

// Runs in a child of its own: the call changes how the whole process allocates.
void short_run_heap() {
    reuse_freed_memory_for_a_short_run();
    constexpr size_t size = 16 * 1024 * 1024;  // a feed's body: by default a mapping of its own
    auto* body = static_cast<char*>(std::malloc(size));
    if (!body) fail("no memory");
    std::memset(body, 'x', size);
    Mapping m = mapping_of(body + size / 2);
    if (!m.found) fail("the block is in no mapping");
    if (m.name != "[heap]")
        fail(("the block is not in the heap but in " +
              (m.name.empty() ? "a mapping of its own" : m.name))
                 .c_str());
    if (system_leaves_huge_pages_to_programs() && !m.huge_pages_allowed)
        fail("the heap may not use huge pages");
    std::free(body);
    auto* again = static_cast<char*>(std::malloc(size));
    if (again != body) fail("the freed block was not used again");
    std::free(again);
    std::exit(0);
}

}  // namespace

// What a short command reads and frees stays in one heap that may use huge pages, and the
// next block of that size reuses it.
TEST(ShortRun, BigBlocksComeFromOneHeapThatMayUseHugePagesAndAreReused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator takes no malloc options";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(short_run_heap(), ::testing::ExitedWithCode(0), "");
}

}  // namespace quorvel::support
