// CPU time of update runs in which the address changes, for 10 names, against the loopback
// TLS fakes in a child process: every run lists and sets all ten records, through the token
// API or API 3.0.
#include <benchmark/benchmark.h>

#include "bench/fake_world.h"
#include "velto/net/http.h"
#include "velto/run/run.h"

namespace {

using velto::bench::FakeWorld;

// The fake APIs with ten A records in example.org; forked before any thread starts.
FakeWorld& world() {
  static FakeWorld w = FakeWorld::Fork(
      [](const velto::fakes::TestPki& pki, const std::function<void(velto::bench::Ports)>& ready) {
        velto::fakes::FakeDnspod api(pki, FakeWorld::kToken);
        velto::fakes::FakeCloud cloud(pki, FakeWorld::kSecretId, FakeWorld::kSecretKey);
        for (int i = 0; i < 10; ++i) {
          velto::fakes::FakeRecord r{std::to_string(i + 1), std::string(1, char('a' + i)), "A",
                                     "198.51.100.4"};
          api.AddRecord("example.org", r);
          cloud.model.AddRecord("example.org", r);
        }
        ready({api.Port(), cloud.Port(), 0, 0});
        velto::bench::ServeForever();
      });
  return w;
}

// Ten names in example.org through one API, with a stub probe.
struct Rig {
  explicit Rig(bool cloudApi) : http(settings()) {
    config.LoginToken = FakeWorld::kToken;
    if (cloudApi) {
      config.SecretId = FakeWorld::kSecretId;
      config.SecretKey = FakeWorld::kSecretKey;
    }
    for (int i = 0; i < 10; ++i)
      config.DomainList.push_back({"example.org", std::string(1, char('a' + i))});
    provider = velto::ChooseProvider(config, velto::HttpTransport(http),
                                     {world().Origin(0), world().Origin(1)});
  }
  static velto::HttpSettings settings() {
    velto::HttpSettings s;
    s.caFile = world().caFile;
    s.environment = [](const char*) { return std::optional<std::string>(); };
    return s;
  }
  void run() { velto::UpdateDdnsRecords(provider, config, probe, log, runState); }
  double exchangesPerRun(const benchmark::State& state) const {
    return static_cast<double>(http.ExchangesMade()) / static_cast<double>(state.iterations());
  }

  velto::HttpClient http;
  velto::Config config;
  velto::Provider provider;
  velto::Logger log{[](std::string_view) {}};
  std::string address;
  velto::Probe probe = [this](velto::Family) { return velto::AddressReply{address, std::nullopt}; };
  velto::RunState runState;
};

void changeRuns(benchmark::State& state, bool cloudApi) {
  Rig rig(cloudApi);
  int flip = 0;
  for (auto _ : state) {
    rig.address = ++flip % 2 ? "203.0.113.1" : "203.0.113.2";  // always a change
    rig.run();
  }
  state.counters["exchanges_per_run"] = rig.exchangesPerRun(state);
}
void ChangeRunOfTenNames(benchmark::State& state) { changeRuns(state, false); }
BENCHMARK(ChangeRunOfTenNames)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->MeasureProcessCPUTime();
void ChangeRunOfTenNamesApi3(benchmark::State& state) { changeRuns(state, true); }
BENCHMARK(ChangeRunOfTenNamesApi3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->MeasureProcessCPUTime();

// The hourly re-listing of ten names that hold the address: ten lists, nothing set. A day
// holds 24 of these, spread over the hours.
void recheckRuns(benchmark::State& state, bool cloudApi) {
  Rig rig(cloudApi);
  rig.address = "198.51.100.4";  // what the fake's records hold
  rig.runState.a.sources["web"].lastProbed = rig.address;
  rig.runState.a.names.resize(10);
  for (auto _ : state) {
    for (auto& n : rig.runState.a.names) n = {rig.address, 0, {}, {}};  // each due again
    rig.run();
  }
  state.counters["exchanges_per_run"] = rig.exchangesPerRun(state);
}
void RecheckRunOfTenNames(benchmark::State& state) { recheckRuns(state, false); }
BENCHMARK(RecheckRunOfTenNames)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->MeasureProcessCPUTime();
void RecheckRunOfTenNamesApi3(benchmark::State& state) { recheckRuns(state, true); }
BENCHMARK(RecheckRunOfTenNamesApi3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  world();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  world().Stop();
}
