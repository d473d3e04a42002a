// DNSPod's legacy API as a model: zones in memory, and the reply body DNSPod would send to a
// form POST. Served over loopback TLS by FakeDnspod and in memory by the test transports.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velto::fakes {

struct FakeRecord {
  std::string id, name, type, value, line = "默认", lineId = "0", ttl = "600";
  bool enabled = true;
  std::string weight{};  // empty: none
  std::string remark{};
};

using FormMap = std::map<std::string, std::string>;

// Splits a form body into its fields, decoding %XX and "+".
FormMap ParseForm(std::string_view body);

// A JSON string literal for `s`.
std::string JsonString(std::string_view s);

// A reply holding only the status block.
std::string StatusJson(const std::string& code, const std::string& message);

// A Record.List reply with status code "1" and the given records.
std::string RecordListJson(const std::vector<FakeRecord>& records);

// Answers like DNSPod: Record.List pages (100 records unless `length` is sent, at most 3000
// or the page cap, from `offset`), filters by `sub_domain`, and with `error_on_empty` (yes by
// default) answers code 10 for an empty result; Record.Ddns and Record.Modify change the
// record (Record.Modify also its TTL, status and weight, a missing status enabling it), or
// answer code 104 when another record of the name, type and line already holds the value;
// Record.Create adds one (code 104 when one of the name, type and line holds the value). A
// wrong login token gets code -1. Safe to use from several threads.
class DnspodModel {
 public:
  explicit DnspodModel(std::string loginToken) : token(std::move(loginToken)) {}
  void AddRecord(const std::string& domain, FakeRecord record);
  // From now on only `loginToken` is accepted.
  void SetToken(std::string loginToken) {
    std::lock_guard<std::mutex> hold(lock);
    token = std::move(loginToken);
  }
  // Back to an empty service, as made.
  void Clear() {
    std::lock_guard<std::mutex> hold(lock);
    zones.clear();
    pageCap = 3000;
  }
  // No page longer than this, whatever `length` asks (a service that ignores it).
  void SetPageCap(size_t cap) {
    std::lock_guard<std::mutex> hold(lock);
    pageCap = cap;
  }
  // Every record of the zone, in order.
  std::vector<FakeRecord> Records(const std::string& domain) const;
  std::string ValueOf(const std::string& domain, const std::string& id) const;
  FakeRecord Record(const std::string& domain, const std::string& id) const;
  // Changes a record as its owner would in the console.
  void SetValue(const std::string& domain, const std::string& id, const std::string& value);
  // The reply body for a POST of `form` to `path` ("/Record.List"...); `status` gets the HTTP
  // status.
  std::string Answer(const std::string& path, const FormMap& form, int& status);

 private:
  std::string token;
  size_t pageCap = 3000;
  int nextId = 1000;
  mutable std::mutex lock;
  std::map<std::string, std::vector<FakeRecord>> zones;
};

}  // namespace velto::fakes
