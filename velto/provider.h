// The seam the run sees: find a name's record of a type, and make it hold a value, whichever
// provider API the configuration names.
//
// A struct of function members rather than a variant of clients: the run and its tests need
// nothing but these two questions, a test provider is two lambdas, and a new API adds a
// function that fills the struct without touching the run.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "velto/config.h"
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

struct Provider {
  // The first record named exactly `name.Prefix` of exactly `type` in `name.Domain`; the
  // error "record not found" when there is none (or it has no id).
  std::function<Lookup(const DomainConfig& name, const std::string& type)> find;
  // Makes `record`, as `find` gave it, hold `value`.
  std::function<std::optional<Error>(const DomainConfig& name, const FoundRecord& record,
                                     const std::string& value)>
      set;
};

// Whether a record of `type` holding `held` already holds `wanted`: byte for byte for A
// records; for AAAA the same address in any text form (2001:DB8::1 is 2001:db8::1), and a
// value that is no address is compared as text.
bool SameValue(const std::string& type, const std::string& held, const std::string& wanted);

// Finds the record and sets it, sending nothing when it already holds `value`.
std::optional<Error> MakeRecordHold(const Provider& provider, const DomainConfig& name,
                                    const std::string& type, const std::string& value);

}  // namespace velto
