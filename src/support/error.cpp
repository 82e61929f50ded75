/*
 * Names an exception by its dynamic type: an Error answers through its virtual kind(), a few
 * standard types get fixed names, the rest "RuntimeError".
 */
#include "support/error.h"

#include <new>

namespace quorvel::support {

const char* kind_of(const std::exception& e) noexcept {
    if (auto* ours = dynamic_cast<const Error*>(&e)) return ours->kind();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
    if (dynamic_cast<const std::out_of_range*>(&e)) return "IndexError";
    if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
    return "RuntimeError";
}

}  // namespace quorvel::support
