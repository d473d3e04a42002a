#include "velto/daemon.h"

namespace velto {

ScheduleEnd RunDaemon(const Config& config, HttpClient& http, Logger& log,
                      const DaemonOptions& options) {
  Transport transport = HttpTransport(http);
  ScheduleOptions schedule = options.schedule;
  const Clocks& clocks = schedule.clocks;
  Provider provider = ChooseProvider(config, transport, options.endpoints, clocks);
  RunState own;
  RunState& state = options.state ? *options.state : own;
  EchoSources sources(options.echoUrls);
  EchoSources sources6(options.echo6Urls);
  Probe probe = [&](Family family) {
    return ProbePublicAddress(transport, family == Family::V4 ? sources : sources6, family, clocks);
  };
  if (config.Verbose && !schedule.onBusy) {
    schedule.onBusy = [&log, max = schedule.maxInFlight] {
      log.Print(std::to_string(max) + " runs are still in flight: this tick starts none",
                Priority::Warning);
    };
  }
  return RunSchedule([&] { UpdateDdnsRecords(provider, config, probe, log, state, clocks); },
                     schedule);
}

}  // namespace velto
