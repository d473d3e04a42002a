// The daemon's working life: one update run at once, then one every period, each on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "velto/config.h"
#include "velto/dnspod.h"
#include "velto/log.h"
#include "velto/probe.h"
#include "velto/settings.h"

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

extern PublishedAddress lastPublicNetworkIp;

using Probe = std::function<AddressReply()>;

// One update run: probe; on failure nothing; the same address as last published, the
// no-change line; otherwise one line per configured name, in order.
void UpdateDdnsRecords(DNSPod& client, const Config& config, const Probe& probe, Logger& log,
                       PublishedAddress& last = lastPublicNetworkIp);

struct ScheduleOptions {
  std::chrono::milliseconds period = settings::kPeriod;
  // Asked before each tick with the number of runs started so far; null runs forever.
  std::function<bool(uint64_t runsStarted)> stop;
  std::string apiOrigin = settings::kApiOrigin;
  std::string echoUrl = settings::kEchoUrl;
  PublishedAddress* last = &lastPublicNetworkIp;
};

// Creates the one DNSPod client, starts a run at once and another at every tick; runs overlap
// when one outlasts the period. Returns only when `stop` says so, once every run has ended.
void RunSchedule(const Config& config, HttpClient& http, Logger& log,
                 const ScheduleOptions& options = {});

}  // namespace velto
