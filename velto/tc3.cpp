/*
 * Builds the TC3-HMAC-SHA256 authorization of a request from its host, content type, body and
 * timestamp. SignTc3 hashes a fixed form of the request, puts that hash into a string to sign, and
 * signs it with a key derived from the secret, the UTC date and the service. Tc3DayKey keeps the
 * derived key while the date stays the same, for callers to hand to SignTc3. Hashing runs on
 * OpenSSL contexts that each thread has for itself.
 */
#include "velto/tc3.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <ctime>
#include <new>

namespace velto {

namespace {

std::string hex(const unsigned char* data, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    // High half first: byte 175 gives 10 and 15, written "af".
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 15];
  }
  return out;
}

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
    // `mac` then stays null, and HmacSha256 turns that into an exception.
    if (hmacAlgorithm == nullptr) return;
    mac = EVP_MAC_CTX_new(hmacAlgorithm);
    // OpenSSL's parameter takes a non-const char pointer, hence the array; length 0 makes it
    // measure the string itself.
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
  // One set per thread needs no lock, but a computation must finish before the next one starts on
  // the same thread.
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
  // Starting anew with a key drops whatever an earlier computation left behind; the null
  // parameters keep the digest chosen in Contexts.
  check(EVP_MAC_init(c, reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr) ==
        1);
  check(EVP_MAC_update(c, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1);
  check(EVP_MAC_final(c, out, &n, sizeof out) == 1);
  // Raw bytes, not hex: the next step of the key derivation takes them as its key.
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string Tc3Date(int64_t timestamp) {
  std::time_t t = static_cast<std::time_t>(timestamp);
  // UTC, not local time: timestamp 0 gives 1970-01-01 on every host.
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string Sha256Hex(std::string_view data) {
  EVP_MD_CTX* c = contexts().md;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  check(c != nullptr);
  check(EVP_DigestInit_ex2(c, sha256(), nullptr) == 1);
  check(EVP_DigestUpdate(c, data.data(), data.size()) == 1);
  check(EVP_DigestFinal_ex(c, md, &n) == 1);
  return hex(md, n);
}

std::string Tc3SigningKey(std::string_view secretKey, std::string_view date,
                          std::string_view service) {
  // Each inner result is a string of its own, complete before the outer call reuses the thread's
  // context.
  return HmacSha256(HmacSha256(HmacSha256("TC3" + std::string(secretKey), date), service),
                    "tc3_request");
}

Tc3Signature SignTc3(const Tc3Input& in, const std::string* signingKey) {
  Tc3Signature out;
  out.date = Tc3Date(in.timestamp);
  // The blank parts are the empty query and the end of the headers. The request sent must match
  // this text: POST to "/", with the same content type, host and body.
  std::string canonical = "POST\n/\n\ncontent-type:" + in.contentType + "\nhost:" + in.host +
                          "\n\ncontent-type;host\n" + Sha256Hex(in.body);
  out.canonicalRequestHash = Sha256Hex(canonical);
  std::string scope = out.date + "/" + in.service + "/tc3_request";
  std::string toSign = "TC3-HMAC-SHA256\n" + std::to_string(in.timestamp) + "\n" + scope + "\n" +
                       out.canonicalRequestHash;
  // A key passed in must belong to this same date and service; in.secretKey is then not used.
  std::string mac = HmacSha256(
      signingKey ? *signingKey : Tc3SigningKey(in.secretKey, out.date, in.service), toSign);
  out.signature = hex(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
  out.authorization = "TC3-HMAC-SHA256 Credential=" + in.secretId + "/" + scope +
                      ", SignedHeaders=content-type;host, Signature=" + out.signature;
  return out;
}

std::string Tc3DayKey::For(std::string_view secretKey, const std::string& date) {
  std::lock_guard<std::mutex> hold(lock);
  // Only the date is compared, so one object must serve one secret key.
  if (date != keyDate || key.empty()) {
    key = Tc3SigningKey(secretKey, date, "dnspod");
    keyDate = date;
  }
  return key;
}

}  // namespace velto
