// A provider's records as velto sees them, whichever API listed them: the fields an update
// needs and keeps, which record a name means, and when a record already holds a value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "velto/error.h"

namespace velto {

// DNSPod sends at most 3,000 records a reply; a list longer than this is refused, by either
// API's decoder.
inline constexpr size_t kMaxRecords = 10000;

// What a provider tells of one record; the fields the update needs, and those it sends back
// unchanged so that the record keeps what the user set on it.
struct FoundRecord {
  std::string id, name, type, value, line, ttl;
  bool enabled = true;
  std::string weight{};  // empty: the record has none
};

// The records a list call returned for one name, in reply order.
struct Listing {
  std::vector<FoundRecord> records;
  size_t returned = 0;  // how many records the reply held, before any were left out
  // Why records were passed over, and what else the verbose log should know.
  std::vector<std::string> notes{};
  std::optional<Error> error{};
};

struct Lookup {
  FoundRecord record;  // valid without an error
  std::optional<Error> error;
  std::vector<std::string> notes{};
};

// The record a name means: named exactly `name`, of exactly `type`, on `line` when one is
// given; among those the first enabled one, else the first. "record not found" when there is
// none, or it has no id; the detail says what there was instead.
Lookup ChooseRecord(const Listing& listing, const std::string& name, const std::string& type,
                    const std::string& line = {});

// Whether a record of `type` holding `held` already holds `wanted`: byte for byte for A
// records; for AAAA the same address in any text form (2001:DB8::1 is 2001:db8::1), and a
// value that is no address is compared as text.
bool SameValue(const std::string& type, const std::string& held, const std::string& wanted);

// The failure's detail for a provider's "record already exists" answer: another record of the
// name, type and line holds the value.
std::string DuplicateDetail(const std::string& name, const FoundRecord& record,
                            const std::string& value);

}  // namespace velto
