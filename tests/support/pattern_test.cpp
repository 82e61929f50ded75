#include <gtest/gtest.h>

#include <string>

#include "small_stack.h"
#include "support/instant.h"
#include "support/pattern.h"

namespace quorvel::support {

using testing::run_on_small_stack;

const size_t MB = 1024 * 1024;

TEST(Pattern, WholeAndSearchWithGroups) {
    Pattern whole("(a+)-(b)?c", Pattern::WHOLE | Pattern::CASELESS);
    EXPECT_TRUE(whole.matches("AAa-c"));
    EXPECT_FALSE(whole.matches("xaa-c"));
    EXPECT_FALSE(whole.matches("aa-cx"));
    auto m = whole.search("aa-bc");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size(), 3u);
    EXPECT_EQ((*m)[1], "aa");
    EXPECT_EQ((*m)[2], "b");
    EXPECT_EQ((*whole.search("a-c"))[2], "");  // a group that took no part

    Pattern anywhere(R"(\p{L}+ café)");
    auto found = anywhere.search("1 2 naïve café au lait");
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[0], "naïve café");
    // Invalid UTF-8 is matched around, never refused as a whole.
    EXPECT_TRUE(anywhere.search("\xff\xfe le café"));
    EXPECT_THROW(Pattern("(unclosed"), std::logic_error);
}

// Megabyte texts through patterns that backtrack over all of them: the answer comes, the stack
// does not grow with the text (a 512 KiB stack), and a pattern that would take for ever stops
// at its limit as no match.
TEST(Pattern, MegabyteTextsOnASmallStack) {
    run_on_small_stack([] {
        std::string run(MB, 'a');
        Pattern ends_with("https?://.+\\.ics(?:\\?.*)?", Pattern::WHOLE);
        EXPECT_TRUE(ends_with.matches("https://" + run + ".ics?" + run));
        EXPECT_FALSE(ends_with.matches("https://" + run + ".icsx"));

        Pattern group("/([^/]+)/(x|y[^/]*)/");
        auto m = group.search("/" + run + "/y" + run + "/");
        ASSERT_TRUE(m);
        EXPECT_EQ((*m)[1].size(), MB);
        EXPECT_EQ((*m)[2].size(), MB + 1);

        // Nested repeats with no way to match take exponential time without a limit (the
        // start option keeps PCRE2 from seeing at once that no "b" is there).
        Pattern hopeless("(*NO_START_OPT)(a+)+b");
        EXPECT_FALSE(hopeless.matches(std::string(40, 'a')));

        EXPECT_FALSE(parse_iso("2026-03-10T10:00:00" + run));
        EXPECT_FALSE(parse_iso(std::string(MB, '9')));
    });
}

TEST(Pattern, IsoDatesTakeAsciiDigitsOnly) {
    EXPECT_TRUE(parse_iso("2026-03-10T10:00:00.25+01:00"));
    // Arabic-Indic digits are digits to Unicode, not to a date.
    EXPECT_FALSE(parse_iso("\u0662\u0660\u0662\u0666-03-10"));
    EXPECT_FALSE(parse_iso("2026-03-10T10:00:00+01:00\n"));
}

}  // namespace quorvel::support
