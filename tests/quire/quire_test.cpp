/*
 * Pins down how Quire reads text, answers lookups, converts values and loads files. The parsing
 * cases go through load(), which parses a text and dumps the result, so one string comparison
 * covers section order, key order and values. Lookup and loading tests call the getters directly,
 * since a dump cannot show how a missing key, a bad number or a failed load is reported.
 */
#include "quire/quire.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/quire/dump.h"

namespace quire {
namespace {

std::string load(std::string_view text) {
  Quire q;
  q.SetData(text);
  return Dump(q);
}

// Views rather than C strings, because the NUL case has to carry its own length: its text is 9
// bytes, but a plain pointer would end at the first NUL, after "[a".
struct ParseCase {
  const char* name;
  std::string_view text;
  std::string_view document;
};

// The implicit section comes first in each result, even without keys. For the length rule, "a="
// has two bytes and is dropped while "ab=" has three and gives an empty value. An equals sign goes
// before a space as separator, so "a b = c" has the key "a b", and the first one splits, so "k3 =
// a=b" keeps "a=b". With a byte-order mark in front, "[common]" is no header, so the id after it
// lands in the implicit section.
TEST(Parse, FollowsTheLineRules) {
  ParseCase cases[] = {
      {"empty text", "", "[BuiltCommon]\n"},
      {"keys before a header go to the implicit section", "id = 1\n[common]\nid = 2",
       "[BuiltCommon]\nid=<1>\n[common]\nid=<2>\n"},
      {"a blank header is ignored", "[a]\nx=1\n[ ]\ny=2", "[BuiltCommon]\n[a]\nx=<1>\ny=<2>\n"},
      {"a repeated header switches back", "[a]\nx=1\n[b]\n[a]\ny=2\n[BuiltCommon]\nz=3",
       "[BuiltCommon]\nz=<3>\n[a]\nx=<1>\ny=<2>\n[b]\n"},
      {"first key wins", "[a]\nk=1\nk=2\nj=3", "[BuiltCommon]\n[a]\nk=<1>\nj=<3>\n"},
      {"lines under 3 bytes are skipped", "a=\nab=\n  k  \n", "[BuiltCommon]\nab=<>\n"},
      {"empty quotes give an empty value", "k = ''", "[BuiltCommon]\nk=<>\n"},
      {"space separates without an equals sign", "k v\nk2\tv\na b = c\nk3 = a=b",
       "[BuiltCommon]\nk=<v>\na b=<c>\nk3=<a=b>\n"},
      {"quotes keep inner space", "k = \" padded \"", "[BuiltCommon]\nk=< padded >\n"},
      {"mismatched quotes stay", "k = \"x'\nj = `y`\nl = '\"",
       "[BuiltCommon]\nk=<\"x'>\nj=<y>\nl=<'\">\n"},
      {"nothing is unescaped", "k = \"a\\\"b\"", "[BuiltCommon]\nk=<a\\\"b>\n"},
      {"only one pair of quotes goes", "k = \"'x'\"", "[BuiltCommon]\nk=<'x'>\n"},
      {"a bracket line that does not close is a key", "[a] x\n[a=b]\nk=1",
       "[BuiltCommon]\n[a]=<x>\n[a=b]\nk=<1>\n"},
      {"comments only at line start", "# c\n; c\nk = v ; note\n  #k2 = v",
       "[BuiltCommon]\nk=<v ; note>\n"},
      {"CR LF is like LF", "[a]\r\nk = v\r\n", "[BuiltCommon]\n[a]\nk=<v>\n"},
      {"CR alone splits nothing", "[a]\rk = v", "[BuiltCommon]\n[a]\rk=<v>\n"},
      {"a byte-order mark makes the first line a key line", "\xEF\xBB\xBF[common]\nid = 1",
       "[BuiltCommon]\nid=<1>\n"},
      {"an empty key is skipped", " = v\n=vv\n[a]\n==x", "[BuiltCommon]\n[a]\n"},
      {"unicode space trims names and values",
       "[\xC2\xA0s\xE3\x80\x80]\n\xC2\xA0k\xE2\x80\x80=\xC2\xA0v", "[BuiltCommon]\n[s]\nk=<v>\n"},
      {"invalid UTF-8 is kept byte for byte", "[\xFF]\n\xFE = \xC0\x80",
       "[BuiltCommon]\n[\xFF]\n\xFE=<\xC0\x80>\n"},
      {"names are case-sensitive", "[A]\nk=1\n[a]\nK=2", "[BuiltCommon]\n[A]\nk=<1>\n[a]\nK=<2>\n"},
      {"NUL bytes are plain bytes", std::string_view("[a\0]\nk=\0\0", 9),
       std::string_view("[BuiltCommon]\n[a\0]\nk=<\0\0>\n", 26)},
  };
  for (const auto& c : cases) EXPECT_EQ(load(c.text), c.document) << c.name;
}

TEST(Queries, LookUpValuesAndFilterListings) {
  Quire q;
  q.SetData(
      "top = 1\n[common]\nid = 7\n[domain<1>]\ndomain = a\n[domain<>]\n[Domain<2>]\n"
      "[domain<home>]\nprefix = p\nport = 8");
  // An empty section name stands for the implicit section. A missing key or section reads as an
  // empty string, so GetString alone cannot tell missing from empty.
  EXPECT_EQ(q.GetString("", "top"), "1");
  EXPECT_EQ(q.GetString("BuiltCommon", "top"), "1");
  EXPECT_EQ(q.GetString("common", "id"), "7");
  EXPECT_EQ(q.GetString("common", "missing"), "");
  EXPECT_EQ(q.GetString("nosuch", "id"), "");
  // ".+" needs at least one character between the brackets, which leaves out "domain<>", and
  // matching is case-sensitive, which leaves out "Domain<2>".
  EXPECT_EQ(q.GetNames("^domain<.+>$"),
            (std::vector<std::string_view>{"domain<1>", "domain<home>"}));
  // An invalid pattern matches nothing instead of throwing.
  EXPECT_EQ(q.GetNames("("), std::vector<std::string_view>{});
  EXPECT_EQ(q.GetNames().front(), "BuiltCommon");
  EXPECT_EQ(q.GetNameKeys("domain<home>", "^p"), (std::vector<std::string_view>{"prefix", "port"}));
  EXPECT_EQ(q.GetNameKeys("domain<home>", "z$"), std::vector<std::string_view>{});
  EXPECT_EQ(q.GetNameKeys("domain<>"), std::vector<std::string_view>{});
  EXPECT_EQ(q.GetNameKeys("nosuch"), std::vector<std::string_view>{});
  EXPECT_EQ(q.GetNameKeys(""), std::vector<std::string_view>{"top"});
}

// The implicit section appears with the first SetData, even for an empty text; before that there
// is no section at all.
TEST(Queries, ANewDocumentIsEmpty) {
  Quire q;
  EXPECT_EQ(q.GetNames(), std::vector<std::string_view>{});
  EXPECT_EQ(q.GetString("", "k"), "");
  EXPECT_EQ(q.String(), "");
}

// A header with the chosen name leads back to the implicit section, so both keys end up in one
// place.
TEST(Queries, TheImplicitSectionCanBeRenamed) {
  Quire q("top");
  q.SetData("k = 1\n[top]\nj = 2");
  EXPECT_EQ(Dump(q), "[top]\nk=<1>\nj=<2>\n");
}

TEST(TypedGetters, ConvertOrSayWhichKey) {
  Quire q;
  // `big` is one above INT64_MAX and `imin` is exactly INT64_MIN, so the two sit on either side of
  // what fits.
  q.SetData(
      "[s]\nb1 = True\nb0 = 0\nbx = yes\ni = -42\nip = +7\nbig = 9223372036854775808\n"
      "f = 1.5e3\nfx = 1.5x\nimin = -9223372036854775808");
  EXPECT_EQ(q.GetBool("s", "b1").value, true);
  EXPECT_EQ(q.GetBool("s", "b0").value, false);
  EXPECT_FALSE(q.GetBool("s", "b0").error);
  EXPECT_EQ(q.GetBool("s", "bx").error->message,
            "key \"bx\" in section \"s\": \"yes\" is not a boolean");
  EXPECT_EQ(q.GetBool("s", "none").error->message, "key \"none\" in section \"s\" is missing");
  EXPECT_EQ(q.GetInt64("s", "i").value, -42);
  EXPECT_EQ(q.GetInt64("s", "ip").value, 7);
  EXPECT_EQ(q.GetInt64("s", "imin").value, INT64_MIN);
  // Out of range is an error, not a clipped value; likewise "1.5e3" is no integer, even though it
  // equals 1500.
  EXPECT_TRUE(q.GetInt64("s", "big").error);
  EXPECT_TRUE(q.GetInt64("s", "f").error);
  EXPECT_DOUBLE_EQ(q.GetFloat64("s", "f").value, 1500.0);
  EXPECT_DOUBLE_EQ(q.GetFloat64("s", "i").value, -42.0);
  // The whole text must convert; a valid number followed by "x" is refused.
  EXPECT_TRUE(q.GetFloat64("s", "fx").error);
  // The message gives the real name of the implicit section, not the empty one that was passed in.
  EXPECT_EQ(q.GetFloat64("", "f").error->message,
            "key \"f\" in section \"BuiltCommon\" is missing");
}

// Loading replaces the document instead of merging: [a] is gone, and so is the old key in [b].
TEST(Loading, AReloadEqualsAFreshLoad) {
  Quire q;
  q.SetData("[a]\nk=1\n[b]\nj=2");
  q.SetData("[b]\nk=3");
  EXPECT_EQ(Dump(q), "[BuiltCommon]\n[b]\nk=<3>\n");
}

// Names are handed out as views, so a copied or moved document must not keep views into the text
// of its source. Moving a short string copies its characters to a new address, while a long one
// usually hands over its heap buffer, so both sizes are needed.
TEST(Loading, CopiesAndMovesOwnTheirText) {
  Quire small;
  small.SetData("[s]\nk=v");  // short enough to live inside the string object
  Quire big;
  big.SetData("[section]\nkey = " + std::string(100, 'v'));
  Quire copy = small;
  Quire moved = std::move(big);
  Quire movedSmall = std::move(small);
  // Reusing the source overwrites its old text; the copy and the moved document must not change
  // with it.
  small.SetData("[t]\nk=w");
  EXPECT_EQ(Dump(copy), "[BuiltCommon]\n[s]\nk=<v>\n");
  EXPECT_EQ(Dump(movedSmall), "[BuiltCommon]\n[s]\nk=<v>\n");
  EXPECT_EQ(moved.GetString("section", "key"), std::string(100, 'v'));
  // A moved-from document is like a new one, without even the implicit section.
  EXPECT_EQ(Dump(big), "");
  EXPECT_EQ(Dump(small), "[BuiltCommon]\n[t]\nk=<w>\n");
}

TEST(Loading, LoadFileReadsOrLeavesTheDocumentAlone) {
  char path[] = "/tmp/quire-test-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp is used only to reserve a unique name; the stream below writes the content and closes
  // at the end of its statement, before the load.
  close(fd);
  std::ofstream(path) << "\n\n[a]\nk = v\n\n";
  Quire q;
  // The result holds an error when loading fails, so false means success.
  EXPECT_FALSE(q.LoadFile(path));
  // Data() returns the text without the blank lines around it.
  EXPECT_EQ(q.Data(), "[a]\nk = v");
  EXPECT_EQ(q.GetString("a", "k"), "v");
  std::remove(path);

  auto missing = q.LoadFile(path);
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->message.find("No such file"), std::string::npos) << missing->message;
  EXPECT_EQ(q.GetString("a", "k"), "v");
  EXPECT_TRUE(q.LoadFile("/"));  // a directory cannot be read
}

TEST(Loading, LoadFileTakesOnlyARegularFileWithinItsLimit) {
  char dir[] = "/tmp/quire-test-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string base = dir;
  std::string fifo = base + "/fifo", file = base + "/file";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // "[a]\n" is 4 bytes and "k = v\n" is 6, so the file has exactly 10; a limit of 10 loads it and
  // 9 does not.
  std::ofstream(file) << "[a]\nk = v\n";
  struct Case {
    std::string path;
    size_t limit;
    bool loads;
  } cases[] = {
      {fifo, Quire::kDefaultMaxFileSize, false},  // nobody writes it: refused, not waited on
      {"/dev/zero", Quire::kDefaultMaxFileSize, false},
      {"/dev/null", Quire::kDefaultMaxFileSize, false},
      {base, Quire::kDefaultMaxFileSize, false},
      {file, 10, true},  // exactly its size
      {file, 9, false},
  };
  for (const auto& c : cases) {
    Quire q;
    // A refused load must leave this section in place. The implicit section is first, so the last
    // name shows which document is held.
    q.SetData("[kept]");
    auto error = q.LoadFile(c.path, c.limit);
    EXPECT_EQ(!error, c.loads) << c.path << " " << c.limit;
    EXPECT_EQ(q.GetNames().back(), c.loads ? "a" : "kept") << c.path;
  }
  std::filesystem::remove_all(base);
}

// The second loop repeats all 20000 keys with a value that must lose. A linear search per line
// would need about 400 million key comparisons here, so key lookup has to stay fast as a section
// grows.
TEST(Loading, ManyKeysInOneSectionStayFirstWins) {
  std::string text = "[s]\n";
  for (int i = 0; i < 20000; ++i)
    text.append("k").append(std::to_string(i)).append(" = ").append(std::to_string(i)).append("\n");
  for (int i = 0; i < 20000; ++i) text.append("k").append(std::to_string(i)).append(" = late\n");
  Quire q;
  q.SetData(text);
  EXPECT_EQ(q.GetNameKeys("s").size(), 20000u);
  EXPECT_EQ(q.GetString("s", "k19999"), "19999");
  // Keys keep their document order and count from k0, so index 12345 holds k12345.
  EXPECT_EQ(q.GetNameKeys("s")[12345], "k12345");
}

}  // namespace
}  // namespace quire
