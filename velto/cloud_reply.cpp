/*
 * Turns the bytes of an API 3.0 reply into a CloudReply, and quotes text for JSON bodies.
 * DecodeCloudReply parses the body, looks for Response and then for an Error inside it, and goes
 * on to the records only for DescribeRecordList, handing each entry to decodeRecord. A refusal by
 * the provider is a successful decode with ErrorCode filled in; a returned Error means that the
 * reply itself could not be read.
 */
#include "velto/cloud_reply.h"

#include <simdjson.h>

#include <cstdio>

#include "velto/reply.h"

namespace velto {

namespace {

using simdjson::dom::element;

std::optional<Error> decodeError(const char* what) { return Error{std::string("json: ") + what}; }

// A record's fields; any that is missing or of the wrong type makes the reply undecodable.
std::optional<Error> decodeRecord(element item, CloudRecord& r) {
  simdjson::dom::object o;
  if (item.get_object().get(o)) return decodeError("a RecordList entry is not an object");
  std::string_view text;
  for (auto [key, field] : {std::pair{"Name", &r.Name}, std::pair{"Type", &r.Type},
                            std::pair{"Value", &r.Value}, std::pair{"Line", &r.Line}}) {
    if (o[key].get_string().get(text))
      return Error{std::string("json: a record's ") + key + " is missing or not text"};
    *field = std::string(text);
  }
  if (o["RecordId"].get_uint64().get(r.RecordId))
    return decodeError("a record's RecordId is missing or not a 64-bit number");
  if (o["TTL"].get_uint64().get(r.TTL))
    return decodeError("a record's TTL is missing or not a number");
  element extra;
  // A missing MX passes, since get then reports an error and the type test is skipped. A present
  // one is checked for its type only and its value is not kept; the same goes for Weight, which
  // may also be null.
  if (!o["MX"].get(extra) && !extra.is_number())
    return decodeError("a record's MX is not a number");
  if (!o["Weight"].get(extra) && !extra.is_number() && !extra.is_null())
    return decodeError("a record's Weight is neither a number nor null");
  return std::nullopt;
}

}  // namespace

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::optional<Error> DecodeCloudReply(std::string_view body, std::string_view action,
                                      CloudReply& out) {
  // Replies are small: one name's records, or an id.
  thread_local simdjson::dom::parser parser;
  // What is read from root points into the parser, which the next parse on this thread overwrites,
  // so text that outlives the call is copied into out.
  element root;
  if (auto e = parser.parse(body.data(), body.size()).get(root))
    return Error{std::string("json: ") + simdjson::error_message(e)};
  simdjson::dom::object response;
  if (root["Response"].get_object().get(response)) return decodeError("no Response object");
  simdjson::dom::object error;
  if (!response["Error"].get_object().get(error)) {
    std::string_view code, message;
    if (error["Code"].get_string().get(code)) return decodeError("an Error without a Code");
    if (!error["Message"].get_string().get(message)) out.ErrorMessage = std::string(message);
    out.ErrorCode = std::string(code);
    return std::nullopt;
  }
  if (action != "DescribeRecordList") return std::nullopt;
  simdjson::dom::array list;
  if (response["RecordList"].get_array().get(list))
    return decodeError("RecordList is not an array");
  // Counting first refuses an overlong list before a single record is decoded or space reserved.
  size_t count = 0;
  for (element item : list) {
    (void)item;
    if (++count > kMaxRecords)
      return Error{"json: more than " + std::to_string(kMaxRecords) + " records"};
  }
  out.Records.reserve(count);
  // On failure out.Records still holds the entries read so far and the half-filled last one, so
  // the returned error has to be looked at first.
  for (element item : list)
    if (auto e = decodeRecord(item, out.Records.emplace_back())) return e;
  return std::nullopt;
}

}  // namespace velto
