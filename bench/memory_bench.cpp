// Private memory of the client side: after 1,000 and 5,000 API exchanges, and after 1,000 and
// 10,000 update runs of the schedule with a tiny period. The fakes run in another process.
#include <cstdio>

#include "bench/fake_world.h"
#include "bench/memory.h"
#include "velto/dnspod/dnspod.h"
#include "velto/net/http.h"
#include "velto/process/startup.h"
#include "velto/run/daemon.h"

using velto::bench::PrivateDirty;

namespace {

double mib(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

velto::HttpSettings settingsFor(const velto::bench::FakeWorld& w) {
  velto::HttpSettings s;
  s.caFile = w.caFile;
  s.environment = [](const char*) { return std::optional<std::string>(); };
  return s;
}

// One client serves all 5,000 exchanges, so growth between the two readings is what the exchanges
// leave behind. The first 1,000 let caches and the heap settle.
void exchanges(const velto::bench::FakeWorld& w) {
  velto::HttpClient http(settingsFor(w));
  velto::DNSPod client(velto::bench::FakeWorld::kToken, velto::HttpTransport(http), w.ApiOrigin());
  size_t at1000 = 0;
  for (int i = 1; i <= 5000; ++i) {
    // A result that tests true is an error. It is printed and the loop goes on, so a failed
    // exchange still counts towards the totals.
    if (client.GetRecordList("example.org", "home")) std::printf("exchange %d failed\n", i);
    if (i == 1000) at1000 = PrivateDirty();
  }
  size_t at5000 = PrivateDirty();
  // Both sizes become double before the subtraction, because a size_t difference would wrap if
  // memory shrank. From 2.00 to 2.10 MiB prints +5.0%.
  std::printf("exchanges: Private_Dirty after 1000: %.2f MiB, after 5000: %.2f MiB (%+.1f%%)\n",
              mib(at1000), mib(at5000), 100.0 * (double(at5000) - double(at1000)) / double(at1000));
}

void soak(const velto::bench::FakeWorld& w) {
  velto::HttpClient http(settingsFor(w));
  velto::Logger log([](std::string_view) {});
  velto::Config config{velto::bench::FakeWorld::kToken,
                       {{"example.org", "home"}, {"example.org", "www"}}};
  // Declared outside runFor, so each batch carries on with the state the one before it left.
  velto::RunState state;
  auto runFor = [&](uint64_t runs) {
    velto::DaemonOptions options;
    options.schedule.period = std::chrono::milliseconds(5);
    options.schedule.stop = [runs](uint64_t started) { return started >= runs; };
    options.endpoints.apiOrigin = w.ApiOrigin();
    options.echoUrls = {w.EchoUrl()};
    options.state = &state;
    velto::RunDaemon(config, http, log, options);
  };
  runFor(1000);
  size_t at1000 = PrivateDirty();
  // Nine batches follow the first, which makes 10,000 runs.
  for (int k = 2; k <= 10; ++k) {
    runFor(1000);
    std::printf("  after %d000 runs: Private_Dirty %.3f MiB, heap in use %.3f MiB\n", k,
                mib(PrivateDirty()), mib(velto::bench::HeapInUse()));
  }
  size_t at10000 = PrivateDirty();
  std::printf(
      "soak: Private_Dirty after 1000 runs: %.2f MiB, after 10000: %.2f MiB (%+.1f%%); "
      "%llu exchanges, %llu connections\n",
      mib(at1000), mib(at10000), 100.0 * (double(at10000) - double(at1000)) / double(at1000),
      static_cast<unsigned long long>(http.ExchangesMade()),
      static_cast<unsigned long long>(http.ConnectionsOpened()));
}

}  // namespace

int main() {
  // Forked first, so the child copies a process that has no client yet, and the malloc setting
  // below applies to the parent alone. The echoed address changes every 20 ms, about four of the
  // schedule's 5 ms periods, so runs meet both changed and unchanged addresses.
  velto::bench::FakeWorld w = velto::bench::FakeWorld::Start(20);
  velto::KeepMallocSmall();  // as velto's main does
  velto::HttpGlobalInit();
  exchanges(w);
  soak(w);
  w.Stop();
}
