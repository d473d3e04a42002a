/*
 * Percent-encodes text byte by byte, alone or as form pairs. Both public functions share escape
 * and differ only in the space: "+" in a form, "%20" from PercentEncode.
 */
#include "velto/form.h"

#include <string_view>

namespace velto {

namespace {

void escape(std::string& out, std::string_view text, bool spaceAsPlus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned, so that bytes from 0x80 up give table indexes 0 to 15: 0xC3 splits into 12 and 3,
  // written "%C3".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace

std::string EncodeForm(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    escape(out, name, true);
    out += '=';
    escape(out, value, true);
  }
  return out;
}

std::string PercentEncode(std::string_view text) {
  std::string out;
  escape(out, text, false);
  return out;
}

}  // namespace velto
