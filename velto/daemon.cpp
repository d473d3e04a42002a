/*
 * Wires the parts of a long-running updater together and blocks in RunSchedule until the schedule
 * ends. Each run calls UpdateDdnsRecords, which gets addresses through the probe and reports to
 * the observer. The provider, the echo sources and the state are built once and shared by all
 * runs, and the lambdas hold references to this function's locals, so those must outlive the
 * schedule.
 */
#include "velto/daemon.h"

#include <optional>
#include <thread>

#include "velto/host_addresses.h"
#include "velto/notify.h"

namespace velto {

ScheduleEnd RunDaemon(const Config& config, HttpClient& http, Logger& log,
                      const DaemonOptions& options) {
  Transport transport = HttpTransport(http);
  ScheduleOptions schedule = options.schedule;
  const Clocks& clocks = schedule.clocks;
  Provider provider = ChooseProvider(config, transport, options.endpoints, clocks);
  RunState own;
  // A caller's state is used in place, so what the runs record stays with the caller; otherwise it
  // lasts only for this call.
  RunState& state = options.state ? *options.state : own;
  EchoSources sources(options.echoUrls);
  EchoSources sources6(options.echo6Urls);
  InterfaceReader readInterface = options.readInterface ? options.readInterface : ReadInterface;
  Probe probe = [&](Family family) -> AddressReply {
    const AddressSource& source = config.SourceOf(family);
    switch (source.kind) {
      case AddressSource::Kind::Interface: {
        // Sticky: the address published last stays while it is eligible, so that two
        // eligible addresses never make the record flap.
        FamilyState& fs = family == Family::V4 ? state.a : state.aaaa;
        return ProbeInterface(readInterface, source.interface, family,
                              fs.lastPublicNetworkIp.Get());
      }
      case AddressSource::Kind::Invalid:
        return {{}, Error{SourceProblem(source, family)}};
      case AddressSource::Kind::Web:
        break;
    }
    return ProbePublicAddress(transport, family == Family::V4 ? sources : sources6, family, clocks);
  };
  // An interface that serves both families is listed twice.
  std::vector<std::string> watched;
  for (Family family : {Family::V4, Family::V6})
    if (config.SourceOf(family).kind == AddressSource::Kind::Interface)
      watched.push_back(config.SourceOf(family).interface);
  std::optional<AddressWatch> watch;
  // A wake function supplied by the caller wins, and then no watch is created. If the watch cannot
  // start, wake stays unset.
  if (!watched.empty() && !schedule.wake) {
    watch.emplace(watched);
    if (watch->Watching())
      schedule.wake = [&watch](SteadyTime until) { return watch->WaitUntil(until); };
  }
  if (config.Verbose && !schedule.onBusy) {
    // The limit is copied into the lambda, while the log is held by reference.
    schedule.onBusy = [&log, max = schedule.maxInFlight] {
      log.Print(std::to_string(max) + " runs are still in flight: this tick starts none",
                Priority::Warning);
    };
  }
  // Messages go out on a thread of their own: a receiver that stalls delays no run.
  std::optional<Notifier> notifier;
  std::thread delivery;
  RunObserver observe;
  if ((!config.Notify.url.empty() || !config.Notify.ping.empty()) &&
      !NotifyProblem(config.Notify)) {
    NotifierOptions notifyOptions;
    notifyOptions.host = options.hostName.empty() ? ThisHostName() : options.hostName;
    notifier.emplace(config, transport, log, clocks, notifyOptions);
    // If the thread cannot start, observe stays empty and delivery is not joinable, which the
    // shutdown below allows for.
    try {
      delivery = std::thread([&notifier] { notifier->DeliverUntilStopped(); });
      observe = [&notifier](const RunReport& report) { notifier->Observe(report); };
    } catch (...) {  // no thread for it: the updates go on without messages
    }
  }
  ScheduleEnd end = RunSchedule(
      [&] { UpdateDdnsRecords(provider, config, probe, log, state, clocks, observe); }, schedule);
  // Stop comes before join, because the thread runs DeliverUntilStopped and the join would
  // otherwise wait on it. The join is needed too: destroying a joinable std::thread ends the
  // process.
  if (notifier) notifier->Stop();
  if (delivery.joinable()) delivery.join();
  return end;
}

}  // namespace velto
