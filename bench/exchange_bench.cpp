// 100 update pairs (Record.List, then Record.Ddns) against the loopback TLS fake: with handles,
// connections and TLS sessions kept, and with a fresh handle for every exchange. CPU time is
// this thread's alone; the fake runs in another process.
#include <benchmark/benchmark.h>

#include "bench/fake_world.h"
#include "velto/dnspod/dnspod.h"
#include "velto/net/http.h"

namespace {

velto::bench::FakeWorld& world() {
  static velto::bench::FakeWorld w = velto::bench::FakeWorld::Start();
  return w;
}

void UpdatePairs(benchmark::State& state, bool reuse) {
  velto::HttpSettings settings;
  settings.caFile = world().caFile;
  settings.environment = [](const char*) { return std::optional<std::string>(); };
  settings.reuse = reuse;
  velto::HttpClient http(settings);
  velto::DNSPod client(velto::bench::FakeWorld::kToken, velto::HttpTransport(http),
                       world().ApiOrigin());
  int flip = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      std::string value = ++flip % 2 ? "203.0.113.1" : "203.0.113.2";  // always a change
      if (client.SetDdnsRecord("example.org", "home", value)) state.SkipWithError("update failed");
    }
  }
  state.counters["exchanges"] = static_cast<double>(http.ExchangesMade());
  state.counters["tls_handshakes"] = static_cast<double>(http.ConnectionsOpened());
}

void Reuse(benchmark::State& state) { UpdatePairs(state, true); }
void FreshHandles(benchmark::State& state) { UpdatePairs(state, false); }
BENCHMARK(Reuse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(FreshHandles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  world();  // fork the fakes before any thread starts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  world().Stop();
}
