// Tencent Cloud API 3.0's DNSPod service as a model: zones in memory, each request's signature
// checked against the model's own copy of the secret, and the reply the service would send:
// DescribeRecordList pages (Limit 100 unless sent, at most 3000; Offset), takes SubDomain over
// Subdomain on the mainland host and only Subdomain on the international one (a Host with
// ".intl.", which also has no ModifyDynamicDNS); the updates
// take TTL over Ttl; CreateRecord adds a record (with its Remark on the mainland host only:
// the international one sets it by ModifyRecordRemark).
// Served over loopback TLS by FakeCloud and in memory by the test transports.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/dnspod_model.h"

namespace velto::fakes {

// The request as the service sees it: header names in lower case.
struct CloudRequest {
  std::map<std::string, std::string> headers;
  std::string body;
};

class CloudModel {
 public:
  CloudModel(std::string secretId, std::string secretKey)
      : secretId(std::move(secretId)), secretKey(std::move(secretKey)) {}
  void AddRecord(const std::string& domain, FakeRecord record) {
    store.AddRecord(domain, std::move(record));
  }
  std::vector<FakeRecord> Records(const std::string& domain) const { return store.Records(domain); }
  std::string ValueOf(const std::string& domain, const std::string& id) const {
    return store.ValueOf(domain, id);
  }
  FakeRecord Record(const std::string& domain, const std::string& id) const {
    return store.Record(domain, id);
  }
  void SetValue(const std::string& domain, const std::string& id, const std::string& value) {
    store.SetValue(domain, id, value);
  }
  void Remove(const std::string& domain, const std::string& id) { store.Remove(domain, id); }
  // Back to an empty service, as made.
  void Clear() {
    {
      auto hold = store.Lock();
      store.Held().clear();
      pageCap = 3000;
    }
    store.SetIndexDelay(0);
  }
  // A record created from now on is left out of the next `lists` lists of its zone (with a
  // clock, for that many seconds).
  void SetIndexDelay(unsigned lists, std::function<long long()> seconds = {}) {
    store.SetIndexDelay(lists, std::move(seconds));
  }
  // No page longer than this, whatever Limit asks.
  void SetPageCap(uint64_t cap) {
    auto hold = store.Lock();
    pageCap = cap;
  }
  // From now on every modification is answered with `body`, whatever it asked (empty: as the
  // service would).
  void SetModifyReply(std::string body) {
    auto hold = store.Lock();
    modifyReply = std::move(body);
  }
  // Unix seconds the service takes for now (0: this machine's clock).
  void SetClock(long long seconds) { clock = seconds; }
  // The reply body; `why` says what it found wrong, if anything.
  std::string Answer(const CloudRequest& request, std::string& why);

 private:
  std::string signatureOf(const CloudRequest& request, long long timestamp) const;
  std::string secretId, secretKey;
  long long clock = 0;
  std::string modifyReply;
  int nextId = 1000;
  uint64_t pageCap = 3000;
  ZoneStore store;  // its lock guards the model's own state too
};

// An API 3.0 error envelope.
std::string CloudErrorJson(const std::string& code, const std::string& message);

}  // namespace velto::fakes
