// A provider's records as velto sees them, whichever API listed them: the fields an update
// needs, and when a record already holds a value.
#pragma once

#include <optional>
#include <string>

#include "velto/error.h"

namespace velto {

// What a provider tells of one record; the fields the update needs.
struct FoundRecord {
  std::string id, name, type, value, line, ttl;
};

struct Lookup {
  FoundRecord record;  // valid without an error
  std::optional<Error> error;
};

// Whether a record of `type` holding `held` already holds `wanted`: byte for byte for A
// records; for AAAA the same address in any text form (2001:DB8::1 is 2001:db8::1), and a
// value that is no address is compared as text.
bool SameValue(const std::string& type, const std::string& held, const std::string& wanted);

}  // namespace velto
