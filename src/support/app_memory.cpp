/*
 * Tunes glibc's malloc; with any other C library both functions do nothing.
 */
#include "support/app_memory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorvel::support {

void use_one_heap() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

void give_back_freed_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace quorvel::support
