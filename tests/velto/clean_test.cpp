#include "velto/text/clean.h"

#include <gtest/gtest.h>

#include "velto/text/blotter.h"

namespace velto {
namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";
const std::string kKey = "Gu5t9xGARNpq86cd98joQYCN3EXAMPLE";

std::string percentEncoded(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    out += buf;
  }
  return out;
}

TEST(SecretBlotter, BlotsEveryRunOfASecretHoweverItIsWritten) {
  SecretBlotter blot({kToken, kKey});
  std::string upper = kToken;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string zwj = kToken.substr(0, 10) + "\xE2\x80\x8D" + kToken.substr(10);
  std::string json;
  for (char c : kToken.substr(0, 12))
    json += "\\u00" + std::string(1, "0123456789abcdef"[c >> 4]) +
            std::string(1, "0123456789abcdef"[c & 15]);
  struct Case {
    const char* name;
    std::string text, shown;
  } cases[] = {
      {"the token", "token " + kToken + " invalid", "token *** invalid"},
      {"every occurrence", kToken + "," + kToken + "!", "***,***!"},
      {"in upper case", "x" + upper + "x", "x***x"},
      {"its first 16 characters", "t=" + kToken.substr(0, 16) + ".", "t=***."},
      {"its last 20 characters", "t=" + kToken.substr(12), "t=***"},
      {"split by a space", kToken.substr(0, 16) + " " + kToken.substr(16), "*** ***"},
      {"with a zero-width joiner inside", "[" + zwj + "]", "[***]"},
      {"with a zero-width space and a byte-order mark",
       kToken.substr(0, 4) + "\xE2\x80\x8B" + kToken.substr(4, 4) + "\xEF\xBB\xBF" +
           kToken.substr(8, 4),
       "***"},
      {"percent-encoded", "login_token=12345%2C" + percentEncoded(kToken),
       "login_token=12345%2C***"},
      {"JSON-escaped", "\"" + json + "\"", "\"***\""},
      {"the first 15 characters of the SecretKey", "key " + kKey.substr(0, 15) + " bad",
       "key *** bad"},
      {"eight characters are a run", "a 3456789a z", "a *** z"},
      // Found by the blotter's fuzz target: read as an escape, "%01" hid the run's start.
      {"a run that starts inside what reads as an escape", "50%01234567 done", "50%*** done"},
      {"seven are not", "a 3456789 z", "a 3456789 z"},
      {"runs that are not consecutive in the secret", kToken.substr(0, 5) + kToken.substr(20, 5),
       kToken.substr(0, 5) + kToken.substr(20, 5)},
      {"nothing of it", "Login failed", "Login failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(blot.Blot(c.text), c.shown) << c.name;
}

TEST(SecretBlotter, EveryInvisibleCharacterInsideARunIsBlottedThrough) {
  // Seven characters from the end: a character that split the run would uncover them.
  SecretBlotter blot({kToken});
  for (auto [name, invisible] :
       {std::pair{"zero-width space", "\xE2\x80\x8B"},
        std::pair{"zero-width non-joiner", "\xE2\x80\x8C"},
        std::pair{"zero-width joiner", "\xE2\x80\x8D"}, std::pair{"word joiner", "\xE2\x81\xA0"},
        std::pair{"byte-order mark", "\xEF\xBB\xBF"}, std::pair{"soft hyphen", "\xC2\xAD"}}) {
    std::string text = "t=" + kToken.substr(0, 25) + invisible + kToken.substr(25) + ".";
    EXPECT_EQ(blot.Blot(text), "t=***.") << name;
  }
}

TEST(SecretBlotter, AShortSecretIsBlottedWholeAndATinyOneNotAtAll) {
  SecretBlotter blot({"s3cr3t", "abc", "q7z1"});
  EXPECT_EQ(blot.Blot("the s3cr3t and S3CR3T, not s3cr3"), "the *** and ***, not s3cr3");
  EXPECT_EQ(blot.Blot("abc"), "abc");
  EXPECT_EQ(blot.Blot("key q7z1 here, Q7Z1 too, not q7z"), "key *** here, *** too, not q7z");
  EXPECT_EQ(SecretBlotter().Blot("anything"), "anything");
}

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
