// The legacy API's replies and their decoding: pure functions over the reply's bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/error.h"

namespace velto {

// The status block every reply carries; Code "1" means success.
struct ApiStatus {
  std::string Code;
  std::string Message;
  std::string CreatedAt;
};

struct RecordInfo {
  std::string Id, Ttl, Value, Enabled, Status, UpdatedOn, Name, Line, LineId, Type, MonitorStatus,
      Remark, UseAqb, Mx;
};

// The decoded reply of "Record.List".
struct RecordList {
  ApiStatus Status;
  std::vector<RecordInfo> Records;
  size_t Returned = 0;  // how many records the reply held, before any were left out
};

// The decoded reply of "Record.Ddns": only the status is read.
struct DdnsReply {
  struct {
    std::string Code;
    std::string Message;
  } Status;
};

// DNSPod sends at most 3,000 records a reply; a list longer than this is refused.
inline constexpr size_t kMaxRecords = 10000;

// Decode a reply body into `out`. Members match fields by exact key, else case-insensitively;
// unknown members are ignored, null leaves a field alone, any other non-string where text is
// expected, and text that is not JSON, are errors.
std::optional<Error> DecodeRecordList(std::string_view body, RecordList& out);
std::optional<Error> DecodeDdnsReply(std::string_view body, DdnsReply& out);

}  // namespace velto
