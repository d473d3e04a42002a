// Reply decoding: never crashes, and accepts only text that is JSON.
#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velto/dnspod/reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  velto::RecordList list;
  bool listOk = !velto::DecodeRecordList(body, list);
  velto::DdnsReply ddns;
  bool ddnsOk = !velto::DecodeDdnsReply(body, ddns);
  if (listOk || ddnsOk) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(body.data(), body.size()).get(root)) std::abort();  // accepted non-JSON
  }
  return 0;
}
