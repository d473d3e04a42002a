/*
 * Covers String(), which writes a parsed document back as text. Fixed cases compare the exact
 * output, and the round-trip tests parse that output again and compare dumps, so a value may
 * change its quotes but not its content. The golden files do the same for whole documents on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "quire/quire.h"
#include "tests/quire/dump.h"

namespace quire {
namespace {

std::string written(std::string_view text) {
  Quire q;
  q.SetData(text);
  return q.String();
}

// Quotes are added only where a bare value would read back differently: for outer spaces or tabs,
// or when the value itself sits in a pair of quotes. A value already in double quotes is wrapped
// in backquotes. A lone quote is no pair, so it stays bare.
TEST(String, WritesEachValueSoItReadsBack) {
  struct Case {
    const char* name;
    std::string_view source, text;
  } cases[] = {
      {"implicit keys only", "a = 1\nb = 2", "a = 1\nb = 2"},
      {"empty implicit section, no leading blank", "[s]\nk = v\n[t]", "[s]\nk = v\n\n[t]"},
      {"blank line before later headers", "x = 1\n[s]\nk = v", "x = 1\n\n[s]\nk = v"},
      {"leading space is quoted", "k = \" v\"", "k = \" v\""},
      {"trailing tab is quoted", "k = \"v\t\"", "k = \"v\t\""},
      {"kept single quotes go in double quotes", "k = \"'x'\"", "k = \"'x'\""},
      {"kept double quotes go in backquotes", "k = '\"x\"'", "k = `\"x\"`"},
      {"kept backquotes go in double quotes", "k = '`x`'", "k = \"`x`\""},
      {"a lone quote is bare", "k = '", "k = '"},
      {"a no-break space is not quoted", "k = \"\xC2\xA0v\"", "k = \xC2\xA0v"},
      {"an empty value", "k =", "k = "},
      {"a repeated header is merged", "[a]\nx = 1\n[b]\ny = 2\n[a]\nz = 3",
       "[a]\nx = 1\nz = 3\n\n[b]\ny = 2"},
      {"comments and duplicates go", "# c\n[a]\nk = 1\nk = 2", "[a]\nk = 1"},
      {"an empty document", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.source), c.text) << c.name;
}

TEST(String, RoundTripsExceptTheDocumentedCases) {
  // A one-letter key with an empty value still reads back.
  EXPECT_EQ(Dump([] {
              // The output "k = " trims to "k =", three bytes, which just meets the minimum line
              // length.
              Quire q;
              q.SetData(written("k ="));
              return q;
            }()),
            "[BuiltCommon]\nk=<>\n");
  // A key starting with "[" and a value ending in "]" turn into a header.
  std::string text = written("[x]\n[a = \"b]\"");
  // The value "b]" needs no quotes, so the written line starts with "[" and ends with "]" and
  // reads back as a section named "a = b".
  EXPECT_EQ(text, "[x]\n[a = b]");
  Quire back;
  back.SetData(text);
  EXPECT_EQ(Dump(back), "[BuiltCommon]\n[x]\n[a = b]\n");
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each tests/data/roundtrip/NAME.ini is written as NAME.golden, which reads back to the same
// document.
TEST(String, GoldenFiles) {
  // Counts the inputs so that an empty directory fails the test instead of passing without a
  // comparison.
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VELTO_TEST_DATA "/roundtrip")) {
    if (entry.path().extension() != ".ini") continue;
    ++seen;
    std::filesystem::path golden = entry.path();
    golden.replace_extension(".golden");
    Quire source;
    ASSERT_FALSE(source.LoadFile(entry.path()));
    EXPECT_EQ(source.String(), slurp(golden)) << entry.path();
    Quire again;
    again.SetData(source.String());
    EXPECT_EQ(Dump(again), Dump(source)) << entry.path();
    // Writing the reread document gives the same text again, so the output is stable after one
    // pass.
    EXPECT_EQ(again.String(), source.String()) << entry.path();
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace quire
