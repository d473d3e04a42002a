// The zones a fake service keeps: each domain's records in the order added. Both models of
// DNSPod's APIs keep theirs here, under one lock that also guards the model's own state.
#pragma once

#include <functional>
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
  // Lists of its zone that leave it out yet, or the second it is listed from (with a clock):
  // a new record is indexed after a short delay.
  unsigned unlisted = 0;
  long long listedFrom = 0;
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
  // Deletes a record as its owner would in the console.
  void Remove(const std::string& domain, const std::string& id) {
    auto hold = Lock();
    std::erase_if(zones[domain], [&](const FakeRecord& r) { return r.id == id; });
  }
  // Changes a record as its owner would in the console.
  void SetValue(const std::string& domain, const std::string& id, const std::string& value);

  // A model answering a request holds the lock for the whole answer, and reads and changes the
  // zones (and its own state) only while it does.
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(lock); }
  Zones& Held() { return zones; }
  // A record created from now on is left out of the next `lists` lists of its zone; with a
  // clock (seconds), of every list for `lists` seconds.
  void SetIndexDelay(unsigned lists, std::function<long long()> seconds = {}) {
    auto hold = Lock();
    indexDelay = lists;
    clock = std::move(seconds);
  }
  // With the lock held: a record just made, out of the lists for a while.
  void Unlisted(FakeRecord& made) const {
    if (clock)
      made.listedFrom = clock() + indexDelay;
    else
      made.unlisted = indexDelay;
  }
  bool Listed(const FakeRecord& r) const {
    return r.unlisted == 0 && (!clock || clock() >= r.listedFrom);
  }
  // A list of the zone was answered (with the lock held): new records come nearer to it.
  static void Listed(std::vector<FakeRecord>& zone) {
    for (FakeRecord& r : zone)
      if (r.unlisted > 0) r.unlisted--;
  }

 private:
  mutable std::mutex lock;
  Zones zones;
  unsigned indexDelay = 0;
  std::function<long long()> clock;
};

}  // namespace velto::fakes
