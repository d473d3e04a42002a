#include "velto/text/clean.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "quire/text.h"

namespace velto {

namespace {

void appendEscape(std::string& out, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", value);
  out += buf;
}

// Marks that reorder or break what follows (bidi controls, line and paragraph separators): a
// record's text could make a line read otherwise than its bytes say.
bool reorders(char32_t r) {
  return r == 0x061C || r == 0x200E || r == 0x200F || (r >= 0x202A && r <= 0x202E) ||
         (r >= 0x2066 && r <= 0x2069) || r == 0x2028 || r == 0x2029;
}

bool plain(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7F) return false;
  return true;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  if (plain(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F)
      appendEscape(out, c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string CleanText(std::string_view text) {
  if (plain(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t n = quire::ValidUtf8Length(text.substr(at));
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else if (c < 0x20 || c == 0x7F) {
      appendEscape(out, c);
      ++at;
    } else if (c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      appendEscape(out, static_cast<unsigned char>(text[at + 1]));  // a C1 control
      at += 2;
    } else {
      char32_t rune = 0;
      quire::DecodeUtf8(text.substr(at), rune);
      if (reorders(rune)) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(rune));
        out += buf;
      } else {
        out.append(text.substr(at, n));
      }
      at += n;
    }
  }
  return out;
}

std::string OutsidePiece(std::string_view text, size_t limit) {
  // Cleaning never shortens a byte, so this much of the text (to a character's start) is all
  // the piece can show.
  size_t take = text.size() < limit + 4 ? text.size() : limit + 4;
  while (take < text.size() && take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80)
    --take;
  std::string clean = CleanText(text.substr(0, take));
  if (clean.size() <= limit) return clean;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
  clean.resize(cut);
  return clean + "…";
}

}  // namespace velto
