#include "quire/text.h"

#include <gtest/gtest.h>

namespace quire {
namespace {

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAndStopsAtAnythingElse) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xC2\x85", "x"},                      // no-break space, next line
      {"\xE3\x80\x80x\xE2\x80\xAF", "x"},              // ideographic, narrow no-break
      {"\xE1\x9A\x80\xE2\x80\x8A\xE2\x81\x9Fx", "x"},  // ogham, hair, medium math
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},              // line and paragraph separators
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},              // zero-width space is no White_Space
      {"\x1Cx\x1F", "\x1Cx\x1F"},                      // nor are the ASCII separators
      {"\xEF\xBB\xBF[a]", "\xEF\xBB\xBF[a]"},          // nor the byte-order mark
      {" \xFF x", "\xFF x"},                           // invalid UTF-8 stops the trim
      {"x \xC2", "x \xC2"},                            // a cut sequence at the end too
      {"x\xC2\xC2\xA0", "x\xC2"},                      // a whole sequence after a stray lead
      {"\xE2\x80", "\xE2\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.out) << c.in;
}

TEST(PatternTest, MatchesAnywhereUnlessAnchored) {
  struct Case {
    std::string_view pattern, text;
    bool matched;
  } cases[] = {
      {"^domain<.+>$", "domain<1>", true},
      {"^domain<.+>$", "domain<>", false},
      {"^domain<.+>$", "Domain<1>", false},
      {"^domain<.+>$", "xdomain<1>", false},
      {"main", "domain<1>", true},
      {"^a$", "a\nb", false},
      {"^\\s|\\s$", " x", true},
      {"^\\s|\\s$", "x\xC2\xA0", false},
      // A byte that is not UTF-8 is one character, U+FFFD: GBK's "家" is two of them.
      {"^domain<.+>$", "domain<\xFF>", true},
      {"^domain<.+>$", "domain<\xBC\xD2>", true},
      {"^domain<.>$", "domain<\xBC\xD2>", false},
      {"^domain<..>$", "domain<\xBC\xD2>", true},
      {"^.$", "\xC3\xA9", true},        // é, one character
      {"^..$", "\xC0\x80", true},       // an overlong NUL: two bad bytes
      {"^..$", "\xED\xA0\x80", false},  // a surrogate: three bad bytes
      {"^...$", "\xED\xA0\x80", true},
      {"^.$", "\xF0\x9F\x98\x80", true},     // a four-byte character
      {"^\\x{FFFD}x$", "\xE5\xAEx", false},  // a cut-short sequence is two bad bytes
      {"^\\x{FFFD}\\x{FFFD}x$", "\xE5\xAEx", true},
  };
  for (const auto& c : cases) {
    PatternResult r = PatternTest(c.pattern, c.text);
    EXPECT_FALSE(r.error) << c.pattern;
    EXPECT_EQ(r.matched, c.matched) << c.pattern << " on " << c.text;
  }
}

TEST(PatternTest, ABadPatternIsAnErrorAndNoMatch) {
  PatternResult r = PatternTest("(", "(");
  EXPECT_FALSE(r.matched);
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->message.find("missing"), std::string::npos) << r.error->message;
  EXPECT_FALSE(PatternMatches(CompilePattern("a(?=b)"), "ab"));  // RE2 has no look-ahead
}

}  // namespace
}  // namespace quire
