#include "velto/provider.h"

#include "velto/address.h"

namespace velto {

bool SameValue(const std::string& type, const std::string& held, const std::string& wanted) {
  if (held == wanted) return true;
  if (type != "AAAA") return false;  // A records: byte for byte
  std::optional<IpAddress> a = ParseIp(held), b = ParseIp(wanted);
  return a && b && a->bytes == b->bytes;
}

std::optional<Error> MakeRecordHold(const Provider& provider, const DomainConfig& name,
                                    const std::string& type, const std::string& value) {
  Lookup found = provider.find(name, type);
  if (found.error) return found.error;
  if (SameValue(type, found.record.value, value)) return std::nullopt;
  return provider.set(name, found.record, value);
}

}  // namespace velto
