// The client for DNSPod's HTTP API: record lists and the DDNS update of one A record.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velto/error.h"
#include "velto/http.h"

namespace velto {

// The status block every reply carries; Code "1" means success.
struct ApiStatus {
  std::string Code;
  std::string Message;
  std::string CreatedAt;
};

struct RecordInfo {
  std::string Id, Ttl, Value, Enabled, Status, UpdatedOn, Name, Line, LineId, Type, MonitorStatus,
      Remark, UseAqb, Mx;
};

// The decoded reply of "Record.List".
struct RecordList {
  ApiStatus Status;
  std::vector<RecordInfo> Records;
};

// The decoded reply of "Record.Ddns": only the status code is read.
struct DdnsReply {
  struct {
    std::string Code;
  } Status;
};

// Decode a reply body into `out`. Members match fields by exact key, else case-insensitively;
// unknown members are ignored, null leaves a field alone, any other non-string where text is
// expected, and text that is not JSON, are errors.
std::optional<Error> DecodeRecordList(std::string_view body, RecordList& out);
std::optional<Error> DecodeDdnsReply(std::string_view body, DdnsReply& out);

// Form fields, one value each, kept sorted by name in byte order.
using FormFields = std::map<std::string, std::string>;

// "name=value" pairs joined by "&"; bytes other than ASCII letters, digits and "-_.~" become
// %XX (a space becomes "+").
std::string EncodeForm(const FormFields& fields);

// The last record list fetched for each domain, safe to share between threads. Lists are
// stored and read whole and never changed once stored.
class RecordListMap {
 public:
  void Store(const std::string& domain, std::shared_ptr<const RecordList> list);
  std::shared_ptr<const RecordList> Load(const std::string& domain) const;

 private:
  mutable std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const RecordList>> lists;
};

class DNSPod {
 public:
  // `origin` is the API's scheme and host, without a trailing slash.
  DNSPod(std::string loginToken, HttpClient& http, std::string origin = settings::kApiOrigin);

  // The fields every call carries: login_token and format.
  FormFields publicRequest() const;

  // One form POST to `url` and its whole reply body, or the HTTP client's error.
  HttpReply PostFormRequest(const std::string& url, const FormFields& fields);

  // Fetches the domain's records and stores them in the map; the reply's status message is
  // the error when its code is not "1".
  std::optional<Error> GetRecordList(const std::string& domain);

  // Makes the first A record named `subDomain` in `domain` hold `value`, sending nothing when
  // it already does. Errors: the list's, "record not found", the HTTP client's or the
  // decoder's, "update record error".
  std::optional<Error> SetDdnsRecord(const std::string& domain, const std::string& subDomain,
                                     const std::string& value);

  const std::string LoginToken;
  RecordListMap RecordList;

 private:
  HttpClient& http;
  std::string origin;
};

}  // namespace velto
