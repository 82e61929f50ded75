#include "support/short_run.h"

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#endif

namespace quorvel::support {

#ifdef __GLIBC__
namespace {

constexpr std::uintptr_t MiB = 1024 * 1024;
constexpr std::uintptr_t HUGE_PAGE = 2 * MiB;
// Room the heap takes in one step: a 24 MB feed's read fits, so the advice below covers it.
constexpr std::uintptr_t HEAP_STEP = 128 * MiB;

}  // namespace
#endif

void reuse_freed_memory_for_a_short_run() {
#ifdef __GLIBC__
    // The largest threshold glibc takes (half its 64 MiB heap size); blocks larger than that
    // are still mapped on their own.
    mallopt(M_MMAP_THRESHOLD, 32 * MiB);
    mallopt(M_TRIM_THRESHOLD, 2 * HEAP_STEP);
    // Every thread allocates from the main heap, the one region advised below; the fetch
    // threads of a short run hardly ever allocate at the same moment.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, HEAP_STEP);

    // A block larger than what is left at the heap's top makes it grow by a whole step now.
    void* block = std::malloc(HUGE_PAGE);
    if (!block) return;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Only when the block lies in the heap that sbrk grows (not in a mapping of its own when
    // sbrk is refused): advice outside it would reach other mappings.
    if (top > at && top - at <= 2 * HEAP_STEP) {
        const auto lo = (at + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        const auto hi = top & ~(HUGE_PAGE - 1);
        if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
    }
    std::free(block);
#endif
}

}  // namespace quorvel::support
