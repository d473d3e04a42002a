// Form encoding: decoding an encoded field set gives back the fields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velto/dnspod/form.h"

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // the encoder writes upper case only
}

// Undoes the encoder's escapes: "+" is a space, and "%41" gives 4 * 16 + 1 = 65, which is "A".
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // Two digits must follow: "%4" has size 2 and stops here, while "%41" has size 3 and goes
      // on.
      if (i + 2 >= s.size()) std::abort();  // a cut escape
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi < 0 || lo < 0) std::abort();
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

velto::FormFields decode(std::string_view body) {
  velto::FormFields fields;
  while (!body.empty()) {
    size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) std::abort();
    // A name met twice is a failure, as the map that was encoded holds each name once.
    if (!fields.emplace(unescape(pair.substr(0, eq)), unescape(pair.substr(eq + 1))).second)
      std::abort();
    // With no further "&", pair already took the rest of the body.
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return fields;
}

}  // namespace

// The input is split at NUL bytes into name, value, name, value...
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  velto::FormFields fields;
  std::string name;
  bool haveName = false;
  while (true) {
    size_t nul = in.find('\0');
    std::string part(in.substr(0, nul));
    if (haveName)
      fields[name] = part;
    else
      name = part;
    // Parts take turns as name and value, so a last name without a value is dropped and a repeated
    // name keeps its latest value.
    haveName = !haveName;
    if (nul == std::string_view::npos) break;
    in.remove_prefix(nul + 1);
  }
  std::string body = velto::EncodeForm(fields);
  // Apart from the marks %, +, = and &, only letters, digits and -_.~ may appear unescaped.
  for (char c : body)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          std::string_view("-_.~%+=&").find(c) != std::string_view::npos))
      std::abort();
  if (!fields.empty() && decode(body) != fields) std::abort();
  return 0;
}
