// CPU time of one idle cycle's probe: the address asked of a source on loopback, with the
// source in a child process. Plain HTTP on a kept connection (the old probe); HTTPS on a kept
// connection; HTTPS on a new connection each cycle with the TLS session resumed from the
// cache all handles share (what velto gets when the source closes idle connections between
// cycles); and HTTPS with a full handshake each cycle.
#include <benchmark/benchmark.h>

#include "bench/fake_world.h"
#include "velto/http.h"
#include "velto/probe.h"

namespace {

// Plain, TLS kept, and TLS closing each connection.
velto::bench::FakeWorld& sources() {
  static velto::bench::FakeWorld w = velto::bench::FakeWorld::Fork(
      [](const velto::fakes::TestPki& pki, const std::function<void(velto::bench::Ports)>& ready) {
        velto::fakes::FakeEcho plain("203.0.113.7");
        velto::fakes::FakeEcho kept("203.0.113.7", "127.0.0.1", 0, &pki);
        velto::fakes::FakeEcho closing("203.0.113.7", "127.0.0.1", 0, &pki, true);
        ready({plain.Port(), kept.Port(), closing.Port(), 0});
        velto::bench::ServeForever();
      });
  return w;
}

void probe(benchmark::State& state, int which, bool reuse) {
  velto::HttpSettings settings;
  settings.caFile = sources().caFile;
  settings.environment = [](const char*) { return std::optional<std::string>(); };
  settings.reuse = reuse;
  velto::HttpClient http(settings);
  std::string url = std::string(which == 0 ? "http" : "https") +
                    "://127.0.0.1:" + std::to_string(sources().ports[which]) + "/";
  velto::EchoSources list({url});
  velto::Transport transport = velto::HttpTransport(http);
  for (auto _ : state) {
    velto::AddressReply r = velto::ProbePublicIpv4(transport, list, velto::Clocks{});
    if (r.error) state.SkipWithError("probe failed");
  }
  state.counters["connections"] =
      static_cast<double>(http.ConnectionsOpened()) / static_cast<double>(state.iterations());
}

void PlainHttpKept(benchmark::State& s) { probe(s, 0, true); }
void HttpsKept(benchmark::State& s) { probe(s, 1, true); }
void HttpsResumedEachCycle(benchmark::State& s) { probe(s, 2, true); }
void HttpsFullHandshakeEachCycle(benchmark::State& s) { probe(s, 2, false); }
BENCHMARK(PlainHttpKept)->Unit(benchmark::kMicrosecond)->Iterations(200)->MeasureProcessCPUTime();
BENCHMARK(HttpsKept)->Unit(benchmark::kMicrosecond)->Iterations(200)->MeasureProcessCPUTime();
BENCHMARK(HttpsResumedEachCycle)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->MeasureProcessCPUTime();
BENCHMARK(HttpsFullHandshakeEachCycle)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  sources();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sources().Stop();
}
