// One update run: probe the address, then bring every configured name up to date, one log
// line each, or write the one no-change line.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "velto/config.h"
#include "velto/log.h"
#include "velto/probe.h"
#include "velto/provider.h"

namespace velto {

// The last address at least one record was set to, shared by all runs. The lock is never held
// across a network call.
class PublishedAddress {
 public:
  std::string Get() const;
  void Set(const std::string& address);

 private:
  mutable std::mutex lock;
  std::string value;
};

// What runs remember between them; the schedule owns it and hands it to each run.
struct RunState {
  PublishedAddress lastPublicNetworkIp;
};

using Probe = std::function<AddressReply()>;

// One update run: probe; on failure nothing; the same address as last published, the
// no-change line; otherwise one line per configured name, in order.
void UpdateDdnsRecords(const Provider& provider, const Config& config, const Probe& probe,
                       Logger& log, RunState& state);

}  // namespace velto
