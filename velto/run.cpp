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
                               const std::string& address) noexcept {
  try {
    return MakeRecordHold(provider, name, "A", address);
  } catch (...) {
    return Error{"out of memory"};
  }
}

AddressReply probeSafely(const Probe& probe) noexcept {
  try {
    return probe();
  } catch (...) {
    return {{}, Error{"out of memory"}};
  }
}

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
      for (size_t at; (at = line.find(secret)) != std::string::npos;)
        line.replace(at, secret.size(), "***");
    }
    log.Print(line);
  }

  std::string until(SteadyTime now, SteadyTime when) const {
    auto wall = clocks.wall() + std::chrono::duration_cast<WallTime::duration>(when - now);
    std::string stamp = TimestampPrefix(wall);
    return stamp.substr(0, stamp.size() - 1);
  }
};

std::string why(const Error& e) { return e.detail.empty() ? e.message : e.detail; }

// Starts (or lengthens) a hold after a refusal; returns its line.
std::string startHold(Hold& h, const Error& e, SteadyTime now, const Verbose& v,
                      const std::string& what) {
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

void UpdateDdnsRecords(const Provider& provider, const Config& config, const Probe& probe,
                       Logger& log, RunState& state, const Clocks& clocks) {
  Verbose verbose{config, log, clocks};
  AddressReply probed = probeSafely(probe);
  for (const std::string& note : probed.passedOver) verbose.say("public address: " + note);
  if (probed.error) {  // the next tick tries again
    verbose.say("public address: " + why(*probed.error));
    return;
  }
  const std::string& address = probed.address;
  const std::vector<DomainConfig>& names = config.DomainList;
  SteadyTime now = clocks.now();

  std::vector<size_t> due;
  std::vector<std::string> ended;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.names.resize(names.size());
    if (address != state.lastProbed) {
      state.lastProbed = address;
      for (NameState& n : state.names) n.due = {};
    }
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
    for (size_t i = 0; i < names.size(); ++i) {
      const NameState& n = state.names[i];
      if (n.held == address || now + kSlack < n.due) continue;
      if (holding(state.account, now)) continue;
      if (auto d = state.domains.find(names[i].Domain);
          d != state.domains.end() && holding(d->second, now))
        continue;
      due.push_back(i);
    }
  }
  for (auto& line : ended) verbose.say(line);
  if (due.empty()) {
    if (address == state.lastPublicNetworkIp.Get()) log.Print(Substitute(kNoChange, {address}));
    return;
  }

  for (size_t i : due) {
    const DomainConfig& d = names[i];
    {
      std::lock_guard<std::mutex> hold(state.lock);  // a hold an earlier name of this run began
      if (auto h = state.domains.find(d.Domain);
          h != state.domains.end() && holding(h->second, now))
        continue;
    }
    std::optional<Error> error = updateOne(provider, d, address);
    if (!error) {
      log.Print(Substitute(kSucceeded, {address, d.Prefix, d.Domain}));
      state.lastPublicNetworkIp.Set(address);
      std::lock_guard<std::mutex> hold(state.lock);
      state.names[i] = {address, 0, {}};
      state.account.length = std::chrono::minutes(0);
      state.domains.erase(d.Domain);
      continue;
    }
    log.Print(Substitute(kFailed, {address, d.Prefix, d.Domain}));
    verbose.say(d.Prefix + "." + d.Domain + ": " + why(*error));
    std::string holdLine;
    {
      std::lock_guard<std::mutex> hold(state.lock);
      now = clocks.now();
      if (error->reach == Reach::Account) {
        holdLine = startHold(state.account, *error, now, verbose, "the account");
      } else if (error->reach == Reach::Domain) {
        holdLine = startHold(state.domains[d.Domain], *error, now, verbose, d.Domain);
      } else {
        NameState& n = state.names[i];
        n.failures++;
        n.due = now + Backoff(n.failures);
      }
    }
    if (!holdLine.empty()) verbose.say(holdLine);
    if (error->reach == Reach::Account) return;  // no call for any other name
  }
}

}  // namespace velto
