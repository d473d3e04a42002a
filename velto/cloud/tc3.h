// TC3-HMAC-SHA256, the signature Tencent Cloud API 3.0 asks of every call: pure functions over
// the request's bytes and the secret, and the day's signing key a client may keep.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace velto {

// What a signature covers, and with what.
struct Tc3Input {
  std::string secretId, secretKey;
  std::string service = "dnspod";
  std::string host;         // as the Host header carries it
  std::string contentType;  // exactly as sent
  std::string body;
  int64_t timestamp = 0;  // Unix seconds; its UTC date goes in the scope
};

struct Tc3Signature {
  std::string date;                  // YYYY-MM-DD, UTC
  std::string canonicalRequestHash;  // lower-case hex
  std::string signature;             // lower-case hex
  std::string authorization;         // the whole header value
};

// kSigning: what the date's HMACs make of the secret; a client may keep it for the day.
std::string Tc3SigningKey(std::string_view secretKey, std::string_view date,
                          std::string_view service);

// Signs `input`, with `signingKey` when given (it must be the input's date's).
Tc3Signature SignTc3(const Tc3Input& input, const std::string* signingKey = nullptr);

// The UTC date of Unix seconds, YYYY-MM-DD: the scope's date whatever TZ says.
std::string Tc3Date(int64_t timestamp);

// The signing key of the day, made anew when the UTC date changes; safe from any thread.
// Three HMACs a call saved.
class Tc3DayKey {
 public:
  std::string For(std::string_view secretKey, const std::string& date);

 private:
  std::mutex lock;
  std::string keyDate, key;
};

}  // namespace velto
