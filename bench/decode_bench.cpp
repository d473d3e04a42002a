// Decoding a 3,000-record Record.List reply into the same structs: simdjson (what velto uses)
// against nlohmann::json.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "fakes/dnspod_model.h"
#include "velto/dnspod/reply.h"

namespace {

// The body is made by the first call and kept, so both benchmarks decode the same bytes.
const std::string& reply() {
  static const std::string body = [] {
    std::vector<velto::fakes::FakeRecord> records;
    // The two last octets together stand for i, so no value repeats: i = 300 gives 198.51.44.1.
    // Every seventh record, from i = 0 on, is a CNAME.
    for (int i = 0; i < 3000; ++i)
      records.push_back({std::to_string(100000 + i), "host" + std::to_string(i),
                         i % 7 ? "A" : "CNAME",
                         "198.51." + std::to_string(i % 256) + "." + std::to_string(i / 256)});
    return velto::fakes::RecordListJson(records);
  }();
  return body;
}

void Simdjson(benchmark::State& state) {
  for (auto _ : state) {
    velto::RecordList list;
    auto error = velto::DecodeRecordList(reply(), list);
    // The count is checked too, so that a decoder that stops early without an error can't pass as
    // a fast one.
    if (error || list.Records.size() != 3000) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply().size()));
}
BENCHMARK(Simdjson)->Unit(benchmark::kMicrosecond);

// The same mapping with nlohmann::json: exact keys only, text fields only, which is less work.
void text(const nlohmann::json& object, const char* key, std::string& out) {
  // A key that is absent or holds something other than text leaves out as it was, which is empty
  // in a fresh struct. find is needed because the object is const, and operator[] on a const
  // object must not be given a missing key.
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) out = it->get<std::string>();
}

void Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    velto::RecordList list;
    // The whole tree is built before a field is copied, and tree and list are both freed within
    // the timed pass.
    nlohmann::json doc = nlohmann::json::parse(reply());
    const auto& status = doc["status"];
    text(status, "code", list.Status.Code);
    text(status, "message", list.Status.Message);
    text(status, "created_at", list.Status.CreatedAt);
    for (const auto& r : doc["records"]) {
      // The reference holds only until the next emplace_back, which may move the records.
      velto::RecordInfo& info = list.Records.emplace_back();
      text(r, "id", info.Id);
      text(r, "ttl", info.Ttl);
      text(r, "value", info.Value);
      text(r, "enabled", info.Enabled);
      text(r, "status", info.Status);
      text(r, "updated_on", info.UpdatedOn);
      text(r, "name", info.Name);
      text(r, "line", info.Line);
      text(r, "line_id", info.LineId);
      text(r, "type", info.Type);
      text(r, "monitor_status", info.MonitorStatus);
      text(r, "remark", info.Remark);
      text(r, "use_aqb", info.UseAqb);
      text(r, "mx", info.Mx);
    }
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply().size()));
}
BENCHMARK(Nlohmann)->Unit(benchmark::kMicrosecond);

}  // namespace
