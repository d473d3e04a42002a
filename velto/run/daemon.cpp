/*
 * Wires the provider client, address sources, notifier and status file together and drives update
 * runs with them, on a schedule until stopped or just once. Each run updates the records, reports
 * to the observer, then may judge the host's NAT and write the status file from the shared run
 * state. Runs can overlap, so the NAT check reads that state under its lock and claims its single
 * turn through an atomic flag. Messages are delivered apart from the updates: on a second thread
 * for the schedule, after the run for a single one.
 */
#include "velto/run/daemon.h"

#include <optional>
#include <thread>

#include "velto/notify/notify.h"
#include "velto/run/sources.h"
#include "velto/sources/host_addresses.h"
#include "velto/text/clean.h"

namespace velto {

// Members are initialized in the order the struct declares them, so `provider` can use the
// transport and clocks set before it. It takes `this->transport` because the parameter of that
// name has been moved from.
DaemonParts::DaemonParts(const Config& config, Transport transport, Logger& log,
                         const DaemonOptions& options)
    : config(config),
      transport(std::move(transport)),
      clocks(options.schedule.clocks),
      provider(ChooseProvider(config, this->transport, options.endpoints, clocks)),
      state(options.state ? *options.state : own),
      sources(ForSite(options.echoUrls, config.Service)),
      sources6(ForSite(options.echo6Urls, config.Service)),
      readInterface(options.readInterface ? options.readInterface : ReadInterface),
      hostView(options.hostView ? options.hostView : ReadHostView),
      log(log) {
  probe =
      MakeProbe({this->transport, &sources, &sources6, readInterface, clocks, options.readFile});
  bool wanted =
      !config.Notify.url.empty() || !config.Notify.ping.empty() || !config.Notify.pingFail.empty();
  std::optional<std::string> problem = wanted ? NotifyProblem(config.Notify) : std::nullopt;
  // Said once: the records are kept all the same, without a word to the receiver.
  if (problem && config.Verbose)
    log.Print("notify is off: " + *problem + "; the records are kept without messages",
              Priority::Warning);
  if (config.Verbose)
    for (const auto& [section, why] : config.Refused)
      log.Print(CleanText("[" + section + "] is not used: " + why), Priority::Warning);
  // With a bad path `status` stays empty, and Run() then stops before the status step.
  if (std::optional<std::string> bad = StatusFileProblem(config.StatusFile); bad) {
    if (config.Verbose)
      log.Print(CleanText(*bad) + ": no status file is written; the records are kept all the same",
                Priority::Warning);
  } else if (!config.StatusFile.empty()) {
    status.emplace();
    status->path = config.StatusFile;
    if (options.writeFile) status->write = options.writeFile;
    status->started = clocks.wall();
  }
  if (wanted && !problem) {
    NotifierOptions notifyOptions;
    notifyOptions.host = options.hostName.empty() ? ThisHostName() : options.hostName;
    notifyOptions.signingClock = provider.providerNow;
    notifier.emplace(config, this->transport, log, clocks, notifyOptions);
    // Stays null without a notifier, and a run with a null observer hands its report to nobody.
    observe = [this](const RunReport& report) { notifier->Observe(report); };
  }
}

OnceEnd RunOnce(const Config& config, HttpClient& http, Logger& log, const DaemonOptions& options) {
  DaemonParts parts(config, HttpTransport(http), log, options);
  RunReport last;
  // `tell` copies the old observer before the assignment replaces it, so the notifier still hears
  // of the run; it is null when there is no notifier.
  parts.observe = [&last, tell = parts.observe](const RunReport& report) {
    last = report;
    if (tell) tell(report);
  };
  parts.Run();
  if (parts.notifier) parts.notifier->DeliverDue();  // a message that fails is not waited for
  // Holds are looked at first: when the account is refused on an A record, `everyNameHolds` is
  // false as well, and the exit must be 3, not 1.
  if (!last.holds.empty()) return OnceEnd::Refused;
  return last.everyNameHolds ? OnceEnd::AllHold : OnceEnd::NameFailed;
}

void DaemonParts::Run() {
  UpdateDdnsRecords(provider, config, probe, log, state, clocks, observe);
  if (config.Verbose && !natJudged) {
    // Carrier-grade NAT: a record nobody outside can reach through. Said of the first answer.
    std::string seen;
    {
      // Held only for the copy, so that hostView() below runs without the lock.
      std::lock_guard<std::mutex> hold(state.lock);
      if (auto web = state.a.sources.find(SourceName(AddressSource{}));
          web != state.a.sources.end())
        seen = web->second.lastProbed;
    }
    // An empty address leaves the flag unset, so a later run tries again. Of overlapping runs only
    // the one whose exchange returns false judges.
    if (!seen.empty() && !natJudged.exchange(true))
      if (NatFinding nat = JudgeNat(hostView(), seen); nat.warning)
        log.Print(nat.text, Priority::Warning);
  }
  if (!status) return;
  std::string line = WriteStatus(*status, config, state, clocks);
  if (!line.empty() && config.Verbose) log.Print(CleanText(line), Priority::Warning);
}

ScheduleEnd RunDaemon(const Config& config, HttpClient& http, Logger& log,
                      const DaemonOptions& options) {
  DaemonParts parts(config, HttpTransport(http), log, options);
  ScheduleOptions schedule = options.schedule;
  std::vector<std::string> watched = InterfacesToWatch(config), files = FilesToWatch(config);
  std::optional<AddressWatch> watch;
  // A `wake` given in the options wins, and no watch is then set up.
  if ((!watched.empty() || !files.empty()) && !schedule.wake) {
    watch.emplace(watched, files);
    if (watch->Watching())
      schedule.wake = [&watch](SteadyTime until) { return watch->WaitUntil(until); };
  }
  if (config.Verbose && !schedule.onBusy) {
    schedule.onBusy = [&log, max = schedule.maxInFlight] {
      log.Print(std::to_string(max) + " runs are still in flight: this tick starts none",
                Priority::Warning);
    };
  }
  // Messages go out on a thread of their own: a receiver that stalls delays no run.
  std::thread delivery;
  if (parts.notifier) {
    try {
      delivery = std::thread([&parts] { parts.notifier->DeliverUntilStopped(); });
    } catch (...) {  // no thread for it: the updates go on without messages
      // Set before the schedule starts, so no run can be reading it.
      parts.observe = nullptr;
    }
  }
  ScheduleEnd end = RunSchedule([&parts] { parts.Run(); }, schedule);
  // Stop comes before join, which waits for the delivery loop to return. The thread uses `parts`,
  // so it must end before they are destroyed.
  if (parts.notifier) parts.notifier->Stop();
  if (delivery.joinable()) delivery.join();
  return end;
}

}  // namespace velto
