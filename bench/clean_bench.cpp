// Blotting a secret out of a reason line, and cleaning it, against the line's length: a
// provider's message that repeats the token, 2 and 16 MiB long.
#include <benchmark/benchmark.h>

#include "velto/text/blotter.h"
#include "velto/text/clean.h"

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

// Plain, or with each token percent-encoded (the decoding path).
std::string message(size_t bytes, bool encoded) {
  std::string token = kToken;
  if (encoded) {
    token.clear();
    for (char c : kToken) token += std::string("%3") + c;  // digits only: kToken's first half
  }
  std::string m = "DNSPod code -1: token ";
  while (m.size() < bytes) m += token + " invalid; ";
  return m;
}

void Blot(benchmark::State& state) {
  std::string text = message(static_cast<size_t>(state.range(0)) << 20, state.range(1) != 0);
  velto::SecretBlotter blotter({kToken, "Gu5t9xGARNpq86cd98joQYCN3EXAMPLE"});
  for (auto _ : state) benchmark::DoNotOptimize(velto::CleanText(blotter.Blot(text)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Blot)
    ->ArgsProduct({{2, 16}, {0, 1}})
    ->ArgNames({"MiB", "encoded"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Making the blotter for a secret of one letter repeated (a notify setting of 20,000 "a"s):
// the automaton's states grow with the length, and each must cost the same.
void BuildOnOneLetter(benchmark::State& state) {
  std::string secret(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(velto::SecretBlotter({secret}));
}
BENCHMARK(BuildOnOneLetter)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
