#include "sim/simulation.h"

#include <atomic>
#include <deque>
#include <map>
#include <thread>

#include "sim/baton.h"
#include "sim/checks.h"
#include "sim/world.h"
#include "velto/base/address.h"
#include "velto/records/record.h"
#include "velto/run/daemon.h"

namespace velto::sim {

namespace {

using std::chrono::hours;
using std::chrono::minutes;

constexpr auto kLiveness = hours(8);
// Holds last at most 6 hours, a name's back-off at most 30 minutes: by then, with the faults
// gone, every name holds its address.
constexpr auto kSettled = hours(6) + minutes(35);
// A record edited in the console once velto has settled: set again within the hour's re-listing.
constexpr auto kEditAt = kSettled + minutes(5);
constexpr auto kRepairedBy = kEditAt + minutes(61);

// The wall clock the simulation starts at: 2026-03-01 00:00:00 UTC.
constexpr std::time_t kEpoch = 1772323200;

// The names a message is about, from its {names}, percent-encoded and comma-separated.
std::vector<std::string> namesOf(const std::string& encoded) {
  std::string text;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      text += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      text += encoded[i];
    }
  }
  std::vector<std::string> out;
  for (size_t at = 0; at <= text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    if (comma > at) out.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

struct Seed {
  Plan plan;
  World world;
  Config config;
  Baton baton;
  Clocks clocks;
  SecretRuns allSecrets, apiSecrets;
  std::deque<std::string> lines;  // the last ones, for the report
  SeedOutcome outcome;
  SteadyTime healAt{};
  std::atomic<bool> stopping{false};
  size_t mostInFlight = 0;

  explicit Seed(uint64_t seed, hours safety)
      : plan(MakePlan(seed)),
        world(plan, seed * 31 + 7),
        config(world.MakeConfig()),
        baton(seed),
        allSecrets(config.Secrets()),
        apiSecrets(Config{World::kToken, {}, false, World::kSecretId, World::kSecretKey}.Secrets()),
        healAt(SteadyTime{} + safety) {
    clocks.now = [this] { return baton.Now(); };
    clocks.wall = [this] {
      return std::chrono::system_clock::from_time_t(kEpoch) +
             std::chrono::duration_cast<std::chrono::system_clock::duration>(baton.Now() -
                                                                             SteadyTime{});
    };
    clocks.sleepUntil = [this](SteadyTime until) { baton.WaitUntil(until); };
    outcome.plan = plan.Describe();
  }

  void fail(const std::string& what) {
    if (!outcome.ok) return;
    outcome.ok = false;
    outcome.report = "violation at " + Stamp(baton.Now()) + ": " + what + "\nlast events:\n";
    size_t from = world.trace.size() > 40 ? world.trace.size() - 40 : 0;
    for (size_t i = from; i < world.trace.size(); ++i)
      outcome.report += "  " + world.trace[i].what + "\n";
    outcome.report += "last lines:\n";
    for (const std::string& l : lines) outcome.report += "  " + l;
  }

  void line(std::string_view text) {  // under the logger's lock, on whichever thread wrote
    lines.emplace_back(text);
    if (lines.size() > 20) lines.pop_front();
    if (std::string why = LineProblem(text, plan.verbose); !why.empty())
      fail("S8: " + why + ": " + std::string(text));
    if (std::string run = allSecrets.FoundIn(text); !run.empty())
      fail("S5: a run of a secret in a log line: " + std::string(text));
  }

  HttpReply exchange(const HttpRequest& r) {
    int who = baton.Current();
    outcome.exchanges++;
    // S5: the API's credential goes to the API only, and no secret to an address source.
    bool api = r.url.starts_with("https://dnsapi.sim") || r.url.starts_with("https://cloud.sim");
    if (!api) {
      const SecretRuns& check = r.url.starts_with("https://echo") ? allSecrets : apiSecrets;
      std::string sent = r.url + " " + r.body.value_or("");
      for (const std::string& h : r.headers) sent += " " + h;
      if (std::string run = check.FoundIn(sent); !run.empty())
        fail("S5: a run of a secret sent to " + r.url);
    }
    std::chrono::milliseconds latency{0};
    HttpReply reply = world.Answer(r, who, baton.Now(), clocks.wall(), latency);
    for (const std::string& v : world.watch.violations) fail(v);
    world.watch.violations.clear();
    if (who >= 0) baton.WaitUntil(baton.Now() + latency);
    return reply;
  }

  // The record each section means holds the address (L1), or why not.
  std::string unsettled() const {
    for (const Named& n : world.Names()) {
      bool holds = false;
      for (const fakes::FakeRecord& r : world.Records(n.domain))
        if (r.name == n.prefix && r.type == n.type && (n.remark.empty() || r.remark == n.remark) &&
            (n.line.empty() || r.line == n.line))
          holds = holds || SameValue(n.type, r.value, world.AddressOf(n));
      if (!holds) return n.prefix + "." + n.domain + " " + n.type;
    }
    return "";
  }

  // L3 and the notifier's rate: one message a kind and name an hour; after the faults heal, a
  // name told failing is told recovered.
  void checkMessages() {
    // A name with A and AAAA may be told of each type once an hour.
    std::map<std::string, size_t> types;
    for (const Named& n : world.Names()) types[n.prefix + "." + n.domain]++;
    // The quiet hour counts from when a message is queued; a refused one reaches the receiver
    // up to 6 minutes later, on its retries.
    const auto window = hours(1) - minutes(6);
    std::map<std::pair<std::string, std::string>, std::deque<SteadyTime>> recent;
    std::map<std::string, std::string> lastKind;
    for (const World::Message& m : world.messages) {
      std::vector<std::string> names = namesOf(m.names);
      for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = 0; j < i; ++j)
          if (names[i] == names[j]) fail("L3: " + names[i] + " twice in one message");
      for (const std::string& name : names) {
        auto& times = recent[{m.kind, name}];
        while (!times.empty() && m.at - times.front() >= window) times.pop_front();
        times.push_back(m.at);
        if (times.size() > std::max<size_t>(1, types[name]))
          fail("L3: " + std::to_string(times.size()) + " " + m.kind + " messages for " + name +
               " within an hour, the last at " + Stamp(m.at));
        if (m.kind == "failing" || m.kind == "recovered") lastKind[name] = m.kind;
        if (m.kind == "failing" && m.at >= healAt)
          lastKind[name] = "failing after the faults healed";
      }
    }
    for (const auto& [name, kind] : lastKind)
      if (kind == "failing after the faults healed")
        fail("L3: " + name + " was told failing after the faults healed, and never recovered");
    // Every failing the receiver was sent, refused or not, is followed by a recovered.
    std::map<std::string, std::string> lastTried;
    for (const World::Message& m : world.attempts)
      if (m.kind == "failing" || m.kind == "recovered")
        for (const std::string& name : namesOf(m.names)) lastTried[name] = m.kind;
    for (const auto& [name, kind] : lastTried)
      if (kind == "failing") fail("L3: " + name + " was told failing and never recovered");
    if (world.badlySigned > 0)
      fail("N1: " + std::to_string(world.badlySigned) + " robot messages signed wrong or late");
  }
};

}  // namespace

SeedOutcome RunSeed(uint64_t number, hours safety) {
  Seed seed(number, safety);
  Logger logger([&seed](std::string_view l) { seed.line(l); }, seed.clocks, false);
  DaemonOptions options;
  options.endpoints = {"https://dnsapi.sim", "https://cloud.sim"};
  options.echoUrls = {"https://echo1.sim/", "https://echo2.sim/", "https://echo3.sim/"};
  options.echo6Urls = {"https://echo6a.sim/", "https://echo6b.sim/"};
  options.schedule.clocks = seed.clocks;
  options.hostName = "router";
  options.readInterface = [&world = seed.world](const std::string& name) {
    std::string address = world.WanAddress(name);
    if (address.empty()) return InterfaceReading{{}, Error{"no interface named " + name}};
    InterfaceAddress wan;
    wan.address = *ParseIp(address);
    wan.prefixLength = 32;
    return InterfaceReading{{wan}, std::nullopt};
  };
  DaemonParts parts(
      seed.config, [&seed](const HttpRequest& r) { return seed.exchange(r); }, logger, options);
  ScheduleOptions schedule = options.schedule;
  schedule.stop = [&seed](uint64_t started) {
    seed.baton.WaitForJoins(started + 1);  // the ticker, and every run it started
    if (!seed.stopping) return false;
    seed.baton.Leave();
    return true;
  };
  schedule.afterRun = [&seed] {
    seed.world.watch.Forget(seed.baton.Current());
    seed.baton.Poke();  // its messages go out at once, as on the delivery thread
    seed.baton.Leave();
  };
  if (seed.config.Verbose)
    schedule.onBusy = [&logger] {
      logger.Print("8 runs are still in flight: this tick starts none", Priority::Warning);
    };
  std::thread daemon([&] {
    seed.baton.Join();
    RunSchedule(
        [&] {
          seed.baton.Join();
          seed.outcome.runs++;
          parts.Run();
        },
        schedule);
  });
  seed.baton.WaitForJoins(1);

  SteadyTime start{};
  bool edited = false, repaired = false;
  auto world = [&](SteadyTime now) -> std::optional<SteadyTime> {
    SteadyTime next = seed.world.Step(now);
    if (parts.notifier)
      if (auto due = parts.notifier->DeliverDue()) next = std::min(next, *due);
    // S6: the schedule's bound on runs in flight (the ticker is the one more).
    size_t inFlight = seed.baton.Participants() - (seed.stopping ? 0 : 1);
    if (inFlight > settings::kMaxRunsInFlight)
      seed.fail("S6: " + std::to_string(inFlight) + " runs in flight");
    for (const std::string& v : seed.world.watch.violations) seed.fail(v);
    seed.world.watch.violations.clear();
    if (seed.stopping) return next;
    if (!seed.world.Healed()) {
      if (now >= seed.healAt) seed.world.Heal(now);
      return std::min(next, seed.healAt);
    }
    SteadyTime since = seed.healAt;
    if (!edited && now >= since + kEditAt) {
      seed.world.EditBehindBack(0, now);
      edited = true;
    }
    if (edited && !repaired && now >= since + kRepairedBy) {
      if (std::string n = seed.unsettled(); !n.empty())
        seed.fail("L2: " + n + " was edited behind velto's back and is not set again an hour on");
      repaired = true;
    }
    if (now >= since + kSettled && !edited) {
      if (std::string n = seed.unsettled(); !n.empty())
        seed.fail("L1: " + n + " does not hold the address 6 h 35 min after the faults healed");
    }
    SteadyTime wake = !edited     ? since + kEditAt
                      : !repaired ? since + kRepairedBy
                                  : since + kLiveness;
    return std::min(next, wake);
  };
  seed.baton.Run(start + safety + kLiveness, world);
  seed.stopping = true;
  seed.baton.Run(SteadyTime::max(), world, true);
  daemon.join();
  if (std::string n = seed.unsettled(); !n.empty())
    seed.fail("L1: " + n + " does not hold the address at the end");
  seed.checkMessages();
  seed.outcome.days = std::chrono::duration<double>(safety + kLiveness).count() / 86400;
  return seed.outcome;
}

}  // namespace velto::sim
