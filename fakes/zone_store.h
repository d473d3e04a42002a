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

 private:
  mutable std::mutex lock;
  Zones zones;
};

}  // namespace velto::fakes
