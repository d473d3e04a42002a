/*
 * Turns command-line arguments into a Flags value and builds the text shown when they cannot be
 * used. Parsing goes through the arguments once, and each failure leaves by one path that puts the
 * error line, if any, before the usage text. The usage text quotes the default path, escaping what
 * would not show on a terminal. Nothing is printed and no state outlives a call, so the caller
 * must check `ok` and act on it.
 */
#include "velto/process/flags.h"

#include <cstdio>

#include "quire/text.h"

namespace velto {
namespace {

// Characters outside ASCII that are not shown as they are: controls, spaces other than the
// ASCII one, format characters, separators, private use and non-characters.
bool printable(char32_t r) {
  struct Range {
    char32_t lo, hi;
  };
  // Both ends of a range are included. 0xD800 to 0xF8FF covers the surrogates and the private use
  // area that follows them in one entry.
  static constexpr Range hidden[] = {
      {0x80, 0xA0},       {0xAD, 0xAD},        {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},     {0x70F, 0x70F},      {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x206F},   {0x3000, 0x3000},
      {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
      {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0001, 0xE007F}, {0xF0000, 0x10FFFF},
  };
  for (const Range& h : hidden)
    if (r >= h.lo && r <= h.hi) return false;
  return true;
}

}  // namespace

std::string QuoteText(std::string_view text) {
  std::string out = "\"";
  char buf[16];
  while (!text.empty()) {
    char32_t r = 0;
    size_t n = quire::DecodeUtf8(text, r);
    if (n == 0) {
      // An undecodable byte is escaped alone and decoding resumes at the next one, so valid text
      // after it survives. The cast keeps a byte such as 0xFF from being sign-extended: it gives
      // \xff.
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[0]));
      out += buf;
      text.remove_prefix(1);
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (r >= 0x20 && r < 0x7F) {
      out += static_cast<char>(r);
    } else if (r < 0x80) {
      // The two strings run in parallel and must keep the same order: LF is at index 3 in the
      // first, and index 3 of the second is "n".
      static constexpr std::string_view named = "\a\b\f\n\r\t\v";
      static constexpr std::string_view letters = "abfnrtv";
      size_t at = named.find(static_cast<char>(r));
      if (at != std::string_view::npos) {
        out += '\\';
        out += letters[at];
      } else {
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r));
        out += buf;
      }
    } else if (printable(r)) {
      out.append(text.substr(0, n));
    } else if (r < 0x10000) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(r));
      out += buf;
    }
    text.remove_prefix(n);
  }
  return out + "\"";
}

std::string UsageText(std::string_view program, std::string_view defaultConfig) {
  std::string out = "Usage of ";
  out.append(program).append(":\n  -c string\n    \t (default ");
  return out.append(QuoteText(defaultConfig)).append(")\n");
}

Flags ParseFlags(std::string_view program, const std::vector<std::string_view>& args,
                 const std::string& defaultConfig) {
  Flags flags{defaultConfig, true, {}};
  // An empty line means help was asked for: the usage text stands alone, yet `ok` is still false.
  auto fail = [&](std::string line) {
    flags.ok = false;
    if (!line.empty()) line += '\n';
    flags.diagnostics = line + UsageText(program, defaultConfig);
    return flags;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the options
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return fail("bad flag syntax: " + std::string(arg));

    bool hasValue = false;
    std::string_view value;
    // Only the first "=" splits, so "-c=a=b" gives "a=b". "-c=" gives an empty value and does not
    // take the next argument.
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name != "c") {
      if (name == "h" || name == "help") return fail("");
      return fail("flag provided but not defined: -" + std::string(name));
    }
    if (!hasValue) {
      if (i + 1 == args.size()) return fail("flag needs an argument: -c");
      value = args[++i];  // taken whole, even when it starts with "-"
    }
    // When -c is repeated, the last value wins.
    flags.config = std::string(value);
  }
  return flags;
}

}  // namespace velto
