/*
 * Runs the daemon's parts on real threads against a simulated world and a simulated clock. Seed
 * holds the state they share: HTTP requests, log lines and clock reads go through it, and the
 * first broken property is kept in its outcome. The ticker and each run join the baton, while
 * RunSeed's own thread drives it and gives it a step function that moves the world, delivers
 * messages and makes the timed checks. Faults last until healAt; after that come the settling
 * check, one console edit, its repair check and the end. Stopping takes a second drive of the
 * baton, so that runs in flight can finish before the thread is joined.
 */
#include "sim/simulation.h"

#include <atomic>
#include <deque>
#include <thread>

#include "sim/baton.h"
#include "sim/checks.h"
#include "sim/liveness.h"
#include "sim/properties.h"
#include "sim/status_claims.h"
#include "sim/world.h"
#include "velto/base/address.h"
#include "velto/base/probe.h"
#include "velto/records/record.h"
#include "velto/run/daemon.h"

namespace velto::sim {

namespace {

using std::chrono::hours;
using std::chrono::minutes;

// Long enough for the timed checks below: counted from the heal, names are settled by 6 h 35 min,
// the edit comes at 6 h 40 min and its repair is judged at 7 h 41 min, 19 minutes before the end.
constexpr auto kLiveness = hours(8);
// Holds last at most 6 hours, a name's back-off at most 30 minutes: by then, with the faults
// gone, every name holds its address.
constexpr auto kSettled = hours(6) + minutes(35);
// A record edited in the console once velto has settled: set again within the hour's re-listing.
constexpr auto kEditAt = kSettled + minutes(5);
// The extra minute leaves room for the run that lists the name to finish its write.
constexpr auto kRepairedBy = kEditAt + minutes(61);

// The wall clock the simulation starts at: 2026-03-01 00:00:00 UTC.
constexpr std::time_t kEpoch = 1772323200;

// The order of the members is the order they are built in, and it matters: the world needs the
// plan, the config comes from the world, and allSecrets from the config. The clocks capture this
// object's address, so a Seed must stay where it was built.
struct Seed {
  Plan plan;
  World world;
  Config config;
  Baton baton;
  Clocks clocks;
  // Log lines and address sources are checked for the config's secrets, other hosts outside the
  // API for the API's credential alone.
  SecretRuns allSecrets, apiSecrets;
  std::deque<std::string> lines;  // the last ones, for the report
  SeedOutcome outcome;
  SteadyTime healAt{};
  // Atomic because RunSeed's thread sets it while the ticker's thread reads it.
  std::atomic<bool> stopping{false};
  size_t mostInFlight = 0;

  // The world gets a number of its own, so for seed 2 it starts from 69 while the plan and the
  // baton start from 2. The same seed gives the same three starting numbers again.
  explicit Seed(uint64_t seed, hours safety)
      : plan(MakePlan(seed)),
        world(plan, seed * 31 + 7),
        config(world.MakeConfig()),
        baton(seed),
        allSecrets(config.Secrets()),
        apiSecrets(Config{World::kToken, {}, false, World::kSecretId, World::kSecretKey}.Secrets()),
        healAt(SteadyTime{} + safety) {
    world.deletesEnd = healAt;
    clocks.now = [this] { return baton.Now(); };
    // Moves in step with the baton: after 90 simulated minutes it reads 01:30:00. The cast is
    // needed because the two clocks may count in different units.
    clocks.wall = [this] {
      return std::chrono::system_clock::from_time_t(kEpoch) +
             std::chrono::duration_cast<std::chrono::system_clock::duration>(baton.Now() -
                                                                             SteadyTime{});
    };
    clocks.sleepUntil = [this](SteadyTime until) { baton.WaitUntil(until); };
    outcome.plan = plan.Describe();
  }

  // Keeps the first violation only. Later ones return at once, so the events and lines in the
  // report are those that led to the first.
  void fail(const std::string& what) {
    if (!outcome.ok) return;
    outcome.ok = false;
    outcome.report = "violation at " + Stamp(baton.Now()) + ": " + what + "\nlast events:\n";
    // With 55 events the report starts at index 15. The size is tested first because the
    // subtraction is unsigned and would wrap on a short trace.
    size_t from = world.trace.size() > 40 ? world.trace.size() - 40 : 0;
    for (size_t i = from; i < world.trace.size(); ++i)
      outcome.report += "  " + world.trace[i].what + "\n";
    outcome.report += "last lines:\n";
    for (const std::string& l : lines) outcome.report += "  " + l;
  }

  void line(std::string_view text) {  // under the logger's lock, on whichever thread wrote
    // Stored before the checks, so that a line that breaks a property is itself among the report's
    // last lines.
    lines.emplace_back(text);
    if (lines.size() > 20) lines.pop_front();
    if (std::string why = LineProblem(text, plan.verbose); !why.empty())
      fail(Broke(Property::OwnLinesOnly, why + ": " + std::string(text)));
    if (std::string why = HoldTooLong(text); !why.empty())
      fail(Broke(Property::HoldsBounded, why + ": " + std::string(text)));
    if (std::string run = allSecrets.FoundIn(text); !run.empty())
      fail(Broke(Property::SecretsKept, "a run of a secret in a log line: " + std::string(text)));
  }

  // Stands in for the network. The world answers at the moment the request is sent, and the caller
  // gets the reply once the latency has passed, so other threads may act in between.
  HttpReply exchange(const HttpRequest& r) {
    int who = baton.Current();
    outcome.exchanges++;
    bool api = r.url.starts_with("https://dnsapi.sim") || r.url.starts_with("https://cloud.sim");
    if (!api) {
      // The test goes by the start of the URL, so the endpoints and echo hosts set in RunSeed have
      // to keep these prefixes.
      const SecretRuns& check = r.url.starts_with("https://echo") ? allSecrets : apiSecrets;
      std::string sent = r.url + " " + r.body.value_or("");
      // The URL, body and headers are joined by spaces, so the end of one and the start of the
      // next do not run together into a false find.
      for (const std::string& h : r.headers) sent += " " + h;
      if (std::string run = check.FoundIn(sent); !run.empty())
        fail(Broke(Property::SecretsKept, "a run of a secret sent to " + r.url));
    }
    std::chrono::milliseconds latency{0};
    HttpReply reply = world.Answer(r, who, baton.Now(), clocks.wall(), latency);
    for (const std::string& v : world.watch.violations) fail(v);
    world.watch.violations.clear();
    // A caller outside the baton has a number below zero and gets its reply without a wait.
    if (who >= 0) baton.WaitUntil(baton.Now() + latency);
    return reply;
  }
};

}  // namespace

SeedOutcome RunSeed(uint64_t number, hours safety) {
#ifdef VELTO_PROBES
  // Marks left by an earlier seed in this process would otherwise be counted as this one's.
  probe::Clear();
#endif
  Seed seed(number, safety);
  // Declared after seed, as are the parts, because their callbacks refer to it and locals are
  // destroyed in reverse order.
  Logger logger([&seed](std::string_view l) { seed.line(l); }, seed.clocks, false);
  DaemonOptions options;
  options.endpoints = {"https://dnsapi.sim", "https://cloud.sim"};
  options.echoUrls = {"https://echo1.sim/", "https://echo2.sim/", "https://echo3.sim/"};
  options.echo6Urls = {"https://echo6a.sim/", "https://echo6b.sim/"};
  options.schedule.clocks = seed.clocks;
  options.hostName = "router";
  // The router holds its WANs' addresses: no NAT on the way.
  options.hostView = [&world = seed.world] {
    return HostView{{{"wan-ct", world.Address(false)}, {"wan-cu", world.WanAddress("wan-cu")}},
                    world.Address(false)};
  };
  // Nothing goes to disk: the text is checked against the records at this very moment, and the
  // empty optional reports a write without an error.
  options.writeFile = [&seed](const std::string&, std::string_view text) {
    seed.outcome.statusWrites++;
    if (std::string claim = FalseStatusClaim(text, seed.config, seed.world, seed.baton.Now());
        !claim.empty())
      seed.fail(Broke(Property::StatusTruthful, "the status file says " + claim));
    return std::optional<std::string>();
  };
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
  // The hooks below go on this copy, after the parts were given their options.
  ScheduleOptions schedule = options.schedule;
  schedule.stop = [&seed](uint64_t started) {
    // Waiting for the joins keeps a run whose thread has just been started from being missed:
    // after three started runs, four joins are due.
    seed.baton.WaitForJoins(started + 1);  // the ticker, and every run it started
    if (!seed.stopping) return false;
    seed.baton.Leave();
    return true;
  };
  schedule.afterRun = [&seed] {
    // Needs the run's number, so it has to come before Leave.
    seed.world.watch.Forget(seed.baton.Current());
    seed.baton.Poke();  // its messages go out at once, as on the delivery thread
    seed.baton.Leave();
  };
  // Without verbose, a line has to be in one of the three known formats, so this one is printed in
  // verbose mode alone.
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
  // The ticker must have joined before the baton is driven.
  seed.baton.WaitForJoins(1);

  SteadyTime start{};
  bool edited = false, repaired = false;
  // One step of the world. It returns the earliest moment at which it has something to do again.
  auto world = [&](SteadyTime now) -> std::optional<SteadyTime> {
    SteadyTime next = seed.world.Step(now);
    if (parts.notifier)
      if (auto due = parts.notifier->DeliverDue()) next = std::min(next, *due);
    // The ticker is the one more.
    size_t inFlight = seed.baton.Participants() - (seed.stopping ? 0 : 1);
    if (inFlight > settings::kMaxRunsInFlight)
      seed.fail(Broke(Property::RunsBounded, std::to_string(inFlight) + " runs in flight"));
    for (const std::string& v : seed.world.watch.violations) seed.fail(v);
    seed.world.watch.violations.clear();
    if (seed.stopping) return next;
    if (!seed.world.Healed()) {
      if (now >= seed.healAt) seed.world.Heal(now);
      // Waking no later than healAt keeps a quiet world from sleeping past the heal.
      return std::min(next, seed.healAt);
    }
    SteadyTime since = seed.healAt;
    if (!edited && now >= since + kEditAt) {
      seed.world.EditBehindBack(0, now);
      edited = true;
    }
    if (edited && !repaired && now >= since + kRepairedBy) {
      if (std::string n = Unsettled(seed.world); !n.empty())
        seed.fail(Broke(Property::DriftRepaired,
                        n + " was edited behind velto's back and is not set again an hour on"));
      // Means the check was made, whatever it found, so that it runs once.
      repaired = true;
    }
    // Applies from 6 h 35 min until the edit is made, since the edit itself puts a record off its
    // address.
    if (now >= since + kSettled && !edited) {
      if (std::string n = Unsettled(seed.world); !n.empty())
        seed.fail(Broke(Property::NamesSettle,
                        n + " does not hold the address 6 h 35 min after the faults healed"));
    }
    SteadyTime wake = !edited     ? since + kEditAt
                      : !repaired ? since + kRepairedBy
                                  : since + kLiveness;
    return std::min(next, wake);
  };
  // With a safety phase of 16 hours this drives the clock to 24 hours.
  seed.baton.Run(start + safety + kLiveness, world);
  // Has to be set before the second drive, or the ticker would go on starting runs and the join
  // below would not return.
  seed.stopping = true;
  seed.baton.Run(SteadyTime::max(), world, true);
  daemon.join();
  if (std::string n = Unsettled(seed.world); !n.empty())
    seed.fail(Broke(Property::NamesSettle, n + " does not hold the address at the end"));
  // Read after the last run has ended, so that closing messages sent late are counted.
  for (const std::string& v : MessageViolations(seed.world, seed.healAt)) seed.fail(v);
  seed.outcome.days = std::chrono::duration<double>(safety + kLiveness).count() / 86400;
#ifdef VELTO_PROBES
  seed.outcome.probes = probe::Marks();
#endif
  return seed.outcome;
}

}  // namespace velto::sim
