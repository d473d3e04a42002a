// The zones a fake service keeps: each domain's records in the order added. Both models of
// DNSPod's APIs keep theirs here, under one lock that also guards the model's own state.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace velto::fakes {

struct FakeRecord {
  std::string id, name, type, value, line = "默认", lineId = "0", ttl = "600";
  bool enabled = true;
  std::string weight{};  // empty: none
  std::string remark{};
  // Lists of its zone that leave it out yet: a new record is indexed after a short delay.
  unsigned unlisted = 0;
};

using Zones = std::map<std::string, std::vector<FakeRecord>>;

class ZoneStore {
 public:
  void AddRecord(const std::string& domain, FakeRecord record);
  // Every record of the zone, in order.
  std::vector<FakeRecord> Records(const std::string& domain) const;
  FakeRecord Record(const std::string& domain, const std::string& id) const;
  std::string ValueOf(const std::string& domain, const std::string& id) const {
    return Record(domain, id).value;
  }
  // Changes a record as its owner would in the console.
  void SetValue(const std::string& domain, const std::string& id, const std::string& value);

  // A model answering a request holds the lock for the whole answer, and reads and changes the
  // zones (and its own state) only while it does.
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(lock); }
  Zones& Held() { return zones; }
  // A record created from now on is left out of the next `lists` lists of its zone.
  void SetIndexDelay(unsigned lists) {
    auto hold = Lock();
    indexDelay = lists;
  }
  unsigned IndexDelay() const { return indexDelay; }  // with the lock held
  // A list of the zone was answered (with the lock held): new records come nearer to it.
  static void Listed(std::vector<FakeRecord>& zone) {
    for (FakeRecord& r : zone)
      if (r.unlisted > 0) r.unlisted--;
  }

 private:
  mutable std::mutex lock;
  Zones zones;
  unsigned indexDelay = 0;
};

}  // namespace velto::fakes
