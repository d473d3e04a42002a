// One update run: probe the address, then bring every name that needs it up to date, one log
// line each, or write the one no-change line. What runs remember between them lives here too:
// each name's last value, its failures and when it may be tried again, and the holds a
// provider's refusals put on a domain or the whole account.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "velto/clock.h"
#include "velto/config.h"
#include "velto/log.h"
#include "velto/probe.h"
#include "velto/provider.h"

namespace velto {

// The address of the last run in which an update succeeded.
class PublishedAddress {
 public:
  std::string Get() const;
  void Set(const std::string& address);

 private:
  mutable std::mutex lock;
  std::string value;
};

struct NameState {
  std::string held;       // the value last set or found in its record
  unsigned failures = 0;  // in a row
  SteadyTime due{};       // not tried before this
};

// No call for the names it covers until `until`. A repeat of the same refusal doubles it.
struct Hold {
  bool active = false;
  SteadyTime until{};
  std::chrono::minutes length{0};
  std::string code;  // the refusal that started it
};

// What runs remember of one address family (A records and IPv4, or AAAA and IPv6).
struct FamilyState {
  PublishedAddress lastPublicNetworkIp;
  std::string lastProbed;        // a new address makes every name due at once
  std::vector<NameState> names;  // by position in the Config's DomainList
};

// What runs remember, owned by the daemon and handed to each run. `lock` guards all but the
// published addresses (which have their own), and is never held across a network call.
struct RunState {
  FamilyState a, aaaa;
  std::mutex lock;
  Hold account;  // holds reach both families
  std::map<std::string, Hold> domains;
};

// How long a name waits after its n-th failure in a row: nothing after the first, then 1, 2,
// 4, 8 and 16 minutes, then 30 minutes for as long as it keeps failing.
std::chrono::minutes Backoff(unsigned failures);

// Asks for the host's public address of a family.
using Probe = std::function<AddressReply(Family)>;

// One update run, for each family some name uses (IPv4 first): probe; on failure nothing for
// that family (with `verbose`, the reason). The same address as last published and no name of
// the family due: the no-change line. Otherwise each name that does not hold the address and
// is due gets its line, in order; an account refusal ends the run.
void UpdateDdnsRecords(const Provider& provider, const Config& config, const Probe& probe,
                       Logger& log, RunState& state, const Clocks& clocks = {});

}  // namespace velto
