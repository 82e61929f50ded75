#include <gtest/gtest.h>

#include <cstdlib>

#include "support/instant.h"
#include "support/text.h"
#include "support/url.h"

namespace quorvel::support {

TEST(Text, CutsAndTrimsByCodePoints) {
    EXPECT_EQ(utf8_take("h\u00e9llo w\u00f6rld", 4), "h\u00e9ll");
    EXPECT_EQ(utf8_take("\U0001F600\U0001F601x", 2), "\U0001F600\U0001F601");
    EXPECT_EQ(utf8_take("abc", 10), "abc");
    EXPECT_EQ(utf8_length("\u00e9\U0001F600a"), 3u);
    EXPECT_EQ(trim("\u00a0 \t caf\u00e9 \n\u3000"), "caf\u00e9");
    EXPECT_EQ(trim("   "), "");
    // ASCII alone, with every ASCII blank (the file separators too) and blanks inside kept.
    EXPECT_EQ(trim("\x1c\x1f\v\f\r\n Stand up  (Zurich)\t\x1d"), "Stand up  (Zurich)");
    EXPECT_EQ(trim(std::string_view(" \0x \0 ", 6)), std::string_view("\0x \0", 4));
    EXPECT_EQ(trim(" x\xe2\x80\x83"), "x");  // an em space after ASCII
    EXPECT_TRUE(is_blank(" \u2003 "));
    EXPECT_EQ(sanitize_utf8("a\xff"
                            "b"),
              "a\uFFFD"
              "b");
    EXPECT_EQ(sanitize_utf8("caf\u00e9 \U0001F600"), "caf\u00e9 \U0001F600");
    EXPECT_EQ(sanitize_utf8("caf\xc3"), "caf\uFFFD");  // cut inside a character
    EXPECT_EQ(sanitize_utf8(std::string_view("a\0b", 3)), std::string_view("a\0b", 3));
}

TEST(Text, TerminalLineHasNoControlCharacters) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Q&A \u00b7 caf\u00e9 \U0001F600", "Q&A \u00b7 caf\u00e9 \U0001F600"},
        {"red\x1b[31mX", "red [31mX"},  // ESC
        {"a\r\nb\tc\x07"
         "d",
         "a  b c d"},  // line breaks, tab, bell
        {"x\x7fy\xc2\x9b"
         "1m",
         "x y 1m"},  // DEL and the one-byte CSI of C1
        {std::string("nul\0z", 5), "nul z"},
        {"bad\xff", "bad\uFFFD"},
        // Directional and zero-width characters go, whole: they would reorder or hide text.
        {"Pay \u202Egnp.exe\u202C now", "Pay gnp.exe now"},
        {"\u2066a\u2067b\u2068c\u2069 \u202A\u202B\u202D\u200E\u200F\u061C", "abc "},
        {"zero\u200Bwidth\u200C\u200D\u2060\uFEFF join", "zerowidth join"},
        {"\u00e9\u0301 \u05e9\u05dc\u05d5\u05dd",
         "\u00e9\u0301 \u05e9\u05dc\u05d5\u05dd"},  // marks and RTL letters stay
        // The line and paragraph separators break lines in panels: blanks, like line feeds.
        {"one\u2028two\u2029three", "one two three"},
        {"\xc2\x85next", " next"},  // NEL
    };
    for (const auto& c : cases) EXPECT_EQ(terminal_line(c.in), c.out) << c.in;
}

TEST(Text, TerminalLinesKeepOnlyTheLineFeeds) {
    EXPECT_EQ(terminal_lines("first\nsecond\x1b[2J\r\n\u2028third\u202E\t"),
              "first\nsecond [2J \n third ");
    EXPECT_EQ(terminal_lines("\n\n"), "\n\n");
    EXPECT_EQ(terminal_lines("bad\xff"), "bad\uFFFD");
}

TEST(Url, PercentDecodingKeepsPlusAndReadsUtf8) {
    EXPECT_EQ(percent_decode("jane.doe%40example.com"), "jane.doe@example.com");
    EXPECT_EQ(percent_decode("a+b%20c"), "a+b c");
    EXPECT_EQ(percent_decode("%C3%A9t%C3%A9"), "\u00e9t\u00e9");
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(percent_decode("%ff"), "\uFFFD");
    EXPECT_EQ(percent_encode("a@b/c d~"), "a%40b%2Fc%20d~");
    EXPECT_EQ(form_encode({{"a", "1 2"}, {"b", "x&y"}}), "a=1%202&b=x%26y");
}

TEST(Url, PasswordsAreHiddenWhereverAnAddressIs) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"https://alice:S3cret@cal.example.com/a.ics",
         "https://alice:\u2022\u2022\u2022@cal.example.com/a.ics"},
        {"Work: GET http://bob:p%40ss:w@h:8080?x=1 failed; https://c:d@e",
         "Work: GET http://bob:\u2022\u2022\u2022@h:8080?x=1 failed; "
         "https://c:\u2022\u2022\u2022@e"},
        {"https://alice@cal.example.com/a.ics",
         "https://alice@cal.example.com/a.ics"},  // no password
        {"https://cal.example.com:8443/a@b:c.ics",
         "https://cal.example.com:8443/a@b:c.ics"},  // "@" in the path
        {"mailto:x:y@z and :// and ://a:b", "mailto:x:y@z and :// and ://a:b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hide_passwords(c.in), c.out) << c.in;
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "://u:p@h ";
    EXPECT_EQ(hide_passwords(many).size(), many.size() + 100000 * 8);
}

TEST(Url, PartsThroughCurl) {
    auto p = parse_url("https://user:secret@Example.COM:8443/path/cal.ics?x=1#frag");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->scheme, "https");
    EXPECT_EQ(p->host, "example.com");
    EXPECT_EQ(p->port, 8443);
    EXPECT_EQ(p->user, "user");
    EXPECT_EQ(p->path, "/path/cal.ics");
    EXPECT_EQ(p->query, "x=1");
    auto q = parse_url("webcal://example.org/a.ics");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->host, "example.org");
    EXPECT_FALSE(q->port);
    EXPECT_FALSE(parse_url("not a url"));
    EXPECT_FALSE(parse_url("https://"));
}

class LocalZone : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) old = tz;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void TearDown() override {
        if (old.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", old.c_str(), 1);
        ::tzset();
    }
    std::string old;
};

TEST_F(LocalZone, IsoFormsRoundTrip) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"2024-05-02T09:30:00+02:00", "2024-05-02T09:30:00+02:00"},
        {"2024-05-02T07:30:00Z", "2024-05-02T07:30:00+00:00"},
        {"2024-05-02T09:30:00.250000-05:30", "2024-05-02T09:30:00.250000-05:30"},
        {"2024-01-10T08:00", "2024-01-10T08:00:00+01:00"},  // local, winter
        {"2024-07-10", "2024-07-10T00:00:00+02:00"},        // local midnight, summer
    };
    for (const auto& c : cases) {
        auto i = parse_iso(c.in);
        ASSERT_TRUE(i) << c.in;
        EXPECT_EQ(format_iso(*i), c.out) << c.in;
    }
    // Early years, fractions with leading zeros and offsets with seconds (old zones' local mean
    // time), each field zero-padded.
    using namespace std::chrono;
    const TimePoint early = sys_days(year(987) / June / 5) + hours(4) + minutes(3) + seconds(2);
    struct Made {
        Instant in;
        const char* out;
    } made[] = {
        {{early, -30 * 60}, "0987-06-05T03:33:02-00:30"},
        {{early + microseconds(7), 0}, "0987-06-05T04:03:02.000007+00:00"},
        {{early, 5 * 3600 + 45 * 60 + 30}, "0987-06-05T09:48:32+05:45:30"},
        {{early, -(9 * 3600 + 59)}, "0987-06-04T19:02:03-09:00:59"},
        {{sys_days(year(2024) / December / 31) + hours(23) + minutes(59) + seconds(59) +
              microseconds(999999),
          14 * 3600},
         "2025-01-01T13:59:59.999999+14:00"},
    };
    for (const auto& m : made) EXPECT_EQ(format_iso(m.in), m.out);
    for (const char* bad : {"", "2024-13-01", "2024-02-30T10:00", "yesterday", "2024-05-02T25:00"})
        EXPECT_FALSE(parse_iso(bad)) << bad;
    EXPECT_EQ(*parse_iso("2024-05-02T09:30:00+02:00"), *parse_iso("2024-05-02T07:30:00Z"));
}

TEST_F(LocalZone, LocalClockAndDates) {
    auto i = *parse_iso("2024-03-31T00:30:00Z");  // 01:30 CET, before the spring change
    EXPECT_EQ(format_local_hm(i.utc), "01:30");
    EXPECT_EQ(format_local_iso(i.utc + std::chrono::hours(1)), "2024-03-31T03:30:00");
    using namespace std::chrono;
    EXPECT_EQ(local_date(parse_iso("2024-03-30T23:30:00Z")->utc),
              year_month_day(2024y / March / 31));
    EXPECT_EQ(format_iso(local_instant(from_local(2024y / October / 27, 12))),
              "2024-10-27T12:00:00+01:00");
}

}  // namespace quorvel::support
