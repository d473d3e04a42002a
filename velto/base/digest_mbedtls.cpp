// The digests from mbedTLS, for the builds whose curl speaks TLS through it: one library where
// flash is small.
#include <mbedtls/md.h>

#include <new>

#include "velto/base/encode.h"
#include "velto/base/hmac.h"

namespace velto {

namespace {

const mbedtls_md_info_t* sha256() {
  static const mbedtls_md_info_t* md = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
  return md;
}

// mbedTLS fails here only for want of memory (or a build without SHA-256, which TLS needs).
void check(bool ok) {
  if (!ok) throw std::bad_alloc();
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[32];
  check(sha256() != nullptr);
  check(mbedtls_md_hmac(sha256(), bytes(key), key.size(), bytes(data), data.size(), out) == 0);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

std::string Sha256Hex(std::string_view data) {
  unsigned char out[32];
  check(sha256() != nullptr);
  check(mbedtls_md(sha256(), bytes(data), data.size(), out) == 0);
  return LowerHex(std::string_view(reinterpret_cast<char*>(out), sizeof out));
}

}  // namespace velto
