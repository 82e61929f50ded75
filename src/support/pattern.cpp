#include "support/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>
#include <string>

namespace quorvel::support {

namespace {

struct CodeFree {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct ContextFree {
    void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
struct DataFree {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack* s) const { pcre2_jit_stack_free(s); }
};

// Room for a megabyte address that backtracks over all of itself; a match that would run for
// ever (nested repeats over a long run) gives up within about a tenth of a second, in a few MiB.
constexpr uint32_t MATCH_LIMIT = 20'000'000;
constexpr uint32_t DEPTH_LIMIT = 100'000;
constexpr uint32_t HEAP_LIMIT_KIB = 16 * 1024;
// The JIT's own stack, one per thread, outside the thread's stack.
constexpr size_t JIT_STACK_START = 32 * 1024;
constexpr size_t JIT_STACK_MAX = 1024 * 1024;

// The limits and the JIT's stack are the same for every pattern; the stack is written
// during a match, so each thread has its own.
struct Matcher {
    std::unique_ptr<pcre2_match_context, ContextFree> context;
    std::unique_ptr<pcre2_jit_stack, JitStackFree> stack;

    Matcher() : context(pcre2_match_context_create(nullptr)) {
        if (!context) throw std::bad_alloc();
        pcre2_set_match_limit(context.get(), MATCH_LIMIT);
        pcre2_set_depth_limit(context.get(), DEPTH_LIMIT);
        pcre2_set_heap_limit(context.get(), HEAP_LIMIT_KIB);
        stack.reset(pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MAX, nullptr));
        if (stack) pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
    }
};

pcre2_match_context* matcher_context() {
    thread_local Matcher matcher;
    return matcher.context.get();
}

}  // namespace

struct Pattern::Compiled {
    std::unique_ptr<pcre2_code, CodeFree> code;
};

Pattern::Pattern(std::string_view pattern, unsigned flags)
    : m_compiled(std::make_unique<Compiled>()) {
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (flags & CASELESS) options |= PCRE2_CASELESS;
    if (flags & WHOLE) options |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
    int err = 0;
    PCRE2_SIZE offset = 0;
    m_compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                         pattern.size(), options, &err, &offset, nullptr));
    if (!m_compiled->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(err, message, sizeof message);
        throw std::logic_error("pattern does not compile at " + std::to_string(offset) + ": " +
                               reinterpret_cast<const char*>(message));
    }
    // Without JIT support the interpreter runs, under the same limits.
    pcre2_jit_compile(m_compiled->code.get(), PCRE2_JIT_COMPLETE);
}

Pattern::~Pattern() = default;

std::optional<std::vector<std::string_view>> Pattern::search(std::string_view text) const {
    pcre2_code* code = m_compiled->code.get();
    std::unique_ptr<pcre2_match_data, DataFree> md(
        pcre2_match_data_create_from_pattern(code, nullptr));
    if (!md) throw std::bad_alloc();
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                         md.get(), matcher_context());
    // No match, or a limit reached (match, depth, heap, JIT stack): either way no match.
    if (rc < 0) return std::nullopt;
    uint32_t pairs = pcre2_get_ovector_count(md.get());
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    std::vector<std::string_view> groups;
    groups.reserve(pairs);
    for (uint32_t i = 0; i < pairs; ++i) {
        if (ov[2 * i] == PCRE2_UNSET)
            groups.emplace_back();
        else
            groups.push_back(text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
    }
    return groups;
}

}  // namespace quorvel::support
