// Loading a 20 MB INI text: quire's SetData against inih's ini_parse_string with a handler
// that does nothing, on the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <ini.h>

#include <random>
#include <string>

#include "bench/memory.h"
#include "quire/quire.h"

namespace {

// About 70,000 sections of 5 keys, lines of 20 to 60 bytes.
const std::string& text() {
  static const std::string t = [] {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> length(20, 60);
    std::string out;
    out.reserve(21 << 20);
    for (int s = 0; out.size() < (20u << 20); ++s) {
      out += "[section number " + std::to_string(s) + "]\n";
      for (int k = 0; k < 5; ++k) {
        std::string line = "key_" + std::to_string(k) + " = ";
        line.resize(static_cast<size_t>(length(rng)), 'v');
        out += line + "\n";
      }
      out += "\n";
    }
    return out;
  }();
  return t;
}

void QuireSetData(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    quire::Quire q;
    q.SetData(t);
    benchmark::DoNotOptimize(q.GetString("section number 1", "key_1"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
  // What the loaded document holds on the heap, its own copy of the text included.
  size_t before = velto::bench::HeapInUse();
  {
    quire::Quire q;
    q.SetData(t);
    size_t held = velto::bench::HeapInUse() - before;
    state.counters["doc_bytes_per_text_byte"] =
        static_cast<double>(held) / static_cast<double>(t.size());
    state.counters["sections"] = static_cast<double>(q.GetNames().size());
  }
}
BENCHMARK(QuireSetData)->Unit(benchmark::kMillisecond);

void InihParseString(benchmark::State& state) {
  const std::string& t = text();
  auto nothing = [](void*, const char*, const char*, const char*) -> int { return 1; };
  for (auto _ : state) benchmark::DoNotOptimize(ini_parse_string(t.c_str(), nothing, nullptr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(InihParseString)->Unit(benchmark::kMillisecond);

}  // namespace
