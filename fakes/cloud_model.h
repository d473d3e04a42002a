// Tencent Cloud API 3.0's DNSPod service as a model: zones in memory, each request's signature
// checked against the model's own copy of the secret, and the reply the service would send:
// DescribeRecordList pages (Limit 100 unless sent, at most 3000; Offset), takes SubDomain over
// Subdomain on the mainland host and only Subdomain on the international one; the updates
// take TTL over Ttl; CreateRecord adds a record.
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
  void AddRecord(const std::string& domain, FakeRecord record);
  // Every record of the zone, in order.
  std::vector<FakeRecord> Records(const std::string& domain) const;
  std::string ValueOf(const std::string& domain, const std::string& id) const;
  FakeRecord Record(const std::string& domain, const std::string& id) const;
  // Changes a record as its owner would in the console.
  void SetValue(const std::string& domain, const std::string& id, const std::string& value);
  // Back to an empty service, as made.
  void Clear() {
    std::lock_guard<std::mutex> hold(lock);
    zones.clear();
    pageCap = 3000;
  }
  // No page longer than this, whatever Limit asks.
  void SetPageCap(uint64_t cap) {
    std::lock_guard<std::mutex> hold(lock);
    pageCap = cap;
  }
  // Only `international`'s actions: no ModifyDynamicDNS.
  void SetInternational(bool on) { international = on; }
  // From now on every modification is answered with `body`, whatever it asked (empty: as the
  // service would).
  void SetModifyReply(std::string body) {
    std::lock_guard<std::mutex> hold(lock);
    modifyReply = std::move(body);
  }
  // Unix seconds the service takes for now (0: this machine's clock).
  void SetClock(long long seconds) { clock = seconds; }
  // The reply body; `why` says what it found wrong, if anything.
  std::string Answer(const CloudRequest& request, std::string& why);

 private:
  std::string signatureOf(const CloudRequest& request, long long timestamp) const;
  std::string secretId, secretKey;
  bool international = false;
  long long clock = 0;
  std::string modifyReply;
  int nextId = 1000;
  uint64_t pageCap = 3000;
  mutable std::mutex lock;
  std::map<std::string, std::vector<FakeRecord>> zones;
};

// An API 3.0 error envelope.
std::string CloudErrorJson(const std::string& code, const std::string& message);

}  // namespace velto::fakes
