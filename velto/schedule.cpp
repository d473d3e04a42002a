#include "velto/schedule.h"

#include <condition_variable>
#include <system_error>
#include <thread>

namespace velto {

PublishedAddress lastPublicNetworkIp;

std::string PublishedAddress::Get() const {
  std::lock_guard<std::mutex> hold(lock);
  return value;
}

void PublishedAddress::Set(const std::string& address) {
  std::lock_guard<std::mutex> hold(lock);
  value = address;
}

namespace {

constexpr std::string_view kNoChange = "公网IP：%s，没有变化\n";
constexpr std::string_view kFailed = "公网IP：%s，域名记录：%s.%s，刷新失败\n";
constexpr std::string_view kSucceeded = "公网IP：%s，域名记录：%s.%s，刷新成功\n";

// Counts runs in flight so that a schedule told to stop can wait for them.
struct RunsInFlight {
  std::mutex lock;
  std::condition_variable idle;
  uint64_t count = 0;
};

}  // namespace

void UpdateDdnsRecords(DNSPod& client, const Config& config, const Probe& probe, Logger& log,
                       PublishedAddress& last) {
  AddressReply probed = probe();
  if (probed.error) return;  // the next tick tries again
  const std::string& address = probed.address;
  if (address == last.Get()) {
    log.Print(Substitute(kNoChange, {address}));
    return;
  }
  for (const DomainConfig& d : config.DomainList) {
    if (client.SetDdnsRecord(d.Domain, d.Prefix, address)) {
      log.Print(Substitute(kFailed, {address, d.Prefix, d.Domain}));
      continue;
    }
    log.Print(Substitute(kSucceeded, {address, d.Prefix, d.Domain}));
    last.Set(address);
  }
}

void RunSchedule(const Config& config, HttpClient& http, Logger& log,
                 const ScheduleOptions& options) {
  DNSPod client(config.LoginToken, http, options.apiOrigin);
  Probe probe = [&] { return GetPublicNetworkIp(http, options.echoUrl); };
  RunsInFlight inFlight;
  uint64_t started = 0;

  auto startRun = [&] {
    {
      std::lock_guard<std::mutex> hold(inFlight.lock);
      inFlight.count++;
    }
    try {
      std::thread([&] {
        UpdateDdnsRecords(client, config, probe, log, *options.last);
        std::lock_guard<std::mutex> hold(inFlight.lock);
        if (--inFlight.count == 0) inFlight.idle.notify_all();
      }).detach();
      started++;
    } catch (const std::system_error&) {
      // No thread to be had this time: skip the run, the next tick tries again.
      std::lock_guard<std::mutex> hold(inFlight.lock);
      inFlight.count--;
    }
  };

  using SteadyClock = std::chrono::steady_clock;
  startRun();
  // A ticker: ticks on a fixed grid from now, at most one waiting; missed ones are dropped.
  SteadyClock::time_point next = SteadyClock::now() + options.period;
  for (;;) {
    if (options.stop && options.stop(started)) break;
    std::this_thread::sleep_until(next);
    startRun();
    next += options.period;
    SteadyClock::time_point now = SteadyClock::now();
    if (next <= now) next += ((now - next) / options.period) * options.period;
  }
  std::unique_lock<std::mutex> hold(inFlight.lock);
  inFlight.idle.wait(hold, [&] { return inFlight.count == 0; });
}

}  // namespace velto
