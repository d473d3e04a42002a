#include "quire/text.h"

#include <re2/re2.h>

#include <array>

namespace quire {
namespace {

// The White_Space characters outside ASCII, as UTF-8 byte sequences. Matching the exact bytes
// is the same as decoding: a valid sequence is found only where it decodes to that character.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE3\x80\x80",
};
constexpr std::string_view kMediumMathSpace = "\xE2\x81\x9F";

// Length of the space character that `text` starts with, or 0.
size_t leadingSpace(std::string_view text) {
  auto c = static_cast<unsigned char>(text[0]);
  if (IsAsciiSpace(c)) return 1;
  if (c < 0xC2 || c > 0xE3) return 0;
  for (std::string_view s : kWideSpaces)
    if (text.starts_with(s)) return s.size();
  return text.starts_with(kMediumMathSpace) ? kMediumMathSpace.size() : 0;
}

// Length of the space character that `text` ends with, or 0.
size_t trailingSpace(std::string_view text) {
  auto c = static_cast<unsigned char>(text.back());
  if (IsAsciiSpace(c)) return 1;
  if (c < 0x80) return 0;
  for (std::string_view s : kWideSpaces)
    if (text.ends_with(s)) return s.size();
  return text.ends_with(kMediumMathSpace) ? kMediumMathSpace.size() : 0;
}

}  // namespace

std::string_view trimSpaceSlow(std::string_view text) {
  while (!text.empty()) {
    size_t n = leadingSpace(text);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    size_t n = trailingSpace(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

Pattern CompilePattern(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);  // a bad pattern is reported as a value, never on stderr
  auto re = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re->ok()) return {nullptr, Error{"error parsing regexp: " + re->error()}};
  return {std::move(re), std::nullopt};
}

size_t ValidUtf8Length(std::string_view text) {
  char32_t rune = 0;
  return DecodeUtf8(text, rune);
}

size_t DecodeUtf8(std::string_view text, char32_t& rune) {
  auto at = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  auto cont = [](unsigned char c, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return c >= lo && c <= hi;
  };
  auto low = [&](size_t i) { return static_cast<char32_t>(at(i) & 0x3F); };
  unsigned char c = at(0);
  if (text.empty()) return 0;
  if (c < 0x80) return rune = c, 1;
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(at(1))) return 0;
    return rune = static_cast<char32_t>(c & 0x1F) << 6 | low(1), 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (!cont(at(1), lo, hi) || !cont(at(2))) return 0;
    return rune = static_cast<char32_t>(c & 0x0F) << 12 | low(1) << 6 | low(2), 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (!cont(at(1), lo, hi) || !cont(at(2)) || !cont(at(3))) return 0;
    return rune = static_cast<char32_t>(c & 0x07) << 18 | low(1) << 12 | low(2) << 6 | low(3), 4;
  }
  return 0;
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  while (!text.empty()) {
    size_t n = ValidUtf8Length(text);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for the one byte
      n = 1;
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

namespace {

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    if (static_cast<unsigned char>(text[0]) < 0x80) {
      text.remove_prefix(1);
      continue;
    }
    size_t n = ValidUtf8Length(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

}  // namespace

bool PatternMatches(const Pattern& pattern, std::string_view text) {
  if (!pattern.re) return false;
  // RE2 matches no character at a byte that is not UTF-8; such a byte counts as one U+FFFD.
  if (!isValidUtf8(text)) {
    std::string replaced = ReplaceInvalidUtf8(text);
    return RE2::PartialMatch(re2::StringPiece(replaced.data(), replaced.size()), *pattern.re);
  }
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *pattern.re);
}

PatternResult PatternTest(std::string_view pattern, std::string_view text) {
  Pattern compiled = CompilePattern(pattern);
  if (compiled.error) return {false, compiled.error};
  return {PatternMatches(compiled, text), std::nullopt};
}

}  // namespace quire
