// CPU time of one idle cycle's probe: the address asked of a source on loopback, with the
// source in a child process. Plain HTTP on a kept connection (the old probe); HTTPS on a kept
// connection; HTTPS on a new connection each cycle with the TLS session resumed from the
// cache all handles share (what velto gets when the source closes idle connections between
// cycles); and HTTPS with a full handshake each cycle. Beside them, the probe of an interface
// source: one rtnetlink dump of the interface's addresses and the choice among them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>

#include "bench/fake_world.h"
#include "fakes/process.h"
#include "velto/net/http.h"
#include "velto/sources/host_addresses.h"
#include "velto/sources/interfaces.h"
#include "velto/sources/probe.h"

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
  // By name: mbedTLS 2.28 matches no IP address in a certificate, and real sources are named.
  std::string url = std::string(which == 0 ? "http" : "https") +
                    "://localhost:" + std::to_string(sources().ports[which]) + "/";
  velto::EchoSources list({url});
  velto::Transport transport = velto::HttpTransport(http);
  for (auto _ : state) {
    velto::AddressReply r = velto::ProbePublicIpv4(transport, list, velto::Clocks{});
    if (r.error) state.SkipWithError(("probe failed: " + r.error->message).c_str());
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

// Root: lo in a namespace of its own holds a public IPv4 and a stable IPv6 address, as a
// WAN interface would. Otherwise lo as it is: the same dump, and no address chosen.
bool publicLoopback = false;

void InterfaceProbe(benchmark::State& state, velto::Family family) {
  for (auto _ : state) {
    velto::AddressReply r = velto::ProbeInterface(velto::ReadInterface, "lo", family, "");
    if (publicLoopback && r.error) state.SkipWithError(r.error->message.c_str());
  }
  state.SetLabel(publicLoopback ? "an address chosen" : "not root: no address chosen");
}
void InterfaceIpv4(benchmark::State& s) { InterfaceProbe(s, velto::Family::V4); }
void InterfaceIpv6(benchmark::State& s) { InterfaceProbe(s, velto::Family::V6); }
BENCHMARK(InterfaceIpv4)->Unit(benchmark::kMicrosecond)->Iterations(2000)->MeasureProcessCPUTime();
BENCHMARK(InterfaceIpv6)->Unit(benchmark::kMicrosecond)->Iterations(2000)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  // Before the fake world forks, so that both sides share the namespace's loopback.
  if (geteuid() == 0 && velto::fakes::EnterLoopbackOnlyNetwork())
    publicLoopback = std::system(
                         "ip addr add 203.0.113.5/32 dev lo && "
                         "ip addr add 2001:db8::5/128 dev lo nodad") == 0;
  sources();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sources().Stop();
}
