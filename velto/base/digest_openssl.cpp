// The digests from OpenSSL's libcrypto, which the Debian and image builds' curl links anyway.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <new>

#include "velto/base/encode.h"
#include "velto/base/hmac.h"

namespace velto {

namespace {

// Fetched once: OpenSSL 3 looks the algorithm up in its providers at every implicit use.
const EVP_MD* sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md ? md : EVP_sha256();
}

// Per-thread OpenSSL contexts, set up once: fetching the algorithms by name at every use (as
// the one-shot HMAC() and EVP_Digest() do) cost more than the exchange itself.
struct Contexts {
  EVP_MAC_CTX* mac = nullptr;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  Contexts() {
    static EVP_MAC* hmacAlgorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (hmacAlgorithm == nullptr) return;
    mac = EVP_MAC_CTX_new(hmacAlgorithm);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                           OSSL_PARAM_construct_end()};
    if (mac && EVP_MAC_CTX_set_params(mac, params) != 1) {
      EVP_MAC_CTX_free(mac);
      mac = nullptr;
    }
  }
  Contexts(const Contexts&) = delete;
  Contexts& operator=(const Contexts&) = delete;
  ~Contexts() {
    EVP_MAC_CTX_free(mac);
    EVP_MD_CTX_free(md);
  }
};

Contexts& contexts() {
  thread_local Contexts c;
  return c;
}

// OpenSSL fails here only for want of memory.
void check(bool ok) {
  if (!ok) throw std::bad_alloc();
}

}  // namespace

std::string HmacSha256(std::string_view key, std::string_view data) {
  EVP_MAC_CTX* c = contexts().mac;
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t n = 0;
  check(c != nullptr);
  check(EVP_MAC_init(c, reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr) ==
        1);
  check(EVP_MAC_update(c, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1);
  check(EVP_MAC_final(c, out, &n, sizeof out) == 1);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string Sha256Hex(std::string_view data) {
  EVP_MD_CTX* c = contexts().md;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  check(c != nullptr);
  check(EVP_DigestInit_ex2(c, sha256(), nullptr) == 1);
  check(EVP_DigestUpdate(c, data.data(), data.size()) == 1);
  check(EVP_DigestFinal_ex(c, md, &n) == 1);
  return LowerHex(std::string_view(reinterpret_cast<char*>(md), n));
}

}  // namespace velto
