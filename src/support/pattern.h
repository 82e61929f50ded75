#pragma once
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvel::support {

// A regular expression over UTF-8 text (PCRE2, UTF + UCP; invalid UTF-8 is matched as
// such, never refused). Matching keeps its backtracking on the heap within fixed limits,
// never on the thread's stack, so a text of any length costs time in proportion to it and
// can never crash the process: a match that would pass a limit counts as no match.
class Pattern {
  public:
    enum Flags : unsigned {
        NONE = 0,
        CASELESS = 1u << 0,
        // The whole text must match (matches() and search() alike).
        WHOLE = 1u << 1,
    };

    // Raises std::logic_error when the pattern does not compile: patterns are the program's own.
    explicit Pattern(std::string_view pattern, unsigned flags = NONE);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The leftmost match: the whole match first, then each group in order (an empty view for
    // a group that took no part). Views point into `text`.
    std::optional<std::vector<std::string_view>> search(std::string_view text) const;
    bool matches(std::string_view text) const { return search(text).has_value(); }

  private:
    struct Compiled;
    std::unique_ptr<Compiled> m_compiled;
};

}  // namespace quorvel::support
