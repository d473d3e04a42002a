/*
 * Feeds a SecretBlotter texts that hold a secret in many spellings and compares what is left with
 * ***. The blotter is given its secrets when it is built, and Blot returns the cleaned text. Long
 * secrets are hidden by runs of eight or more of their characters, short ones only when whole.
 * Each test builds its own blotter, so none depends on another.
 */
#include "velto/text/blotter.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace velto {
namespace {

// The same sixteen characters twice, so a run such as 3456789a stands in the secret at two places.
const std::string kToken = "0123456789abcdef0123456789abcdef";
const std::string kKey = "Gu5t9xGARNpq86cd98joQYCN3EXAMPLE";

// Encodes each byte, letters and digits too. The unsigned char keeps %02X at two digits for bytes
// above 0x7F, so three characters and the ending NUL fit buf.
std::string percentEncoded(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    out += buf;
  }
  return out;
}

// Eight consecutive characters of the secret are the least that is hidden. An ordinary space ends
// a run, so two halves of sixteen give two marks, while zero-width characters are passed over and
// give one. Two pieces of five that are not neighbours in the secret stay visible.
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

// A secret too short for a run of eight is matched whole, in either case: s3cr3t is hidden but
// s3cr3 is not. Four characters are still hidden, three are not. A blotter without secrets returns
// its text unchanged.
TEST(SecretBlotter, AShortSecretIsBlottedWholeAndATinyOneNotAtAll) {
  SecretBlotter blot({"s3cr3t", "abc", "q7z1"});
  EXPECT_EQ(blot.Blot("the s3cr3t and S3CR3T, not s3cr3"), "the *** and ***, not s3cr3");
  EXPECT_EQ(blot.Blot("abc"), "abc");
  EXPECT_EQ(blot.Blot("key q7z1 here, Q7Z1 too, not q7z"), "key *** here, *** too, not q7z");
  EXPECT_EQ(SecretBlotter().Blot("anything"), "anything");
}

}  // namespace
}  // namespace velto
