#include "velto/tencentcloud.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>

namespace velto {

namespace {

constexpr const char* kVersion = "2021-03-23";
constexpr const char* kContentType = "application/json";
// DescribeRecordList's most; one name's records fit many times over.
constexpr int kListLimit = 3000;

std::string hex(const unsigned char* data, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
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

std::string hmac(std::string_view key, std::string_view data) {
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

std::string utcDate(int64_t timestamp) {
  std::time_t t = static_cast<std::time_t>(timestamp);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// "https://host[:port]/..." -> "host[:port]", as libcurl writes the Host header.
std::string hostOf(const std::string& origin) {
  size_t start = origin.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  return origin.substr(start, origin.find('/', start) - start);
}

// Unix seconds of an HTTP date ("Wed, 16 Dec 2026 10:20:00 GMT"), or nothing.
std::optional<int64_t> httpDate(const std::string& text) {
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr) return std::nullopt;
  return static_cast<int64_t>(::timegm(&tm));
}

using simdjson::dom::element;

std::optional<Error> decodeError(const char* what) { return Error{std::string("json: ") + what}; }

// A record's fields; any that is missing or of the wrong type makes the reply undecodable.
std::optional<Error> decodeRecord(element item, CloudRecord& r) {
  simdjson::dom::object o;
  if (item.get_object().get(o)) return decodeError("a RecordList entry is not an object");
  std::string_view text;
  for (auto [key, field] : {std::pair{"Name", &r.Name}, std::pair{"Type", &r.Type},
                            std::pair{"Value", &r.Value}, std::pair{"Line", &r.Line}}) {
    if (o[key].get_string().get(text))
      return Error{std::string("json: a record's ") + key + " is missing or not text"};
    *field = std::string(text);
  }
  if (o["RecordId"].get_uint64().get(r.RecordId))
    return decodeError("a record's RecordId is missing or not a 64-bit number");
  if (o["TTL"].get_uint64().get(r.TTL))
    return decodeError("a record's TTL is missing or not a number");
  element extra;
  if (!o["MX"].get(extra) && !extra.is_number())
    return decodeError("a record's MX is not a number");
  if (!o["Weight"].get(extra) && !extra.is_number() && !extra.is_null())
    return decodeError("a record's Weight is neither a number nor null");
  return std::nullopt;
}

}  // namespace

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
  return hmac(hmac(hmac("TC3" + std::string(secretKey), date), service), "tc3_request");
}

Tc3Signature SignTc3(const Tc3Input& in, const std::string* signingKey) {
  Tc3Signature out;
  out.date = utcDate(in.timestamp);
  std::string canonical = "POST\n/\n\ncontent-type:" + in.contentType + "\nhost:" + in.host +
                          "\n\ncontent-type;host\n" + Sha256Hex(in.body);
  out.canonicalRequestHash = Sha256Hex(canonical);
  std::string scope = out.date + "/" + in.service + "/tc3_request";
  std::string toSign = "TC3-HMAC-SHA256\n" + std::to_string(in.timestamp) + "\n" + scope + "\n" +
                       out.canonicalRequestHash;
  std::string mac =
      hmac(signingKey ? *signingKey : Tc3SigningKey(in.secretKey, out.date, in.service), toSign);
  out.signature = hex(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
  out.authorization = "TC3-HMAC-SHA256 Credential=" + in.secretId + "/" + scope +
                      ", SignedHeaders=content-type;host, Signature=" + out.signature;
  return out;
}

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::optional<Error> DecodeCloudReply(std::string_view body, std::string_view action,
                                      CloudReply& out) {
  // Replies are small: one name's records, or an id.
  thread_local simdjson::dom::parser parser;
  element root;
  if (auto e = parser.parse(body.data(), body.size()).get(root))
    return Error{std::string("json: ") + simdjson::error_message(e)};
  simdjson::dom::object response;
  if (root["Response"].get_object().get(response)) return decodeError("no Response object");
  simdjson::dom::object error;
  if (!response["Error"].get_object().get(error)) {
    std::string_view code, message;
    if (error["Code"].get_string().get(code)) return decodeError("an Error without a Code");
    if (!error["Message"].get_string().get(message)) out.ErrorMessage = std::string(message);
    out.ErrorCode = std::string(code);
    return std::nullopt;
  }
  if (action != "DescribeRecordList") return std::nullopt;
  simdjson::dom::array list;
  if (response["RecordList"].get_array().get(list))
    return decodeError("RecordList is not an array");
  size_t count = 0;
  for (element item : list) {
    (void)item;
    if (++count > 10000) return decodeError("more than 10000 records");
  }
  out.Records.reserve(count);
  for (element item : list)
    if (auto e = decodeRecord(item, out.Records.emplace_back())) return e;
  return std::nullopt;
}

Reach CloudReach(std::string_view code) {
  // Credentials, and the rate limits: calling again only makes it worse, for any name.
  if (code.starts_with("AuthFailure") || code.starts_with("RequestLimitExceeded") ||
      code == "LimitExceeded" || code == "FailedOperation.FrequencyLimit")
    return Reach::Account;
  if (code == "FailedOperation.DomainIsLocked" ||
      code == "OperationDenied.NoPermissionToOperateDomain" ||
      code == "InvalidParameterValue.DomainNotExists")
    return Reach::Domain;
  return Reach::Name;
}

TencentCloud::TencentCloud(std::string secretId, std::string secretKey, Transport transport,
                           std::string origin, std::function<int64_t()> now)
    : secretId(std::move(secretId)),
      secretKey(std::move(secretKey)),
      transport(std::move(transport)),
      origin(std::move(origin)),
      host(hostOf(this->origin)),
      now(now ? std::move(now) : [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
      }) {}

HttpReply TencentCloud::Call(const std::string& action, const std::string& body) const {
  int64_t timestamp = now();
  std::string key;
  {
    // The key changes once a day; three HMACs a call saved.
    std::lock_guard<std::mutex> hold(keyLock);
    std::string date = utcDate(timestamp);
    if (date != keyDate) {
      keyDate = date;
      signingKey = Tc3SigningKey(secretKey, date, "dnspod");
    }
    key = signingKey;
  }
  Tc3Signature signature =
      SignTc3({secretId, secretKey, "dnspod", host, kContentType, body, timestamp}, &key);
  HttpRequest request{origin + "/", body, settings::kApiBodyLimit};
  request.contentType = kContentType;
  request.credential = true;
  request.headers = {"X-TC-Action: " + action, std::string("X-TC-Version: ") + kVersion,
                     "X-TC-Timestamp: " + std::to_string(timestamp),
                     "Authorization: " + signature.authorization};
  return transport(request);
}

std::optional<Error> TencentCloud::refusal(const HttpReply& reply, const CloudReply& decoded,
                                           std::string message) const {
  std::string detail = "Tencent Cloud " + decoded.ErrorCode + ": " + decoded.ErrorMessage;
  if (decoded.ErrorCode.starts_with("AuthFailure.Signature")) {
    std::optional<int64_t> server = httpDate(reply.date);
    int64_t off = server ? now() - *server : 0;
    if (off > 300 || off < -300)
      detail += "; this host's clock is " + std::to_string((off < 0 ? -off : off) / 60) +
                " minutes " + (off < 0 ? "behind" : "ahead of") + " the server's";
  }
  return Error{std::move(message), CloudReach(decoded.ErrorCode), std::move(detail)};
}

Lookup TencentCloud::FindRecord(const std::string& domain, const std::string& subDomain,
                                const std::string& type) const {
  std::string body = "{\"Domain\":" + JsonQuote(domain) + ",\"Subdomain\":" + JsonQuote(subDomain) +
                     ",\"RecordType\":" + JsonQuote(type) +
                     ",\"Limit\":" + std::to_string(kListLimit) + "}";
  HttpReply reply = Call("DescribeRecordList", body);
  if (reply.error) return {{}, reply.error};
  CloudReply decoded;
  if (auto e = DecodeCloudReply(reply.body, "DescribeRecordList", decoded)) return {{}, e};
  if (decoded.ErrorCode == "ResourceNotFound.NoDataOfRecord") {
    auto e = refusal(reply, decoded, "record not found");
    e->detail = "record not found (" + e->detail + ")";
    return {{}, e};
  }
  if (!decoded.ErrorCode.empty())
    return {{},
            refusal(reply, decoded,
                    decoded.ErrorMessage.empty() ? decoded.ErrorCode : decoded.ErrorMessage)};
  for (const CloudRecord& r : decoded.Records) {
    if (r.Name != subDomain || r.Type != type) continue;
    return {{std::to_string(r.RecordId), r.Name, r.Type, r.Value, r.Line, std::to_string(r.TTL)},
            std::nullopt};
  }
  return {{},
          Error{"record not found", Reach::Name,
                "record not found: no " + type + " record named «" + subDomain + "» among the " +
                    std::to_string(decoded.Records.size()) + " records returned"}};
}

std::optional<Error> TencentCloud::SetRecord(const std::string& domain,
                                             const std::string& subDomain,
                                             const FoundRecord& record,
                                             const std::string& value) const {
  bool international = host == settings::kCloudIntlHost;
  std::string action = international ? "ModifyRecord" : "ModifyDynamicDNS";
  std::string body = "{\"Domain\":" + JsonQuote(domain) + ",\"SubDomain\":" + JsonQuote(subDomain) +
                     ",\"RecordId\":" + record.id;
  if (international) body += ",\"RecordType\":" + JsonQuote(record.type);
  body += ",\"RecordLine\":" + JsonQuote(record.line) + ",\"Value\":" + JsonQuote(value);
  if (international && !record.ttl.empty()) body += ",\"TTL\":" + record.ttl;
  body += "}";
  HttpReply reply = Call(action, body);
  if (reply.error) return reply.error;
  CloudReply decoded;
  if (auto e = DecodeCloudReply(reply.body, action, decoded)) return e;
  if (!decoded.ErrorCode.empty()) return refusal(reply, decoded, "update record error");
  return std::nullopt;
}

Provider TencentCloudProvider(const TencentCloud& client) {
  return {[&client](const DomainConfig& name, const std::string& type) {
            return client.FindRecord(name.Domain, name.Prefix, type);
          },
          [&client](const DomainConfig& name, const FoundRecord& record, const std::string& value) {
            return client.SetRecord(name.Domain, name.Prefix, record, value);
          }};
}

}  // namespace velto
