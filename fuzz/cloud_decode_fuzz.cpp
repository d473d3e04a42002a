// API 3.0 reply decoding: never crashes, accepts only text that is JSON, and keeps no more
// records than the cap.
#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velto/cloud/cloud_reply.h"
#include "velto/records/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  for (std::string_view action : {"DescribeRecordList", "ModifyDynamicDNS"}) {
    velto::CloudReply reply;
    if (velto::DecodeCloudReply(body, action, reply)) continue;
    if (reply.Records.size() > velto::kMaxRecords) std::abort();
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(body.data(), body.size()).get(root)) std::abort();  // accepted non-JSON
  }
  return 0;
}
