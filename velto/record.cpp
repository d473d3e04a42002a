#include "velto/record.h"

#include "velto/address.h"

namespace velto {

bool SameValue(const std::string& type, const std::string& held, const std::string& wanted) {
  if (held == wanted) return true;
  if (type != "AAAA") return false;  // A records: byte for byte
  std::optional<IpAddress> a = ParseIp(held), b = ParseIp(wanted);
  return a && b && a->bytes == b->bytes;
}

}  // namespace velto
