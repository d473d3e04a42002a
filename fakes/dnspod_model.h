// DNSPod's legacy API as a model: zones in memory, and the reply body DNSPod would send to a
// form POST. Served over loopback TLS by FakeDnspod and in memory by the test transports.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/zone_store.h"

namespace velto::fakes {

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
// record (Record.Modify also its TTL, status and weight, a missing TTL the domain's 600 and a
// missing status enabling it), or
// answer code 104 when another record of the name, type and line already holds the value;
// Record.Create adds one (code 104 when one of the name, type and line holds the value), without
// a remark, which Record.Remark sets. Each zone also answers by its id (Domain.Info gives it),
// and with RequireDomainId only by it, as api.dnspod.com documents. A wrong login token gets
// code -1. Safe to use from several threads.
class DnspodModel {
 public:
  explicit DnspodModel(std::string loginToken) : token(std::move(loginToken)) {}
  void AddRecord(const std::string& domain, FakeRecord record) {
    store.AddRecord(domain, std::move(record));
  }
  // From now on only `loginToken` is accepted.
  void SetToken(std::string loginToken) {
    auto hold = store.Lock();
    token = std::move(loginToken);
  }
  // Back to an empty service, as made.
  void Clear() {
    {
      auto hold = store.Lock();
      store.Held().clear();
      pageCap = 3000;
      idOnly = false;
    }
    store.SetIndexDelay(0);
  }
  // A record created from now on is left out of the next `lists` lists of its zone (with a
  // clock, for that many seconds).
  void SetIndexDelay(unsigned lists, std::function<long long()> seconds = {}) {
    store.SetIndexDelay(lists, std::move(seconds));
  }
  // Record calls name their zone by domain_id only; `domain` is refused with code 6.
  void RequireDomainId(bool only) {
    auto hold = store.Lock();
    idOnly = only;
  }
  // The id Domain.Info gives the zone.
  static std::string DomainId(const std::string& domain);
  // No page longer than this, whatever `length` asks (a service that ignores it).
  void SetPageCap(size_t cap) {
    auto hold = store.Lock();
    pageCap = cap;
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
  // The reply body for a POST of `form` to `path` ("/Record.List"...); `status` gets the HTTP
  // status.
  std::string Answer(const std::string& path, const FormMap& form, int& status);

 private:
  std::string token;
  size_t pageCap = 3000;
  bool idOnly = false;
  int nextId = 1000;
  ZoneStore store;  // its lock guards the model's own state too
};

}  // namespace velto::fakes
