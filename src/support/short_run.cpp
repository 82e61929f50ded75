#include "support/short_run.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorvel::support {

void reuse_freed_memory_for_a_short_run() {
#ifdef __GLIBC__
    // The largest threshold glibc takes (half its 64 MiB heap size); blocks larger than that
    // are still mapped on their own.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
}

}  // namespace quorvel::support
