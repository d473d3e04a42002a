/*
 * Hashes a canonical request, puts that hash with the time and scope into a string to sign, and
 * signs it with a key derived from the secret, date and service. The key and the scope must carry
 * the same UTC date, or the signature will not match.
 */
#include "velto/cloud/tc3.h"

#include <ctime>

#include "velto/base/encode.h"
#include "velto/base/hmac.h"

namespace velto {

// Second 86399 gives 1970-01-01 and second 86400 gives 1970-01-02.
std::string Tc3Date(int64_t timestamp) {
  std::time_t t = static_cast<std::time_t>(timestamp);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string Tc3SigningKey(std::string_view secretKey, std::string_view date,
                          std::string_view service) {
  return HmacSha256(HmacSha256(HmacSha256("TC3" + std::string(secretKey), date), service),
                    "tc3_request");
}

Tc3Signature SignTc3(const Tc3Input& in, const std::string* signingKey) {
  Tc3Signature out;
  out.date = Tc3Date(in.timestamp);
  std::string canonical = "POST\n/\n\ncontent-type:" + in.contentType + "\nhost:" + in.host +
                          "\n\ncontent-type;host\n" + Sha256Hex(in.body);
  out.canonicalRequestHash = Sha256Hex(canonical);
  std::string scope = out.date + "/" + in.service + "/tc3_request";
  std::string toSign = "TC3-HMAC-SHA256\n" + std::to_string(in.timestamp) + "\n" + scope + "\n" +
                       out.canonicalRequestHash;
  std::string mac = HmacSha256(
      signingKey ? *signingKey : Tc3SigningKey(in.secretKey, out.date, in.service), toSign);
  out.signature = LowerHex(mac);
  out.authorization = "TC3-HMAC-SHA256 Credential=" + in.secretId + "/" + scope +
                      ", SignedHeaders=content-type;host, Signature=" + out.signature;
  return out;
}

std::string Tc3DayKey::For(std::string_view secretKey, const std::string& date) {
  std::lock_guard<std::mutex> hold(lock);
  // The secret is not compared, so one object must serve one secret.
  if (date != keyDate || key.empty()) {
    key = Tc3SigningKey(secretKey, date, "dnspod");
    keyDate = date;
  }
  // The copy is made under the lock, so another thread's change of day cannot disturb it.
  return key;
}

}  // namespace velto
