// One update run: probe the address, then bring every name that needs it up to date, one log
// line each, or write the one no-change line. What runs remember between them lives here too:
// each name's last value, its failures and when it may be tried again, and the holds a
// provider's refusals put on a domain or the whole account.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velto/base/clock.h"
#include "velto/base/run_report.h"
#include "velto/base/source.h"
#include "velto/config/config.h"
#include "velto/provider/provider.h"
#include "velto/text/blotter.h"
#include "velto/text/log.h"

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
  // While `held` is the address: when the record is listed again, in case someone changed it
  // behind velto's back.
  SteadyTime recheck{};
  // A run in flight has it: no other run calls for it until that run has its outcome.
  bool taken = false;
  // When velto last sent a create for it (at most one a day); nothing: never.
  std::optional<SteadyTime> created{};
  // The record velto made for it that no list has shown yet, and since when; `createOff`: one
  // it made was never listed, so it makes no other.
  std::optional<FoundRecord> made{};
  SteadyTime madeAt{};
  bool createOff = false;
  // The changes sent for it in the last half hour, and when: a value that keeps going back to
  // the one before holds the name.
  std::vector<std::pair<SteadyTime, std::string>> changes{};
  SteadyTime flapUntil{};  // no call for it before this
  // For monitors: the last run that found its record holding the address, and the last change
  // velto made to it; the epoch: none yet.
  WallTime lastSuccess{}, lastChange{};
};

// No call for the names it covers until `until`. A refusal of the same reach that follows it,
// with no success or other failure between, doubles it, up to 6 hours; a rate limit holds for
// a minute, doubling up to 30.
struct Hold {
  bool active = false;
  SteadyTime until{};
  std::chrono::minutes length{0};  // 0: the last outcome was no such refusal
  std::string code;                // the provider's code that started it
};

// What runs remember of one source of one family.
struct SourceState {
  PublishedAddress lastPublicNetworkIp;
  std::string lastProbed;  // a new address makes every name of the source due at once
  WallTime lastAnswer{};   // of the last probe that gave an address, for monitors
  unsigned disputes = 0;   // runs in a row whose new answer another operator contradicted
  // When its no-change line was written: at most one a period, however many runs a watched
  // file or interface starts between two ticks.
  std::optional<SteadyTime> saidUnchanged{};
};

// Runs in a row of contradicted answers after which the source's names are told as failing.
inline constexpr unsigned kDisputesTold = 3;

// What runs remember of one address family (A records and IPv4, or AAAA and IPv6).
struct FamilyState {
  // By the source's name ("web", "web via ppp0"...); entries are made under the state's lock
  // and never removed, so a reference to one stays good.
  std::map<std::string, SourceState> sources;
  std::vector<NameState> names;  // by position in the Config's DomainList
};

// What runs remember, owned by the daemon and handed to each run. `lock` guards all but the
// published addresses (which have their own), and is never held across a network call.
struct RunState {
  FamilyState a, aaaa;
  std::mutex lock;
  Hold account;  // holds reach both families
  std::map<std::string, Hold> domains;
  unsigned long runs = 0;  // started since the daemon began
  // What the reason lines blot, made from the Config on the first one. The state serves one
  // Config for its whole life.
  std::shared_ptr<const SecretBlotter> blotter;
};

// How long a name waits after its n-th failure in a row: nothing after the first, then 1, 2,
// 4, 8 and 16 minutes, then 30 minutes for as long as it keeps failing.
std::chrono::minutes Backoff(unsigned failures);

// How often a name that holds the address is listed again.
inline constexpr std::chrono::minutes kRecheckPeriod{60};
// At most one create a name in this long.
inline constexpr std::chrono::hours kCreatePeriod{24};
// A record velto made stands for the name's record this long while the list does not show it
// (DNSPod: "retry after 30 s"); then the name fails, with no create again.
inline constexpr std::chrono::minutes kUnseenLimit{10};
// How long a `once` run waits for the list to show a record it made, looking every few seconds.
inline constexpr std::chrono::seconds kIndexWait{60}, kIndexLook{5};
// At most one change a name in this long, however often its source wakes a run.
inline constexpr std::chrono::seconds kChangeSpacing{30};
// A value that goes back to the one before it three times in this long holds its name for
// kFlapHold: the writes DNSPod would count as abuse stop.
inline constexpr std::chrono::minutes kFlapWindow{30};
inline constexpr std::chrono::minutes kFlapHold{60};
// A slow alternation (every ten minutes: 144 writes a day) comes back six times in this long,
// and holds its name for this long.
inline constexpr std::chrono::hours kSlowFlapWindow{6};
inline constexpr std::chrono::hours kSlowFlapHold{6};

// One update run, for each family some name uses (IPv4 first): probe; on failure nothing for
// that family (with `verbose`, the reason). Each name that does not hold the address and is
// due gets its line, in order; an account refusal ends the run. A name that holds it is listed
// again once an hour (the hour spread over the names), and gets a line only when its record
// had to be set again. No line for any name and the same address as last published: the
// no-change line. Each outcome is in the state before its line is written, so a log that
// blocks cannot defeat a back-off or a hold. A name another run in flight has taken is left
// to that run.
void UpdateDdnsRecords(const Provider& provider, const Config& config, const SourceProbe& probe,
                       Logger& log, RunState& state, const Clocks& clocks = {},
                       const RunObserver& observe = {});
// The same with one answer a family, whatever the source.
void UpdateDdnsRecords(const Provider& provider, const Config& config, const Probe& probe,
                       Logger& log, RunState& state, const Clocks& clocks = {},
                       const RunObserver& observe = {});

}  // namespace velto
