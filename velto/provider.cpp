#include "velto/provider.h"

namespace velto {

std::optional<Error> MakeRecordHold(const Provider& provider, const DomainConfig& name,
                                    const std::string& type, const std::string& value) {
  Lookup found = provider.find(name, type);
  if (found.error) return found.error;
  if (found.record.value == value) return std::nullopt;
  return provider.set(name, found.record, value);
}

}  // namespace velto
