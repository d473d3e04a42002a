// The client for Tencent Cloud API 3.0's DNSPod service: TC3-HMAC-SHA256 signing, and the
// DescribeRecordList, ModifyDynamicDNS and ModifyRecord calls with their JSON bodies and
// replies.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/error.h"
#include "velto/http.h"
#include "velto/provider.h"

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

// Lower-case hex of SHA-256 over `data`.
std::string Sha256Hex(std::string_view data);

// `text` as a JSON string literal: quotes, backslashes and control characters escaped, every
// other byte (UTF-8 included) as it is.
std::string JsonQuote(std::string_view text);

// One record of a DescribeRecordList reply.
struct CloudRecord {
  uint64_t RecordId = 0;
  std::string Name, Type, Value, Line;
  uint64_t TTL = 0;
};

// A decoded reply: the error envelope's code and message, or the records (for a list).
struct CloudReply {
  std::string ErrorCode, ErrorMessage;
  std::vector<CloudRecord> Records;
};

// Decodes a reply of `action`. Errors: not JSON, no "Response" object, a "RecordList" that is
// not an array, a record without RecordId (a 64-bit number), Name, Type, Value, Line or TTL
// (a number) or with one of the wrong type, an MX or Weight that is not a number.
std::optional<Error> DecodeCloudReply(std::string_view body, std::string_view action,
                                      CloudReply& out);

// How far a refusal with this error code reaches.
Reach CloudReach(std::string_view code);

class TencentCloud {
 public:
  // `origin` is "https://" and the API's host; `now` gives Unix seconds for the signature.
  TencentCloud(std::string secretId, std::string secretKey, Transport transport,
               std::string origin = std::string("https://") + settings::kCloudHost,
               std::function<int64_t()> now = {});

  // DescribeRecordList for the name and type: the first record of exactly that name and type.
  Lookup FindRecord(const std::string& domain, const std::string& subDomain,
                    const std::string& type) const;

  // ModifyDynamicDNS (ModifyRecord on the international host, which lacks it).
  std::optional<Error> SetRecord(const std::string& domain, const std::string& subDomain,
                                 const FoundRecord& record, const std::string& value) const;

  // One signed call: the reply, or the transport's error.
  HttpReply Call(const std::string& action, const std::string& body) const;

 private:
  std::optional<Error> refusal(const HttpReply& reply, const CloudReply& decoded,
                               std::string message) const;

  std::string secretId, secretKey;
  Transport transport;
  std::string origin, host;
  std::function<int64_t()> now;
  mutable std::mutex keyLock;
  mutable std::string keyDate, signingKey;
};

// The client behind the provider seam; it must outlive the result.
Provider TencentCloudProvider(const TencentCloud& client);

}  // namespace velto
