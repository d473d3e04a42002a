/*
 * Looks up and changes records under the store's lock and hands back copies, which stay valid
 * after it is released.
 */
#include "fakes/zone_store.h"

namespace velto::fakes {

void ZoneStore::AddRecord(const std::string& domain, FakeRecord record) {
  auto hold = Lock();
  zones[domain].push_back(std::move(record));
}

std::vector<FakeRecord> ZoneStore::Records(const std::string& domain) const {
  auto hold = Lock();
  auto zone = zones.find(domain);
  return zone == zones.end() ? std::vector<FakeRecord>{} : zone->second;
}

// An unknown domain or id gives a default record with an empty id. The lock isn't recursive, so a
// caller holding Lock() must not call this.
FakeRecord ZoneStore::Record(const std::string& domain, const std::string& id) const {
  auto hold = Lock();
  auto zone = zones.find(domain);
  if (zone != zones.end())
    for (const FakeRecord& r : zone->second)
      if (r.id == id) return r;
  return {};
}

void ZoneStore::SetValue(const std::string& domain, const std::string& id,
                         const std::string& value) {
  auto hold = Lock();
  for (FakeRecord& r : zones[domain])
    if (r.id == id) r.value = value;
}

}  // namespace velto::fakes
