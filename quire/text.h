// Text helpers shared by the INI library and the daemon; not installed with the library.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quire/quire.h"

namespace re2 {
class RE2;
}

namespace quire {

// True when `c` is one of the ASCII bytes the trim removes (tab, LF, VT, FF, CR, space).
constexpr bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ASCII letters in lower case, every other byte as it is: the one folding keys, schemes, hosts
// and the daemon's words use, whatever the locale says.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}
// Equal once ASCII letters are folded.
constexpr bool AsciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// The general case of TrimSpace, for text that may start or end with white space.
std::string_view trimSpaceSlow(std::string_view text);

// Removes every Unicode White_Space character (decoded from UTF-8) from both ends of `text`.
// Trimming stops at the first sequence that is no such character, invalid UTF-8 included.
// The result is a view into `text`.
inline std::string_view TrimSpace(std::string_view text) {
  // Most text starts and ends with a printable ASCII byte, which no trim can remove.
  if (!text.empty()) {
    auto first = static_cast<unsigned char>(text.front());
    auto last = static_cast<unsigned char>(text.back());
    if (first > ' ' && first < 0x80 && last > ' ' && last < 0x80) return text;
  }
  return trimSpaceSlow(text);
}

// The length of the valid UTF-8 sequence `text` starts with, or 0 when it starts with a byte
// that begins none (or is empty). The one UTF-8 decoder: overlong forms, surrogates and
// anything past U+10FFFF are invalid.
size_t ValidUtf8Length(std::string_view text);

// As ValidUtf8Length, and sets `rune` to the character decoded when the length is not 0.
size_t DecodeUtf8(std::string_view text, char32_t& rune);

// `text` with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view text);

// A compiled RE2 pattern. `error` is set, and `re` empty, when the pattern does not compile.
struct Pattern {
  std::shared_ptr<const re2::RE2> re;
  std::optional<Error> error;
};

// Compiles `pattern` in RE2 syntax; "^" and "$" bind to the start and end of the text.
Pattern CompilePattern(std::string_view pattern);

// True when the compiled pattern matches anywhere in `text`; a failed pattern matches nothing.
bool PatternMatches(const Pattern& pattern, std::string_view text);

struct PatternResult {
  bool matched = false;
  std::optional<Error> error;
};

// The one-shot pattern test: compile, then match anywhere in `text`.
PatternResult PatternTest(std::string_view pattern, std::string_view text);

// One line as the parser reads it, by the line rules of quire.h: the one reading of a line,
// which velto-check's line warnings share so that they never disagree with the document.
struct IniLine {
  enum class Kind { Nothing, Section, Key };
  Kind kind = Kind::Nothing;  // blank, short, a comment, or a header with a blank name
  std::string_view name;      // Section: its name, trimmed
  std::string_view key;       // Key: trimmed
  std::string_view value;     // Key: trimmed, one pair of matching quotes removed
};
IniLine ReadIniLine(std::string_view line);

}  // namespace quire
