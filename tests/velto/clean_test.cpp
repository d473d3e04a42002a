#include "velto/text/clean.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(CleanText, MakesEveryControlVisibleAndEveryByteUtf8) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"plain", "Login failed", "Login failed"},
      {"a forged line", "x\n2026/12/16 公网IP：6.6.6.6，刷新成功",
       "x\\x0a2026/12/16 公网IP：6.6.6.6，刷新成功"},
      {"CR, ESC, BEL, NUL, DEL", std::string("a\rb\x1b[2Jc\ad\0e\x7f", 13),
       "a\\x0db\\x1b[2Jc\\x07d\\x00e\\x7f"},
      {"C1 controls",
       "a\xC2\x85"
       "b\xC2\x9B"
       "c",
       "a\\x85b\\x9bc"},
      {"U+00A0 is no control",
       "a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},
      {"invalid UTF-8",
       "a\xff"
       "b\xC3",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"an overlong and a surrogate", "\xC0\xAF\xED\xA0\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"valid UTF-8 stays", "默认 \xF0\x9F\x98\x80", "默认 \xF0\x9F\x98\x80"},
      // A record's text must not reorder or break the line it is shown in.
      {"bidi controls and separators",
       "a\xE2\x80\xAE"  // U+202E right-to-left override
       "b\xE2\x81\xA6"  // U+2066 left-to-right isolate
       "c\xE2\x80\x8F"  // U+200F right-to-left mark
       "d\xD8\x9C"      // U+061C Arabic letter mark
       "e\xE2\x80\xA8"  // U+2028 line separator
       "f",
       "a\\u202eb\\u2066c\\u200fd\\u061ce\\u2028f"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanText(c.in), c.out) << c.name;
  EXPECT_EQ(EscapeControls("a\nb\xff\xC2\x85"), "a\\x0ab\xff\xC2\x85");  // the log keeps bytes
}

TEST(OutsidePiece, CutsAt512BytesOnACharacterBoundary) {
  EXPECT_EQ(OutsidePiece(std::string(512, 'x')), std::string(512, 'x'));
  EXPECT_EQ(OutsidePiece(std::string(513, 'x')), std::string(512, 'x') + "…");
  std::string cjk;
  for (int i = 0; i < 200; ++i) cjk += "默";  // three bytes each
  EXPECT_EQ(OutsidePiece(cjk), cjk.substr(0, 510) + "…");
  EXPECT_EQ(OutsidePiece(std::string(600, '\n')).size(), 512 + std::string("…").size());
  EXPECT_EQ(OutsidePiece(std::string(16 << 20, 'm')).size(), 512 + std::string("…").size());
}

}  // namespace
}  // namespace velto
