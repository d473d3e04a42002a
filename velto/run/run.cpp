#include "velto/run/run.h"

#include <algorithm>
#include <utility>

#include "velto/base/probe.h"
#include "velto/run/outcome.h"
#include "velto/text/blotter.h"
#include "velto/text/clean.h"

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

// An allocation failure ends that name's update, not the daemon.
HoldOutcome updateOne(const Provider& provider, const DomainConfig& name, const std::string& type,
                      const std::string& address, const HoldAsk& ask) noexcept {
  try {
    return MakeRecordHold(provider, name, type, address, ask);
  } catch (...) {
    return {Error{"out of memory"}};
  }
}

AddressReply probeSafely(const SourceProbe& probe, const AddressSource& source, Family family,
                         const std::string& publishedLast) noexcept {
  try {
    return probe(source, family, publishedLast);
  } catch (...) {
    return {{}, Error{"out of memory"}};
  }
}

// What one run carries through its parts: the file, the log and clocks, the report, and the
// reason lines that `verbose` asks for, with every run of the credential's secrets blotted out
// wherever a provider or library echoed it, and cleaned of what could forge a line.
struct RunContext {
  const Config& config;
  Logger& log;
  const Clocks& clocks;
  RunReport* report;  // null: nobody is told of the run
  RunState& state;

  void say(const std::string& line) const {
    if (!config.Verbose) return;
    std::shared_ptr<const SecretBlotter> blotter;
    {
      // Made once, on the first reason line of the daemon's life: most runs say none.
      std::lock_guard<std::mutex> hold(state.lock);
      if (!state.blotter) state.blotter = std::make_shared<const SecretBlotter>(config.Secrets());
      blotter = state.blotter;
    }
    log.Print(CleanText(blotter->Blot(line)), Priority::Warning);
  }

  // The log writes a time as its own stamps are; a message, in RFC 3339 UTC as {time} is.
  std::string inLog(const TimedLine& line, SteadyTime now) const {
    std::string stamp = TimestampPrefix(wallAt(line.when, now));
    return line.text + stamp.substr(0, stamp.size() - 1);
  }
  std::string told(const TimedLine& line, SteadyTime now) const {
    return line.text + Rfc3339(wallAt(line.when, now));
  }
  WallTime wallAt(SteadyTime when, SteadyTime now) const {
    return clocks.wall() + std::chrono::duration_cast<WallTime::duration>(when - now);
  }
};

struct Turn {
  size_t index;
  bool recheck;       // the name held the address: only a record changed behind velto's back is set
  std::string value;  // what its record gets
};

// Gives back, when a run's family share ends however it ends, the names it took and has not
// reached.
struct Taken {
  RunState& state;
  FamilyState& fs;
  std::vector<size_t> names;
  ~Taken() {
    std::lock_guard<std::mutex> hold(state.lock);
    for (size_t i : names) fs.names[i].taken = false;
  }
  void release(size_t i) {  // under the state lock
    fs.names[i].taken = false;
    if (auto at = std::find(names.begin(), names.end(), i); at != names.end()) names.erase(at);
  }
};

// What a name's record gets from the probed address: the address, or with `host_id` its prefix
// and the host's own bits.
std::string valueFor(const DomainConfig& d, const std::string& type, const std::string& address) {
  return type == "AAAA" && d.HostIdBits ? WithHostId(address, *d.HostIdBits) : address;
}

// Whether the name may be called for now (under the state lock): due, or due its re-listing
// when it holds `value`, and neither its domain nor the account held.
bool dueNow(const RunState& state, const NameState& n, const DomainConfig& d,
            const std::string& value, SteadyTime now) {
  if (now + kSlack < (n.held == value ? n.recheck : n.due)) return false;
  if (now + kSlack < n.flapUntil) return false;
  if (n.flapUntil != SteadyTime{} && n.flapUntil + kSlack >= now - settings::kPeriod)
    VELTO_PROBE("flap.released");  // its first turn after the hold
  if (n.held != value && !n.changes.empty() &&
      now + kSlack < n.changes.back().first + kChangeSpacing)
    return false;
  if (Holding(state.account, now)) return false;
  auto h = state.domains.find(d.Domain);
  return h == state.domains.end() || !Holding(h->second, now);
}

// The names of the group that get a turn in this run, each taken for it.
std::vector<Turn> turnsOf(const Config& config, RunState& state, FamilyState& fs, SourceState& ss,
                          const SourceGroup& group, const std::string& type,
                          const std::string& address, SteadyTime now, Taken& taken) {
  const std::vector<DomainConfig>& names = config.DomainList;
  std::vector<Turn> turns;
  std::lock_guard<std::mutex> hold(state.lock);
  fs.names.resize(names.size());
  if (address != ss.lastProbed) {
    ss.lastProbed = address;
    // A name that keeps failing keeps its back-off: an address that changes every tick (a
    // multi-WAN host) must not make it due every tick.
    for (size_t i : group.names)
      if (fs.names[i].failures < 2) fs.names[i].due = {};
  }
  for (size_t i : group.names) {
    NameState& n = fs.names[i];
    if (n.taken) {
      VELTO_PROBE("overlap.taken");
      continue;
    }
    std::string value = valueFor(names[i], type, address);
    if (!dueNow(state, n, names[i], value, now)) continue;
    turns.push_back({i, n.held == value, std::move(value)});
    n.taken = true;
    taken.names.push_back(i);
  }
  return turns;
}

// Writes a turn's line and reasons, and tells the report; true when it wrote a line.
bool writeTurn(const RunContext& verbose, const DomainConfig& d, Family family,
               const std::string& value, const HoldOutcome& out, const Folded& folded) {
  const std::string type = family == Family::V4 ? "A" : "AAAA";
  std::string label = DnsName(d) + (family == Family::V6 ? " (AAAA): " : ": ");
  if (!folded.line.empty())
    verbose.log.Print(folded.line, out.error ? Priority::Error : Priority::Info);
  if (out.error) {
    verbose.say(label + Why(*out.error));
    if (std::string hint = OtherSiteHint(*out.error, verbose.config.Service); !hint.empty())
      verbose.say(label + hint);
  }
  for (const std::string& note : out.notes) verbose.say(label + note);
  SteadyTime now = verbose.clocks.now();
  if (!folded.hold.empty()) verbose.say(verbose.inLog(folded.hold, now));
  if (!folded.flap.empty()) verbose.say(verbose.inLog(folded.flap, now));
  if (RunReport* report = verbose.report) {
    report->names.push_back({DnsName(d), type, value, !out.error, !out.error && out.changed,
                             folded.failures, out.error ? Why(*out.error) : ""});
    if (!folded.flap.empty())  // told as failing at once: nothing else will tell of it
      report->names.push_back(
          {DnsName(d), type, value, false, false, 0, verbose.told(folded.flap, now), true});
    if (!folded.hold.empty())
      report->holds.push_back(
          out.error->reach == Reach::Account
              ? HoldBegun{Reach::Account, "", verbose.told(folded.hold, now)}
              : HoldBegun{Reach::Domain, d.Domain, verbose.told(folded.hold, now)});
  }
  return !folded.line.empty();
}

// One source's share of a family's run. False when an account refusal ended the run.
bool updateSource(const Provider& provider, const Config& config, const SourceProbe& probe,
                  Logger& log, RunState& state, const RunContext& verbose, Family family,
                  const SourceGroup& group, bool several) {
  const std::string type = family == Family::V4 ? "A" : "AAAA";
  // With more than one source a family, each one's reasons say which it is.
  const std::string what =
      std::string(family == Family::V4 ? "public address" : "public IPv6 address") +
      (several ? " (" + group.name + "): " : ": ");
  FamilyState& fs = family == Family::V4 ? state.a : state.aaaa;
  SourceState& ss = [&]() -> SourceState& {
    std::lock_guard<std::mutex> hold(state.lock);
    return fs.sources[group.name];
  }();
  AddressReply probed = probeSafely(probe, *group.source, family, ss.lastPublicNetworkIp.Get());
  for (const std::string& note : probed.passedOver) verbose.say(what + note);
  if (probed.error) {  // the next tick tries again
    verbose.say(what + Why(*probed.error));
    if (verbose.report) verbose.report->everyNameHolds = false;
    return true;
  }
  const std::string& address = probed.address;
  const std::vector<DomainConfig>& names = config.DomainList;
  unsigned disputes = 0, disputesEnded = 0;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    ss.lastAnswer = verbose.clocks.wall();
    if (probed.disputed)
      disputes = ++ss.disputes;
    else
      disputesEnded = std::exchange(ss.disputes, 0);
  }
  if (const std::optional<Disagreement>& d = probed.disputed) {
    // Neither answer can be trusted over the other: nothing is written until they agree.
    std::string both = "sources disagree: " + d->address + " (" + d->from + ") vs " + d->other +
                       " (" + d->otherFrom + ")";
    verbose.say(what + both + ": nothing is written this run");
    if (RunReport* report = verbose.report) {
      report->everyNameHolds = false;
      std::string reason = both + ": a proxy on this host or router may route one of them; give " +
                           "velto direct routes to both, or set " +
                           (family == Family::V4 ? "ipv4" : "ipv6") + " = web URL";
      if (disputes >= kDisputesTold)
        for (size_t i : group.names)
          report->names.push_back({DnsName(names[i]), type, valueFor(names[i], type, address),
                                   false, false, disputes, reason});
    }
    return true;
  }
  bool wrote = false;
  RunReport* report = verbose.report;
  Taken taken{state, fs, {}};
  std::vector<size_t> turned;
  for (Turn turn :
       turnsOf(config, state, fs, ss, group, type, address, verbose.clocks.now(), taken)) {
    const DomainConfig& d = names[turn.index];
    HoldAsk ask;
    {
      // Read again just before the calls: an earlier name of this run may have begun a hold,
      // and a run that ended meanwhile may have set this name.
      std::lock_guard<std::mutex> hold(state.lock);
      SteadyTime now = verbose.clocks.now();
      const NameState& n = fs.names[turn.index];
      turn.recheck = n.held == turn.value;
      if (!dueNow(state, n, d, turn.value, now)) {
        taken.release(turn.index);
        continue;
      }
      ask.made = n.made;
      ask.madeLongAgo = n.made && now >= n.madeAt + kUnseenLimit;
      ask.mayCreate = !n.createOff && !n.made && (!n.created || now >= *n.created + kCreatePeriod);
    }
    // A run that ends with the process (once) waits for the list to show what it made: the
    // next run is another process that would not know it.
    if (config.Once)
      ask.pause = [&clocks = verbose.clocks, end = std::optional<SteadyTime>(),
                   looks = 0]() mutable {
        SteadyTime next = clocks.now() + kIndexLook;
        if (!end) end = clocks.now() + kIndexWait;
        if (next > *end || ++looks > kIndexWait / kIndexLook) return false;
        clocks.sleepUntil(next);
        return true;
      };
    turned.push_back(turn.index);
    const std::string& value = turn.value;
    HoldOutcome out = updateOne(provider, d, type, value, ask);
    Folded folded;
    {
      // The outcome is state before any line is written: a log that blocks must not let the
      // next ticks call again.
      std::lock_guard<std::mutex> hold(state.lock);
      taken.release(turn.index);
      folded =
          FoldOutcome(state, fs.names[turn.index], d, family,
                      {turn.index, names.size(), turn.recheck, value}, out, verbose.clocks.now());
      if (!out.error && out.changed) fs.names[turn.index].lastChange = verbose.clocks.wall();
    }
    if (!out.error && !folded.line.empty()) ss.lastPublicNetworkIp.Set(address);
    wrote = writeTurn(verbose, d, family, value, out, folded) || wrote;
    if (out.error && out.error->reach == Reach::Account) return false;  // no call for any other
  }
  if (!wrote && address == ss.lastPublicNetworkIp.Get()) {
    bool say;
    {
      std::lock_guard<std::mutex> hold(state.lock);
      SteadyTime now = verbose.clocks.now();
      say = !ss.saidUnchanged || now + kSlack >= *ss.saidUnchanged + settings::kPeriod;
      if (say) ss.saidUnchanged = now;
    }
    if (say) log.Print(Substitute(kNoChange, {address}));
  }
  std::lock_guard<std::mutex> hold(state.lock);
  WallTime wall = verbose.clocks.wall();
  for (size_t i : group.names) {
    NameState& n = fs.names[i];
    std::string value = valueFor(names[i], type, address);
    bool holds = n.held == value;
    if (holds && n.failures == 0) n.lastSuccess = wall;
    if (!holds && report) report->everyNameHolds = false;
    // Told as failing while the sources disagreed: a name that holds now, without a turn of
    // its own in this run, is told as holding again.
    if (holds && report && disputesEnded >= kDisputesTold &&
        std::none_of(turned.begin(), turned.end(), [i](size_t t) { return t == i; }))
      report->names.push_back({DnsName(names[i]), type, value, true, false, 0});
  }
  return true;
}

// One family's share of a run, source by source. False when an account refusal ended it.
bool updateFamily(const Provider& provider, const Config& config, const SourceProbe& probe,
                  Logger& log, RunState& state, const RunContext& verbose, Family family) {
  std::vector<SourceGroup> groups = SourceGroups(config, family);
  for (const SourceGroup& group : groups)
    if (!updateSource(provider, config, probe, log, state, verbose, family, group,
                      groups.size() > 1))
      return false;
  return true;
}

}  // namespace

void UpdateDdnsRecords(const Provider& provider, const Config& config, const Probe& probe,
                       Logger& log, RunState& state, const Clocks& clocks,
                       const RunObserver& observe) {
  SourceProbe each = [&probe](const AddressSource&, Family family, const std::string&) {
    return probe(family);
  };
  UpdateDdnsRecords(provider, config, each, log, state, clocks, observe);
}

void UpdateDdnsRecords(const Provider& provider, const Config& config, const SourceProbe& probe,
                       Logger& log, RunState& state, const Clocks& clocks,
                       const RunObserver& observe) {
  RunReport report;
  report.everyNameHolds = true;
  RunContext verbose{config, log, clocks, observe ? &report : nullptr, state};
  std::vector<std::string> ended;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.runs++;
    SteadyTime now = clocks.now();
    if (state.account.active && !Holding(state.account, now)) {
      VELTO_PROBE("hold.ended");
      state.account.active = false;
      ended.push_back("the hold on the account has ended: calls resume");
    }
    for (auto& [domain, h] : state.domains) {
      if (h.active && !Holding(h, now)) {
        VELTO_PROBE("hold.ended");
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
  bool whole = !anyA || updateFamily(provider, config, probe, log, state, verbose, Family::V4);
  if (whole && anyAAAA) updateFamily(provider, config, probe, log, state, verbose, Family::V6);
  if (!observe) return;
  if (!report.holds.empty() && std::any_of(report.names.begin(), report.names.end(),
                                           [](const auto& n) { return n.changed; }))
    VELTO_PROBE("run.hold-and-change");
  report.everyNameHolds = report.everyNameHolds && whole;
  observe(report);
}

}  // namespace velto
