// CPU time of update runs in which the address changes, for 10 names, against the loopback
// TLS fake in a child process: every run lists and sets all ten records. Built against this
// tree, or with -DVELTO_OLD_RUN against a tree whose run took the client and the last
// address directly.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/fakes/certs.h"
#include "tests/fakes/servers.h"
#include "velto/dnspod.h"
#ifdef VELTO_OLD_RUN
#include "velto/schedule.h"
#else
#include "velto/run.h"
#include "velto/tencentcloud.h"
#endif

namespace {

constexpr const char* kToken = "12345,bench-token";

struct World {
  pid_t pid = -1;
  int apiPort = 0, cloudPort = 0;
  std::string caFile;
};
constexpr const char* kSecretId = "AKIDbench";
constexpr const char* kSecretKey = "bench-secret-key";

// Forks the fake API with ten A records in example.org; before any thread starts.
World& world() {
  static World w = [] {
    World w;
    int ready[2];
    if (::pipe(ready) != 0) return w;
    std::string dir = velto::fakes::MakeTempDir();
    w.caFile = dir + "/ca.pem";
    w.pid = ::fork();
    if (w.pid == 0) {
      velto::fakes::TestPki pki = velto::fakes::MakeTestPki(dir, {"127.0.0.1"});
      velto::fakes::FakeDnspod api(pki, kToken);
#ifndef VELTO_OLD_RUN
      velto::fakes::FakeCloud cloud(pki, kSecretId, kSecretKey);
#endif
      for (int i = 0; i < 10; ++i) {
        velto::fakes::FakeRecord r{std::to_string(i + 1), std::string(1, char('a' + i)), "A",
                                   "198.51.100.4"};
        api.AddRecord("example.org", r);
#ifndef VELTO_OLD_RUN
        cloud.model.AddRecord("example.org", r);
#endif
      }
      int ports[2] = {api.Port(), 0};
#ifndef VELTO_OLD_RUN
      ports[1] = cloud.Port();
#endif
      if (::write(ready[1], ports, sizeof ports) != sizeof ports) ::_exit(1);
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    int ports[2] = {0, 0};
    if (::read(ready[0], ports, sizeof ports) != sizeof ports) return w;
    w.apiPort = ports[0];
    w.cloudPort = ports[1];
    return w;
  }();
  return w;
}

void changeRuns(benchmark::State& state, bool cloudApi) {
  velto::HttpSettings settings;
  settings.caFile = world().caFile;
  settings.environment = [](const char*) { return std::optional<std::string>(); };
  velto::HttpClient http(settings);
  std::string origin = "https://127.0.0.1:" + std::to_string(world().apiPort);
  velto::Config config{kToken, {}};
  for (int i = 0; i < 10; ++i)
    config.DomainList.push_back({"example.org", std::string(1, char('a' + i))});
  velto::Logger log([](std::string_view) {});
  int flip = 0;
  std::string address;
#ifdef VELTO_OLD_RUN
  velto::Probe probe = [&] { return velto::AddressReply{address, std::nullopt}; };
#else
  velto::Probe probe = [&](velto::Family) { return velto::AddressReply{address, std::nullopt}; };
#endif
#ifdef VELTO_OLD_RUN
  velto::DNSPod client(kToken, http, origin);
  velto::PublishedAddress last;
#else
  velto::DNSPod client(kToken, velto::HttpTransport(http), origin);
  velto::TencentCloud cloud(kSecretId, kSecretKey, velto::HttpTransport(http),
                            "https://127.0.0.1:" + std::to_string(world().cloudPort));
  velto::Provider provider =
      cloudApi ? velto::TencentCloudProvider(cloud) : velto::DnspodProvider(client);
  velto::RunState runState;
#endif
  for (auto _ : state) {
    address = ++flip % 2 ? "203.0.113.1" : "203.0.113.2";  // always a change
#ifdef VELTO_OLD_RUN
    velto::UpdateDdnsRecords(client, config, probe, log, last);
#else
    velto::UpdateDdnsRecords(provider, config, probe, log, runState);
#endif
  }
  state.counters["exchanges_per_run"] =
      static_cast<double>(http.ExchangesMade()) / static_cast<double>(state.iterations());
}
void ChangeRunOfTenNames(benchmark::State& state) { changeRuns(state, false); }
BENCHMARK(ChangeRunOfTenNames)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->MeasureProcessCPUTime();
#ifndef VELTO_OLD_RUN
void ChangeRunOfTenNamesApi3(benchmark::State& state) { changeRuns(state, true); }
BENCHMARK(ChangeRunOfTenNamesApi3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->MeasureProcessCPUTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  world();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (world().pid > 0) {
    ::kill(world().pid, SIGKILL);
    ::waitpid(world().pid, nullptr, 0);
  }
}
