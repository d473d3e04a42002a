// The legacy API's replies and their decoding: pure functions over the reply's bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/base/error.h"
#include "velto/records/record.h"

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
  std::string Weight{};  // empty for null
  // Why a field velto uses could not be read (the others are read as far as they can be);
  // empty for a record velto can use.
  std::string Unreadable{};
};

// The decoded reply of "Record.List".
struct RecordList {
  ApiStatus Status;
  std::vector<RecordInfo> Records;
  size_t Returned = 0;  // how many records the reply held
  // Why each record whose fields velto uses are malformed cannot be used; such a record stays
  // in Records with Unreadable set.
  std::vector<std::string> PassedOver{};
  std::string RecordTotal{};  // info.record_total: how many the zone holds for the request
};

// The decoded reply of "Record.Ddns" (and "Record.Modify", "Record.Create", "Record.Remark",
// "Domain.Info"): the status, and the id of the record (or domain) it names when it names one
// (a JSON number or text; empty when it names none).
struct DdnsReply {
  struct {
    std::string Code;
    std::string Message;
  } Status;
  std::string RecordId{};
};

// Decode a reply body into `out`. Members match fields by exact key, else case-insensitively;
// unknown members are ignored, null leaves a field alone. In the status block any other
// non-string where text is expected is an error, as is text that is not JSON. In a record only
// the fields velto uses (id, name, type, value, line, ttl, enabled, weight) are
// checked: one of another type makes that record unreadable; the others may hold anything.
std::optional<Error> DecodeRecordList(std::string_view body, RecordList& out);
// `of` names the object whose id RecordId gets: "record", or "domain" for Domain.Info.
std::optional<Error> DecodeDdnsReply(std::string_view body, DdnsReply& out,
                                     std::string_view of = "record");

}  // namespace velto
