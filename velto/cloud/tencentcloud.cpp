/*
 * Signs and sends API 3.0 calls and turns the answers into listings, updates and creations. The
 * record methods build a JSON body and pass it to exchange, which sends it through Call, decodes
 * the reply and, after an expired signature, corrects offset and tries once more. A failure is
 * either a.error, from transport or decoding, or a decoded ErrorCode, which refusal turns into an
 * Error with its reach. The offset and the day key outlive a call, so a clock correction learned
 * in one serves the later ones. International() decides field names, actions and how a remark is
 * set.
 */
#include "velto/cloud/tencentcloud.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "velto/base/encode.h"
#include "velto/base/probe.h"
#include "velto/base/url.h"
#include "velto/text/clean.h"

namespace velto {

namespace {

constexpr const char* kApiVersion = "2021-03-23";
constexpr const char* kContentType = "application/json";
// DescribeRecordList's most; one name's records fit many times over.
constexpr int kListLimit = 3000;

// The host the signature covers must be the Host header libcurl sends.
std::string hostOf(const std::string& origin) {
  // An origin that cannot be split gives an empty host.
  std::optional<UrlParts> url = SplitUrl(origin);
  return url ? HostHeader(*url) : std::string();
}

// Unix seconds of an HTTP date ("Wed, 16 Dec 2026 10:20:00 GMT", some servers write the zone
// "+0000" or "UTC"), or nothing.
std::optional<int64_t> httpDate(const std::string& text) {
  std::tm tm{};
  // strptime returns the first character it did not use, here the space before the zone; the zone
  // is then compared whole, so trailing text or another zone is refused.
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
  if (end == nullptr) return std::nullopt;
  std::string_view zone(end);
  if (zone != " GMT" && zone != " UTC" && zone != " +0000" && zone != " -0000") return std::nullopt;
  // timegm reads the fields as UTC; mktime would shift them by the host's own time zone.
  return static_cast<int64_t>(::timegm(&tm));
}

}  // namespace

// Says how far a refusal reaches, from the widest to the narrowest: the account, the domain, or
// the one name. Apart from three families the codes are matched whole, so a listed code does not
// cover its own subcodes.
Reach CloudReach(std::string_view code) {
  // Credentials, permissions, the account's standing and the rate limits: calling again only
  // makes it worse, for any name.
  static constexpr std::string_view kAccount[] = {
      "UnauthorizedOperation",
      "FailedOperation.AccountIsLocked",
      "FailedOperation.LoginAreaNotAllowed",
      "FailedOperation.LoginFailed",
      "FailedOperation.NotRealNamedUser",
      "FailedOperation.FrequencyLimit",
      "InvalidParameter.AccountIsBanned",
      "InvalidParameter.Common",
      "InvalidParameter.EmailNotVerified",
      "InvalidParameter.MobileNotVerified",
      "InvalidParameter.LoginTokenIdError",
      "InvalidParameter.LoginTokenNotExists",
      "InvalidParameter.LoginTokenValidateFailed",
      "InvalidParameter.OperationIsTooFrequent",
      "InvalidParameter.RequestIpLimited",
      "InvalidParameter.UnrealNameUser",
      "InvalidParameter.UserNotExists",
      "InvalidParameterValue.UserIdInvalid",
      "LimitExceeded",
      "LimitExceeded.FailedLoginLimitExceeded",
      // Common to API 3.0: a key limited to some source addresses refuses every call once the
      // host's address changes, which is when velto calls.
      "IpNotInWhitelist",
      "IpInBlacklist",
      "ActionOffline",
      "InvalidAction",
      "NoSuchVersion",
      "UnsupportedRegion",
      "OperationDenied.AccessDenied",
      "OperationDenied.NotAdmin",
      "OperationDenied.NotAgent",
      "OperationDenied.NotManagedUser",
      "InvalidParameter.UserAlreadyLocked",
  };
  static constexpr std::string_view kDomain[] = {
      "FailedOperation.DomainIsLocked",
      "FailedOperation.DomainIsSpam",
      "FailedOperation.NotDomainOwner",
      "InvalidParameter.DomainIdInvalid",
      "InvalidParameter.DomainInvalid",
      "InvalidParameter.DomainIsAliaser",
      "InvalidParameter.DomainNotAllowedModifyRecords",
      "InvalidParameterValue.DomainNotExists",
      "OperationDenied.DomainOwnerAllowedOnly",
      "OperationDenied.NoPermissionToOperateDomain",
      "FailedOperation.TencentCloudForbid",
  };
  // The dot is required: "AuthFailure.SignatureExpire" belongs to "AuthFailure", but a longer word
  // that merely starts with the same letters does not.
  auto family = [&](std::string_view root) {
    return code == root || (code.starts_with(root) && code.substr(root.size()).starts_with("."));
  };
  if (family("AuthFailure") || family("RequestLimitExceeded") || family("UnauthorizedOperation"))
    return Reach::Account;
  for (std::string_view c : kAccount)
    if (code == c) return Reach::Account;
  for (std::string_view c : kDomain)
    if (code == c) return Reach::Domain;
  // A code in neither list holds back just the name it was answered for, so an unknown refusal
  // does not stop the others.
  return Reach::Name;
}

// The codes named here also get Reach::Account from CloudReach; a code added here needs its place
// there too, or a rate limit would hold back a single name.
bool CloudThrottle(std::string_view code) {
  return code == "RequestLimitExceeded" || code.starts_with("RequestLimitExceeded.") ||
         code == "InvalidParameter.OperationIsTooFrequent" ||
         code == "FailedOperation.FrequencyLimit" || code == "InvalidParameter.Common";
}

// The host is made from the member, since the parameter of the same name has been moved from; this
// needs origin to be declared before host in the class.
TencentCloud::TencentCloud(std::string secretId, std::string secretKey, Transport transport,
                           std::string origin, Clocks clocks)
    : secretId(std::move(secretId)),
      secretKey(std::move(secretKey)),
      transport(std::move(transport)),
      origin(std::move(origin)),
      host(hostOf(this->origin)),
      clocks(std::move(clocks)) {}

// The host's own clock without the learned offset, so that exchange and refusal can measure how
// far off it is.
int64_t TencentCloud::hostNow() const {
  return std::chrono::duration_cast<std::chrono::seconds>(clocks.wall().time_since_epoch()).count();
}

HttpReply TencentCloud::Call(const std::string& action, const std::string& body) const {
  // The time is read once and used for the key's date, the signature and the X-TC-Timestamp
  // header. Separate readings could fall on two sides of a second, or of midnight UTC, and the
  // signature would not match.
  int64_t timestamp = hostNow() + offset;
  std::string key = dayKey.For(secretKey, Tc3Date(timestamp));
  Tc3Signature signature =
      SignTc3({secretId, secretKey, "dnspod", host, kContentType, body, timestamp}, &key);
  HttpRequest request{origin + "/", body, settings::kApiBodyLimit};
  // The same constant was signed above; a different content type here would break the signature.
  request.contentType = kContentType;
  request.credential = true;
  request.headers = {"X-TC-Action: " + action, std::string("X-TC-Version: ") + kApiVersion,
                     "X-TC-Timestamp: " + std::to_string(timestamp),
                     "Authorization: " + signature.authorization};
  return transport(request);
}

// Callers must check a.error first and then a.decoded.ErrorCode: a refusal by the provider leaves
// a.error empty.
TencentCloud::Answer TencentCloud::exchange(const std::string& action,
                                            const std::string& body) const {
  Answer a;
  for (int attempt = 0;; ++attempt) {
    a.reply = Call(action, body);
    // The decoder does not reset what it is given, so without this the first attempt's ErrorCode
    // would still stand after a successful second one.
    a.decoded = {};
    if (a.reply.error) {
      a.error = a.reply.error;
      return a;
    }
    a.error = DecodeCloudReply(a.reply.body, action, a.decoded);
    // The second attempt's answer is returned whatever it is, so one exchange makes at most two
    // calls.
    if (a.error || a.decoded.ErrorCode != "AuthFailure.SignatureExpire" || attempt > 0) return a;
    // A router without a real-time clock signs before NTP has run: learn the provider's time
    // from its reply and sign again, rather than hold the account for an hour. Without a Date
    // the offset learned before may be what is wrong: sign on this host's clock.
    VELTO_PROBE("tc3.signed-again");
    std::optional<int64_t> server = httpDate(a.reply.date);
    // With the server at 1000 and this host at 400 the offset becomes 600, and the next Call signs
    // 400 + 600 = 1000. It replaces the old offset and is not added to it, because hostNow leaves
    // the offset out.
    offset = server ? *server - hostNow() : 0;
    if (offset != 0)
      a.notes.push_back("this host's clock is " + std::to_string(std::abs(offset.load())) +
                        " s off the provider's: signing on the provider's time");
  }
}

// Builds the Error for a decoded refusal: message is the caller's short text, while detail carries
// the provider's code and words, cleaned and cut by OutsidePiece.
Error TencentCloud::refusal(const HttpReply& reply, const CloudReply& decoded,
                            std::string message) const {
  std::string detail = "Tencent Cloud " + OutsidePiece(decoded.ErrorCode) + ": " +
                       OutsidePiece(decoded.ErrorMessage);
  if (decoded.ErrorCode.starts_with("AuthFailure.Signature")) {
    std::optional<int64_t> server = httpDate(reply.date);
    // Positive when this host is ahead. An offset of -420 s is past the 300 s allowed and reads "7
    // minutes behind"; without a readable Date it is 0 and nothing is added.
    int64_t off = server ? hostNow() - *server : 0;
    if (off > 300 || off < -300)
      detail += "; this host's clock is " + std::to_string((off < 0 ? -off : off) / 60) +
                " minutes " + (off < 0 ? "behind" : "ahead of") + " the server's";
  }
  Error e{std::move(message), CloudReach(decoded.ErrorCode), std::move(detail), decoded.ErrorCode};
  e.throttle = CloudThrottle(decoded.ErrorCode);
  return e;
}

std::string TencentCloud::DefaultLine() const { return International() ? "Default" : "默认"; }

// Domain, name and type are the same on the pages of one listing, so they are built once as an
// unclosed JSON object; page adds its offset and limit and closes it.
Listing TencentCloud::ListRecords(const std::string& domain, const std::string& subDomain,
                                  const RecordWanted& wanted) const {
  // The mainland's models mark "Subdomain" deprecated; the international host knows only it.
  std::string prefix = "{\"Domain\":" + JsonQuote(domain) +
                       (International() ? ",\"Subdomain\":" : ",\"SubDomain\":") +
                       JsonQuote(subDomain) + ",\"RecordType\":" + JsonQuote(wanted.type);
  auto page = [&](size_t offset) {
    std::string body = prefix;
    if (offset > 0) {
      VELTO_PROBE("list.page2.cloud");
      body += ",\"Offset\":" + std::to_string(offset);
    }
    body += ",\"Limit\":" + std::to_string(kListLimit) + "}";
    Answer a = exchange("DescribeRecordList", body);
    Listing out;
    out.notes = std::move(a.notes);
    if (a.error) {
      out.error = a.error;
      return out;
    }
    const CloudReply& d = a.decoded;
    // This code means that nothing matched the request. It is still given as an error, but empty
    // is set too, so that a caller can tell an absent record from a failed listing.
    if (d.ErrorCode == "ResourceNotFound.NoDataOfRecord") {
      Error e = refusal(a.reply, d, "record not found");
      e.detail = "record not found (" + e.detail + ")";
      out.error = e;
      out.empty = true;
      return out;
    }
    if (!d.ErrorCode.empty()) {
      // A refusal without a message shows its code instead, so the error text is not blank.
      out.error =
          refusal(a.reply, d, OutsidePiece(d.ErrorMessage.empty() ? d.ErrorCode : d.ErrorMessage));
      return out;
    }
    // This count includes the unreadable records, which also take up places in the page.
    out.returned = d.Returned;
    out.total = d.TotalCount;
    for (const std::string& why : d.PassedOver) out.notes.push_back(why);
    for (const CloudRecord& r : d.Records) {
      // Tencent's models mark Status optional: a record that does not say is enabled.
      bool enabled = r.Status.empty() || r.Status == "ENABLE" || r.Status == "enable";
      // A RecordId of 0 means that none was read and becomes an empty id. An unset weight becomes
      // empty as well, while a weight of 0 stays "0", so SetRecord can tell the two apart.
      // Unreadable records are passed on with their reason.
      out.records.push_back({r.RecordId ? std::to_string(r.RecordId) : std::string(), r.Name,
                             r.Type, r.Value, r.Line, std::to_string(r.TTL), enabled,
                             r.Weight ? std::to_string(*r.Weight) : std::string(), r.Remark,
                             r.Unreadable});
    }
    return out;
  };
  return ListPages(page, kListLimit, wanted);
}

Lookup TencentCloud::FindRecord(const std::string& domain, const std::string& subDomain,
                                const std::string& type, const std::string& line) const {
  // The same wanted record shapes the request and then the choice; the line is not in the request
  // body, so it has to be matched among the records that come back.
  RecordWanted wanted{subDomain, type, line};
  return ChooseRecord(ListRecords(domain, subDomain, wanted), wanted);
}

// Writes a new value to a record found earlier and sends its other settings back as they were
// read. The id, TTL and weight go into the JSON without quotes, so they must be decimal digits as
// ListRecords makes them, and the id must not be empty.
std::optional<Error> TencentCloud::SetRecord(const std::string& domain,
                                             const std::string& subDomain,
                                             const FoundRecord& record,
                                             const std::string& value) const {
  bool international = this->International();
  std::string action = international ? "ModifyRecord" : "ModifyDynamicDNS";
  std::string body = "{\"Domain\":" + JsonQuote(domain) + ",\"SubDomain\":" + JsonQuote(subDomain) +
                     ",\"RecordId\":" + record.id;
  if (international) body += ",\"RecordType\":" + JsonQuote(record.type);
  body += ",\"RecordLine\":" + JsonQuote(record.line) + ",\"Value\":" + JsonQuote(value);
  // Without them the record takes the domain's TTL, and ModifyRecord enables a paused record.
  if (!record.ttl.empty()) body += ",\"TTL\":" + record.ttl;
  // Status and weight are sent just with ModifyRecord; the body for ModifyDynamicDNS leaves them
  // out.
  if (international) {
    body += std::string(",\"Status\":") + (record.enabled ? "\"ENABLE\"" : "\"DISABLE\"");
    if (!record.weight.empty()) body += ",\"Weight\":" + record.weight;
  }
  body += "}";
  Answer a = exchange(action, body);
  if (a.error) return a.error;
  const CloudReply& d = a.decoded;
  // Taken before the general refusal so that the detail can name the clash of records in place of
  // the provider's words; reach and throttle still come from the code.
  if (d.ErrorCode == "InvalidParameter.DomainRecordExist") {
    Error e = refusal(a.reply, d, "update record error");
    e.detail = DuplicateDetail(subDomain, record, value);
    return e;
  }
  if (!d.ErrorCode.empty()) return refusal(a.reply, d, "update record error");
  // A reply without an error is not enough: it must name the record that was sent. A missing id
  // counts as a mismatch.
  if (!d.RecordId || std::to_string(*d.RecordId) != record.id)
    return Error{"update record error", Reach::Name,
                 "the reply names record " + (d.RecordId ? std::to_string(*d.RecordId) : "none") +
                     ", not " + record.id + ": not taken as a success"};
  return std::nullopt;
}

}  // namespace velto

namespace velto {

// Creates a record and, where the remark has a call of its own, sets it in a second exchange. An
// error can therefore come back although the record exists, when the create succeeded and the
// remark did not.
Creation TencentCloud::CreateRecord(const std::string& domain, const std::string& subDomain,
                                    const RecordWanted& wanted, const std::string& value,
                                    const std::string& ttl) const {
  Creation made = Creating(subDomain, wanted, value, DefaultLine(), ttl);
  // The line comes from made.record, not from wanted, so what is sent and what is reported as
  // created agree.
  std::string body = "{\"Domain\":" + JsonQuote(domain) + ",\"SubDomain\":" + JsonQuote(subDomain) +
                     ",\"RecordType\":" + JsonQuote(wanted.type) +
                     ",\"RecordLine\":" + JsonQuote(made.record.line) +
                     ",\"Value\":" + JsonQuote(value);
  if (!ttl.empty()) body += ",\"TTL\":" + ttl;
  // The international models have no Remark here: there it is ModifyRecordRemark's.
  if (!wanted.remark.empty() && RemarkCall().empty())
    body += ",\"Remark\":" + JsonQuote(wanted.remark);
  body += "}";
  Answer a = exchange("CreateRecord", body);
  if ((made.error = a.error)) return made;
  if (!a.decoded.ErrorCode.empty()) {
    Error e = refusal(a.reply, a.decoded, "create record error");
    // A key whose policy leaves out CreateRecord alone: that name's create, not the account.
    const std::string& code = a.decoded.ErrorCode;
    // CloudReach gives Account for these codes, which would hold back updates that the same key
    // may still make.
    if (code == "UnauthorizedOperation" || code.starts_with("UnauthorizedOperation.") ||
        code == "AuthFailure.UnauthorizedOperation") {
      e.reach = Reach::Name;
      e.throttle = false;
      e.detail +=
          "; the key may not create records (dnspod:CreateRecord): no create of this name "
          "for a day";
    }
    made.error = e;
    return made;
  }
  // A reply without an id still counts as a creation; the id matters below, where the remark needs
  // it.
  if (a.decoded.RecordId) made.record.id = std::to_string(*a.decoded.RecordId);
  // Without a remark there is nothing more to do, and without a separate remark call it already
  // went in the create's body.
  if (wanted.remark.empty() || RemarkCall().empty()) return made;
  // The remark call names its record by id alone, so without one it cannot be sent.
  if (made.record.id.empty()) {
    made.error = NoRecordToRemark();
    return made;
  }
  Answer m = exchange("ModifyRecordRemark", "{\"Domain\":" + JsonQuote(domain) +
                                                ",\"RecordId\":" + made.record.id +
                                                ",\"Remark\":" + JsonQuote(wanted.remark) + "}");
  // From here an error concerns the remark: made.record still describes the record that the first
  // call created.
  made.error = m.error;
  if (!made.error && !m.decoded.ErrorCode.empty())
    made.error = refusal(m.reply, m.decoded, "create record error");
  RemarkNotSet(made, ", or allow dnspod:ModifyRecordRemark");
  return made;
}

}  // namespace velto
