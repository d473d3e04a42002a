/*
 * Runs tables of cases through ParseFlags and QuoteText. Every parse case gets the same program
 * name and default path, and its success, configuration path and diagnostics are compared with the
 * expected ones. The quoting cases compare the escaped text exactly, quotes included.
 */
#include "velto/process/flags.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

// The same path is spelled out inside kUsage, so a change to one needs the same change to the
// other.
const std::string kDefault = "/opt/velto/velto.ini";
const std::string kUsage =
    "Usage of ./velto:\n  -c string\n    \t (default \"/opt/velto/velto.ini\")\n";

TEST(ParseFlags, ReadsTheConfigOptionOrFailsWithUsage) {
  // Parsing ends at the first argument that is no option: "pos", "-" and "--" all leave the
  // default in place, and "-bogus" after "rest" goes unreported. A value is taken as it stands, so
  // "-c -x" yields "-x", and only the first equals sign splits, so "-c=x=y" yields "x=y".
  struct Case {
    std::vector<std::string_view> args;
    bool ok;
    std::string config;       // when ok
    std::string diagnostics;  // when not
  } cases[] = {
      {{}, true, kDefault, ""},
      {{"-c", "a.ini"}, true, "a.ini", ""},
      {{"-c=a.ini"}, true, "a.ini", ""},
      {{"--c", "a.ini"}, true, "a.ini", ""},
      {{"--c=a.ini"}, true, "a.ini", ""},
      {{"-c", "a", "-c", "b"}, true, "b", ""},
      {{"-c", "-x"}, true, "-x", ""},
      {{"-c="}, true, "", ""},
      {{"-c=x=y"}, true, "x=y", ""},
      {{"pos", "-c", "a"}, true, kDefault, ""},
      {{"-", "-c", "a"}, true, kDefault, ""},
      {{"--", "-c", "a"}, true, kDefault, ""},
      {{"-c", "a", "rest", "-bogus"}, true, "a", ""},
      {{"-h"}, false, "", kUsage},
      {{"-help"}, false, "", kUsage},
      {{"--help"}, false, "", kUsage},
      {{"--h"}, false, "", kUsage},
      {{"-h=x"}, false, "", kUsage},
      {{"-help=x"}, false, "", kUsage},
      {{"-x"}, false, "", "flag provided but not defined: -x\n" + kUsage},
      {{"-cc"}, false, "", "flag provided but not defined: -cc\n" + kUsage},
      {{"-C", "a"}, false, "", "flag provided but not defined: -C\n" + kUsage},
      {{"-x=1"}, false, "", "flag provided but not defined: -x\n" + kUsage},
      {{"-c"}, false, "", "flag needs an argument: -c\n" + kUsage},
      {{"-c", "a", "-c"}, false, "", "flag needs an argument: -c\n" + kUsage},
      {{"---c"}, false, "", "bad flag syntax: ---c\n" + kUsage},
      {{"-=c"}, false, "", "bad flag syntax: -=c\n" + kUsage},
      {{"--=c"}, false, "", "bad flag syntax: --=c\n" + kUsage},
  };
  for (const auto& c : cases) {
    Flags f = ParseFlags("./velto", c.args, kDefault);
    std::string shown;
    for (auto a : c.args) shown.append(a).append(" ");
    EXPECT_EQ(f.ok, c.ok) << shown;
    if (c.ok) {
      EXPECT_EQ(f.config, c.config) << shown;
    }
    // Compared for successes too, so a parse that succeeds must leave the diagnostics empty.
    EXPECT_EQ(f.diagnostics, c.diagnostics) << shown;
  }
}

TEST(QuoteText, EscapesLikePrintfQ) {
  // The view with the explicit length 3 is needed because its literal begins with a NUL, where a
  // length taken from the literal would stop at 0.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"plain/path.ini", "\"plain/path.ini\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\n\r\a\b\f\v", "\"\\t\\n\\r\\a\\b\\f\\v\""},
      {std::string_view("\x00\x1f\x7f", 3), "\"\\x00\\x1f\\x7f\""},
      {"目录/velto.ini", "\"目录/velto.ini\""},
      {"\xff", "\"\\xff\""},
      {"\xC2\xA0\xC2\x85\xE2\x80\x8B", "\"\\u00a0\\u0085\\u200b\""},
      {"\xEF\xBB\xBF", "\"\\ufeff\""},
      {"\xF3\xB0\x80\x80", "\"\\U000f0000\""},
      {"\xED\xA0\x80", "\"\\xed\\xa0\\x80\""},  // a surrogate is no character
      {"😀", "\"😀\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velto
