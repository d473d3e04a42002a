// API 3.0's replies and their decoding: pure functions over bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/base/error.h"

namespace velto {

// One record of a DescribeRecordList reply.
struct CloudRecord {
  uint64_t RecordId = 0;
  std::string Name, Type, Value, Line;
  uint64_t TTL = 0;
  std::string Status{};  // ENABLE or DISABLE; empty when missing or null
  std::optional<uint64_t> Weight{};
  std::string Remark{};  // empty unless text
  // Why a field velto uses could not be read (the others are read as far as they can be);
  // empty for a record velto can use.
  std::string Unreadable{};
};

// A decoded reply: the error envelope's code and message, or the records (for a list), or the
// RecordId a modification names.
struct CloudReply {
  std::string ErrorCode, ErrorMessage;
  std::vector<CloudRecord> Records;     // malformed ones included, with Unreadable set
  size_t Returned = 0;                  // records in the reply
  std::vector<std::string> PassedOver;  // why each malformed record cannot be used
  uint64_t TotalCount = 0;              // RecordCountInfo's: how many match the request
  std::optional<uint64_t> RecordId{};   // of a modification's reply
};

// Decodes a reply of `action`. An "Error" member, of whatever shape, is a refusal: its Code,
// or "Error" itself when it has no Code that is text and not empty. Errors: not JSON, no
// "Response" object, a reply without Error that has no RequestId, a "RecordList" that is not
// an array, more records than kMaxRecords. Only the fields velto uses are checked: a
// record without RecordId (a 64-bit number), Name, Type, Value, Line or TTL (a number), or
// with a Status that is not text or a Weight that is neither a number nor null, is unreadable
// and said in PassedOver; every other field may be missing, null or of any type.
std::optional<Error> DecodeCloudReply(std::string_view body, std::string_view action,
                                      CloudReply& out);

}  // namespace velto
