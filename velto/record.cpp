/*
 * Picks from a provider's listing the record an update is meant for, and tells whether its value
 * already matches. ChooseRecord filters by exact name and type, then by line, and words a miss
 * according to what the listing did contain.
 */
#include "velto/record.h"

#include "velto/address.h"

namespace velto {

namespace {

Error notFound(std::string detail) {
  return Error{"record not found", Reach::Name, "record not found: " + std::move(detail)};
}

}  // namespace

Lookup ChooseRecord(const Listing& listing, const std::string& name, const std::string& type,
                    const std::string& line) {
  Lookup out{{}, std::nullopt, listing.notes};
  const FoundRecord* chosen = nullptr;
  std::vector<std::string> lines;  // of the name's records of the type, when `line` matches none
  for (const FoundRecord& r : listing.records) {
    if (r.name != name || r.type != type) continue;
    // An empty `line` accepts a record on any line. Otherwise the lines passed over are gathered
    // once each, in listing order, for the error text.
    if (!line.empty() && r.line != line) {
      bool known = false;
      for (const auto& l : lines) known = known || l == r.line;
      if (!known) lines.push_back(r.line);
      continue;
    }
    // A disabled record is only a fallback: of disabled, enabled, enabled, the second is chosen;
    // with none enabled, the first stays.
    if (chosen == nullptr || (!chosen->enabled && r.enabled)) chosen = &r;
    if (chosen->enabled) break;
  }
  // A chosen record without an id counts as not found.
  if (chosen != nullptr && !chosen->id.empty()) {
    out.record = *chosen;
    return out;
  }
  if (chosen == nullptr && !lines.empty()) {
    std::string all;
    for (const auto& l : lines) all += (all.empty() ? "" : ", ") + l;
    out.error = notFound("no " + type + " record named «" + name + "» on line «" + line +
                         "»; its lines: " + all);
  } else {
    out.error = notFound("no " + type + " record named «" + name + "» among the " +
                         std::to_string(listing.returned) + " records returned");
  }
  return out;
}

bool SameValue(const std::string& type, const std::string& held, const std::string& wanted) {
  if (held == wanted) return true;
  if (type != "AAAA") return false;  // A records: byte for byte
  std::optional<IpAddress> a = ParseIp(held), b = ParseIp(wanted);
  // Both texts must parse; otherwise the failed text comparison above stands.
  return a && b && a->bytes == b->bytes;
}

std::string DuplicateDetail(const std::string& name, const FoundRecord& record,
                            const std::string& value) {
  return "another record of " + name + " on line " + record.line + " already holds " + value +
         ": remove the duplicate";
}

}  // namespace velto
