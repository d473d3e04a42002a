// API 3.0's replies and JSON bodies: decoding and quoting, pure functions over bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/error.h"

namespace velto {

// `text` as a JSON string literal: quotes, backslashes and control characters escaped, every
// other byte (UTF-8 included) as it is.
std::string JsonQuote(std::string_view text);

// One record of a DescribeRecordList reply.
struct CloudRecord {
  uint64_t RecordId = 0;
  std::string Name, Type, Value, Line;
  uint64_t TTL = 0;
};

// A decoded reply: the error envelope's code and message, or the records (for a list).
struct CloudReply {
  std::string ErrorCode, ErrorMessage;
  std::vector<CloudRecord> Records;
};

// Decodes a reply of `action`. Errors: not JSON, no "Response" object, a "RecordList" that is
// not an array, more records than kMaxRecords, a record without RecordId (a 64-bit number),
// Name, Type, Value, Line or TTL (a number) or with one of the wrong type, an MX or Weight that
// is not a number.
std::optional<Error> DecodeCloudReply(std::string_view body, std::string_view action,
                                      CloudReply& out);

}  // namespace velto
