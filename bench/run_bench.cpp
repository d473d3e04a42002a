// CPU time of update runs in which the address changes, for 10 names, against the loopback
// TLS fakes in a child process: every run lists and sets all ten records, through the token
// API or API 3.0.
#include <benchmark/benchmark.h>

#include "bench/fake_world.h"
#include "velto/http.h"
#include "velto/run.h"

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

void changeRuns(benchmark::State& state, bool cloudApi) {
  velto::HttpSettings settings;
  settings.caFile = world().caFile;
  settings.environment = [](const char*) { return std::optional<std::string>(); };
  velto::HttpClient http(settings);
  velto::Config config{FakeWorld::kToken, {}};
  if (cloudApi) {
    config.SecretId = FakeWorld::kSecretId;
    config.SecretKey = FakeWorld::kSecretKey;
  }
  for (int i = 0; i < 10; ++i)
    config.DomainList.push_back({"example.org", std::string(1, char('a' + i))});
  velto::Logger log([](std::string_view) {});
  int flip = 0;
  std::string address;
  velto::Probe probe = [&](velto::Family) { return velto::AddressReply{address, std::nullopt}; };
  velto::Provider provider = velto::ChooseProvider(config, velto::HttpTransport(http),
                                                   {world().Origin(0), world().Origin(1)});
  velto::RunState runState;
  for (auto _ : state) {
    address = ++flip % 2 ? "203.0.113.1" : "203.0.113.2";  // always a change
    velto::UpdateDdnsRecords(provider, config, probe, log, runState);
  }
  state.counters["exchanges_per_run"] =
      static_cast<double>(http.ExchangesMade()) / static_cast<double>(state.iterations());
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

}  // namespace

int main(int argc, char** argv) {
  world();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  world().Stop();
}
