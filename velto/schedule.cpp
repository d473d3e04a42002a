#include "velto/schedule.h"

#include <condition_variable>
#include <deque>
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

// Runs each task at once on a thread of its own: an idle worker if there is one, else a new
// one. Workers stay for the next tick (two at most wait idle), so a daemon that runs for months
// does not create a thread, with its stack and malloc arena, every 30 seconds.
class Workers {
 public:
  // False when no thread could be had; the task is then dropped.
  bool Start(std::function<void()> task) {
    std::lock_guard<std::mutex> hold(lock);
    queue.push_back(std::move(task));
    if (queue.size() <= idle) {  // an idle worker for every waiting task
      wake.notify_one();
      return true;
    }
    try {
      std::thread([this] { work(); }).detach();
      alive++;
      return true;
    } catch (const std::system_error&) {
      queue.pop_back();
      return false;
    }
  }

  // Waits for every task and every worker to end.
  void Finish() {
    std::unique_lock<std::mutex> hold(lock);
    closing = true;
    wake.notify_all();
    gone.wait(hold, [&] { return alive == 0; });
  }

 private:
  static constexpr size_t kMaxIdle = 2;

  void work() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      while (!queue.empty()) {
        std::function<void()> task = std::move(queue.front());
        queue.pop_front();
        hold.unlock();
        task();
        hold.lock();
      }
      if (closing || idle >= kMaxIdle) break;
      idle++;
      wake.wait(hold, [&] { return closing || !queue.empty(); });
      idle--;
    }
    if (--alive == 0) gone.notify_all();
  }

  std::mutex lock;
  std::condition_variable wake, gone;
  std::deque<std::function<void()>> queue;
  size_t idle = 0, alive = 0;
  bool closing = false;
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
  Workers workers;
  uint64_t started = 0;
  auto startRun = [&] {
    // Without a thread this time the run is skipped; the next tick tries again.
    if (workers.Start([&] { UpdateDdnsRecords(client, config, probe, log, *options.last); }))
      started++;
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
  workers.Finish();
}

}  // namespace velto
