/*
 * Carries out an update run over state that outlives it. UpdateDdnsRecords retires expired holds,
 * then passes IPv4 and IPv6 in turn to updateFamily, which probes, picks the due names under the
 * state's lock, and calls the provider with that lock released. Outcomes are written back under
 * the lock: a success clears the name's failures and the growth of its holds, a refusal of the
 * account or domain starts a hold, and another failure sets the name's next due time. Exceptions
 * from the probe or the provider become errors and take the same failure paths.
 */
#include "velto/run.h"

#include <algorithm>

namespace velto {

std::string PublishedAddress::Get() const {
  std::lock_guard<std::mutex> hold(lock);
  return value;
}

void PublishedAddress::Set(const std::string& address) {
  std::lock_guard<std::mutex> hold(lock);
  value = address;
}

std::chrono::minutes Backoff(unsigned failures) {
  // Counts below 2 must leave here, or the unsigned subtraction below would wrap. From there 2
  // failures give 1 << 0 = 1 minute, and 6 give 1 << 4 = 16.
  if (failures <= 1) return std::chrono::minutes(0);
  if (failures >= 7) return std::chrono::minutes(30);
  return std::chrono::minutes(1 << (failures - 2));
}

namespace {

constexpr std::string_view kNoChange = "公网IP：%s，没有变化\n";
constexpr std::string_view kFailed = "公网IP：%s，域名记录：%s.%s，刷新失败\n";
constexpr std::string_view kSucceeded = "公网IP：%s，域名记录：%s.%s，刷新成功\n";

// A run on the 30-second grid must not miss a due time by the milliseconds it started late.
constexpr auto kSlack = std::chrono::seconds(1);
constexpr auto kFirstHold = std::chrono::minutes(60);
constexpr auto kLongestHold = std::chrono::hours(6);

// An allocation failure ends that name's update, not the daemon.
std::optional<Error> updateOne(const Provider& provider, const DomainConfig& name,
                               const std::string& type, const std::string& address) noexcept {
  try {
    return MakeRecordHold(provider, name, type, address);
  } catch (...) {
    return Error{"out of memory"};
  }
}

AddressReply probeSafely(const Probe& probe, Family family) noexcept {
  try {
    return probe(family);
  } catch (...) {
    return {{}, Error{"out of memory"}};
  }
}

// A hold within a second of its end counts as over: one until 12:00:00 no longer holds at
// 11:59:59.
bool holding(const Hold& h, SteadyTime now) { return h.active && now + kSlack < h.until; }

// Writes the reason lines that `verbose` asks for, with the credential's secret part blotted
// out wherever a provider or library echoed it.
struct Verbose {
  const Config& config;
  Logger& log;
  const Clocks& clocks;

  void say(std::string line) const {
    if (!config.Verbose) return;
    size_t comma = config.LoginToken.find(',');
    std::string token = comma == std::string::npos ? "" : config.LoginToken.substr(comma + 1);
    for (const std::string& secret : {token, config.SecretKey}) {
      if (secret.size() < 4) continue;  // a shorter one would blot out ordinary words
      // Each pass shortens the line, since a secret of four or more characters becomes three, so
      // searching again from the start comes to an end.
      for (size_t at; (at = line.find(secret)) != std::string::npos;)
        line.replace(at, secret.size(), "***");
    }
    log.Print(line);
  }

  std::string until(SteadyTime now, SteadyTime when) const {
    // Holds run on the steady clock; the time left is added to the present wall time to give an
    // end a reader can use.
    auto wall = clocks.wall() + std::chrono::duration_cast<WallTime::duration>(when - now);
    std::string stamp = TimestampPrefix(wall);
    return stamp.substr(0, stamp.size() - 1);
  }
};

std::string why(const Error& e) { return e.detail.empty() ? e.message : e.detail; }

// Starts (or lengthens) a hold after a refusal; returns its line.
std::string startHold(Hold& h, const Error& e, SteadyTime now, const Verbose& v,
                      const std::string& what) {
  // The length outlives the hold's end, so the same detail refused again doubles it: 60, 120, 240,
  // then 360 minutes, the cap. Another detail, or a length of zero after a success, starts at 60.
  // The caller must hold the state's lock.
  bool repeat = h.length.count() > 0 && h.code == e.detail;
  h.length = repeat ? std::min<std::chrono::minutes>(h.length * 2, kLongestHold) : kFirstHold;
  h.code = e.detail;
  h.active = true;
  h.until = now + h.length;
  return "the provider refused " + what + " (" + why(e) + "): no calls for " +
         (what == "the account" ? "any name" : "its names") + " for " +
         std::to_string(h.length.count()) + " minutes, until " + v.until(now, h.until);
}

}  // namespace

namespace {

// One family's share of a run. False when an account refusal ended the run.
bool updateFamily(const Provider& provider, const Config& config, const Probe& probe, Logger& log,
                  RunState& state, const Verbose& verbose, Family family) {
  const std::string type = family == Family::V4 ? "A" : "AAAA";
  const std::string what = family == Family::V4 ? "public address: " : "public IPv6 address: ";
  FamilyState& fs = family == Family::V4 ? state.a : state.aaaa;
  AddressReply probed = probeSafely(probe, family);
  for (const std::string& note : probed.passedOver) verbose.say(what + note);
  if (probed.error) {  // the next tick tries again
    verbose.say(what + why(*probed.error));
    return true;
  }
  const std::string& address = probed.address;
  const std::vector<DomainConfig>& names = config.DomainList;
  SteadyTime now = verbose.clocks.now();

  std::vector<size_t> due;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    fs.names.resize(names.size());
    // Failure counts and holds survive a new address: a name with three failures and no hold is
    // tried at once, but a fourth failure makes it wait 4 minutes.
    if (address != fs.lastProbed) {
      fs.lastProbed = address;
      for (NameState& n : fs.names) n.due = {};
    }
    for (size_t i = 0; i < names.size(); ++i) {
      const NameState& n = fs.names[i];
      if (!names[i].Has(type) || n.held == address || now + kSlack < n.due) continue;
      if (holding(state.account, now)) continue;
      if (auto d = state.domains.find(names[i].Domain);
          d != state.domains.end() && holding(d->second, now))
        continue;
      due.push_back(i);
    }
  }
  if (due.empty()) {
    // Nothing is printed when the address is not the published one, as while names wait out their
    // failures on a new address.
    if (address == fs.lastPublicNetworkIp.Get()) log.Print(Substitute(kNoChange, {address}));
    return true;
  }

  for (size_t i : due) {
    const DomainConfig& d = names[i];
    {
      std::lock_guard<std::mutex> hold(state.lock);  // a hold an earlier name of this run began
      if (auto h = state.domains.find(d.Domain);
          h != state.domains.end() && holding(h->second, now))
        continue;
    }
    std::optional<Error> error = updateOne(provider, d, type, address);
    if (!error) {
      log.Print(Substitute(kSucceeded, {address, d.Prefix, d.Domain}));
      fs.lastPublicNetworkIp.Set(address);
      std::lock_guard<std::mutex> hold(state.lock);
      fs.names[i] = {address, 0, {}};
      // The next account refusal starts again at 60 minutes; erasing the domain's entry does the
      // same for the domain.
      state.account.length = std::chrono::minutes(0);
      state.domains.erase(d.Domain);
      continue;
    }
    log.Print(Substitute(kFailed, {address, d.Prefix, d.Domain}));
    verbose.say(d.Prefix + "." + d.Domain + (family == Family::V6 ? " (AAAA): " : ": ") +
                why(*error));
    std::string holdLine;
    {
      std::lock_guard<std::mutex> hold(state.lock);
      // Read again because the provider call took time: the wait counts from the failure, not from
      // the probe.
      now = verbose.clocks.now();
      // A refusal that starts a hold leaves the name's failures and due time alone, so the name is
      // due again once the hold ends.
      if (error->reach == Reach::Account) {
        holdLine = startHold(state.account, *error, now, verbose, "the account");
      } else if (error->reach == Reach::Domain) {
        holdLine = startHold(state.domains[d.Domain], *error, now, verbose, d.Domain);
      } else {
        NameState& n = fs.names[i];
        n.failures++;
        n.due = now + Backoff(n.failures);
      }
    }
    // Written after the lock is released, so that other users of the state do not wait on the log.
    if (!holdLine.empty()) verbose.say(holdLine);
    if (error->reach == Reach::Account) return false;  // no call for any other name
  }
  return true;
}

}  // namespace

void UpdateDdnsRecords(const Provider& provider, const Config& config, const Probe& probe,
                       Logger& log, RunState& state, const Clocks& clocks) {
  Verbose verbose{config, log, clocks};
  std::vector<std::string> ended;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    SteadyTime now = clocks.now();
    // Clearing `active` makes the end reported once; `length` and `code` stay, so that a repeat
    // can still double the hold.
    if (state.account.active && !holding(state.account, now)) {
      state.account.active = false;
      ended.push_back("the hold on the account has ended: calls resume");
    }
    for (auto& [domain, h] : state.domains) {
      if (h.active && !holding(h, now)) {
        h.active = false;
        ended.push_back("the hold on " + domain + " has ended: calls resume");
      }
    }
  }
  for (auto& line : ended) verbose.say(line);
  bool anyA = false, anyAAAA = false;
  for (const DomainConfig& d : config.DomainList) {
    anyA = anyA || d.Has("A");
    anyAAAA = anyAAAA || d.Has("AAAA");
  }
  // A failed IPv4 probe returns true, so IPv6 still gets its turn; an account refusal returns
  // false and skips it.
  if (anyA && !updateFamily(provider, config, probe, log, state, verbose, Family::V4)) return;
  if (anyAAAA) updateFamily(provider, config, probe, log, state, verbose, Family::V6);
}

}  // namespace velto
