#include "velto/base/encode.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(JsonQuote, EscapesWhatJsonNeedsAndPassesUtf8Through) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", R"("")"},
      {"home", R"("home")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string_view("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"默认", "\"默认\""},
      {"\x7f/", "\"\x7f/\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonQuote(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velto
