#include "velto/daemon.h"

#include "velto/dnspod.h"

namespace velto {

ScheduleEnd RunDaemon(const Config& config, HttpClient& http, Logger& log,
                      const DaemonOptions& options) {
  Transport transport = HttpTransport(http);
  DNSPod client(config.LoginToken, transport, options.apiOrigin);
  Provider provider = DnspodProvider(client);
  Probe probe = [&] { return GetPublicNetworkIp(transport, options.echoUrl); };
  RunState own;
  RunState& state = options.state ? *options.state : own;
  return RunSchedule([&] { UpdateDdnsRecords(provider, config, probe, log, state); },
                     options.schedule);
}

}  // namespace velto
