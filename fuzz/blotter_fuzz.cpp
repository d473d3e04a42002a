// The secret blotter held against a naive finder written here: after blotting, no run of 8
// characters of a secret (the whole secret when shorter, from 4 up), in any ASCII case, is left
// in the bytes; and plain text that holds no such run comes out as it went in. The first
// byte sets the secret's length; the secret follows, then the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velto/text/blotter.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether `text` holds a run of `secret` as the blotter must find it, compared letter by
// letter at every pair of places.
bool naiveFinds(std::string_view text, std::string_view secret) {
  if (secret.size() < 4) return false;
  size_t least = secret.size() < 8 ? secret.size() : 8;
  for (size_t i = 0; i + least <= text.size(); ++i)
    for (size_t j = 0; j + least <= secret.size(); ++j) {
      size_t k = 0;
      while (k < least && lower(text[i + k]) == lower(secret[j + k])) ++k;
      if (k == least) return true;
    }
  return false;
}

bool plain(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7F || c == '%' || c == '\\') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  size_t length = 4 + data[0] % 37;
  if (size < 1 + length) return 0;
  std::string secret(reinterpret_cast<const char*>(data + 1), length);
  for (char& c : secret) {  // printable, so that a run of it is plain text
    if (c < 0x21 || c > 0x7E) c = static_cast<char>(0x21 + static_cast<unsigned char>(c) % 94);
    // Not the marker's own character: "%and%an" beside "***" would read as a run of
    // "%and%an*d" that the text never showed.
    if (c == '*') c = '+';
  }
  std::string_view text(reinterpret_cast<const char*>(data + 1 + length), size - 1 - length);
  velto::SecretBlotter blotter({secret});
  std::string blotted = blotter.Blot(text);
  if (naiveFinds(blotted, secret)) std::abort();  // a run left showing
  if (plain(text) && !naiveFinds(text, secret) && blotted != text) std::abort();  // a false alarm
  return 0;
}
