// What one update run did, told to whoever informs the user of it: the run writes it, the
// notifier reads it, and neither knows the other.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "velto/base/error.h"

namespace velto {

struct NameResult {
  std::string name;       // prefix.domain
  std::string type;       // "A" or "AAAA"
  std::string value;      // what its record got, or was to get
  bool ok = false;        // the record holds the value
  bool changed = false;   // a change was sent and accepted
  unsigned failures = 0;  // in a row, this one included
  std::string reason{};   // why it failed, as told: whoever shows it cleans and blots it
  bool held = false;      // a guard holds it (its value flaps): failing, however few failures
};
struct HoldBegun {
  Reach reach = Reach::Domain;  // the account's hold, or one domain's
  std::string domain{};         // the domain held; empty for the account
  std::string reason{};         // the hold's line, as for NameResult::reason
};
struct RunReport {
  std::vector<NameResult> names;  // each name that had a turn, in order
  std::vector<HoldBegun> holds;
  // Every name of every family in use holds its address, and no probe failed.
  bool everyNameHolds = false;
};
// Told of each run once it has written its lines; null: nobody is.
using RunObserver = std::function<void(const RunReport&)>;

}  // namespace velto
