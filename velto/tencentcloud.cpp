/*
 * Finds and updates DNS records through Tencent Cloud's DNSPod API. FindRecord and SetRecord each
 * build a JSON body by hand and send it through Call, which signs it for the current second. The
 * reply is judged in steps: a transport error first, then a body that cannot be decoded, then an
 * error code from the cloud, which refusal turns into an Error with its reach. SetRecord needs the
 * id and line of a record found beforehand.
 */
#include "velto/tencentcloud.h"

#include <chrono>
#include <ctime>

namespace velto {

namespace {

constexpr const char* kApiVersion = "2021-03-23";
constexpr const char* kContentType = "application/json";
// DescribeRecordList's most; one name's records fit many times over.
constexpr int kListLimit = 3000;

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
  // timegm reads the fields as UTC; mktime would shift them by this host's time zone.
  return static_cast<int64_t>(::timegm(&tm));
}

}  // namespace

Reach CloudReach(std::string_view code) {
  // Credentials, and the rate limits: calling again only makes it worse, for any name.
  if (code.starts_with("AuthFailure") || code.starts_with("RequestLimitExceeded") ||
      code == "LimitExceeded" || code == "FailedOperation.FrequencyLimit")
    return Reach::Account;
  if (code == "FailedOperation.DomainIsLocked" ||
      code == "OperationDenied.NoPermissionToOperateDomain" ||
      code == "InvalidParameterValue.DomainNotExists")
    return Reach::Domain;
  // A code not listed above counts against the one name only, so an unknown failure does not hold
  // back other names.
  return Reach::Name;
}

// `host` is read from this->origin because the parameter has been moved from by then. Members are
// initialized in the order of their declaration, so `origin` must stay declared before `host`.
TencentCloud::TencentCloud(std::string secretId, std::string secretKey, Transport transport,
                           std::string origin, Clocks clocks)
    : secretId(std::move(secretId)),
      secretKey(std::move(secretKey)),
      transport(std::move(transport)),
      origin(std::move(origin)),
      host(hostOf(this->origin)),
      clocks(std::move(clocks)) {}

int64_t TencentCloud::unixNow() const {
  return std::chrono::duration_cast<std::chrono::seconds>(clocks.wall().time_since_epoch()).count();
}

HttpReply TencentCloud::Call(const std::string& action, const std::string& body) const {
  // Read once for the day key, the signature and the header: two readings around midnight UTC
  // could pair one day's key with the next day's scope.
  int64_t timestamp = unixNow();
  std::string key = dayKey.For(secretKey, Tc3Date(timestamp));
  Tc3Signature signature =
      SignTc3({secretId, secretKey, "dnspod", host, kContentType, body, timestamp}, &key);
  // The signature covers the path "/" and the very body sent, so `origin` must carry no path and
  // the body must not change after signing.
  HttpRequest request{origin + "/", body, settings::kApiBodyLimit};
  request.contentType = kContentType;
  request.credential = true;
  request.headers = {"X-TC-Action: " + action, std::string("X-TC-Version: ") + kApiVersion,
                     "X-TC-Timestamp: " + std::to_string(timestamp),
                     "Authorization: " + signature.authorization};
  return transport(request);
}

std::optional<Error> TencentCloud::refusal(const HttpReply& reply, const CloudReply& decoded,
                                           std::string message) const {
  std::string detail = "Tencent Cloud " + decoded.ErrorCode + ": " + decoded.ErrorMessage;
  if (decoded.ErrorCode.starts_with("AuthFailure.Signature")) {
    std::optional<int64_t> server = httpDate(reply.date);
    // Without a readable server date the difference is taken as 0, and nothing is said of the
    // clock.
    int64_t off = server ? unixNow() - *server : 0;
    // Only a gap of more than 300 seconds is mentioned. A host 390 seconds ahead gives off = 390,
    // told as 6 minutes ahead of the server's, since the division drops the rest.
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
    // refusal returns an Error in every case, so `e` can be dereferenced. The message is the same
    // as when no returned record matches, and the cloud's own code is kept in the detail.
    auto e = refusal(reply, decoded, "record not found");
    e->detail = "record not found (" + e->detail + ")";
    return {{}, e};
  }
  if (!decoded.ErrorCode.empty())
    return {{},
            refusal(reply, decoded,
                    decoded.ErrorMessage.empty() ? decoded.ErrorCode : decoded.ErrorMessage)};
  for (const CloudRecord& r : decoded.Records) {
    // Name and type must match exactly, whatever else the reply lists; the first match is taken.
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
  // The host decides the action, and the body follows it: ModifyRecord is also given the record's
  // type and TTL, ModifyDynamicDNS neither.
  bool international = host == settings::kCloudIntlHost;
  std::string action = international ? "ModifyRecord" : "ModifyDynamicDNS";
  // The id, like the TTL below, goes in unquoted as a JSON number, so it must be the decimal text
  // that FindRecord made of it.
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

}  // namespace velto
