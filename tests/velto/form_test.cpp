/*
 * Checks that EncodeForm orders fields by the bytes of their keys, so "B" precedes "a", writes a
 * space as a plus sign and percent-encodes UTF-8, NUL and 0xFF byte by byte.
 */
#include "velto/dnspod/form.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(EncodeForm, SortsAndPercentEncodes) {
  struct Case {
    FormFields fields;
    std::string body;
  } cases[] = {
      {{}, ""},
      {{{"login_token", "1,abc"}, {"format", "json"}}, "format=json&login_token=1%2Cabc"},
      {{{"b", "x y"}, {"a", "~-_."}, {"B", "/?&=+%"}}, "B=%2F%3F%26%3D%2B%25&a=~-_.&b=x+y"},
      {{{"line", "默认"}}, "line=%E9%BB%98%E8%AE%A4"},
      {{{"k", std::string("\0\xff", 2)}}, "k=%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeForm(c.fields), c.body);
}

}  // namespace
}  // namespace velto
