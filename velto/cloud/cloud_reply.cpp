/*
 * Decodes a reply in stages, stopping at the first one that settles the answer: bytes that do not
 * parse, a refusal, a modification's optional RecordId, and last the record list. A refusal is not
 * a returned error: the function returns nothing and leaves the code in out.ErrorCode, so a caller
 * must look at both. A bad record does not fail the list; it stays in Records with its reason.
 */
#include "velto/cloud/cloud_reply.h"

#include "velto/records/json.h"
#include "velto/records/record.h"

namespace velto {

namespace {

using simdjson::dom::element;

std::optional<Error> decodeError(const char* what) { return Error{std::string("json: ") + what}; }

// The fields velto uses; why the record cannot be used, or nothing. Every other field (MX,
// MonitorStatus...) may be anything: Tencent's models mark them all optional. Every field is
// read even after one fails, so that an unreadable record still says what it is.
std::optional<std::string> decodeRecord(element item, CloudRecord& r) {
  simdjson::dom::object o;
  // simdjson's get() gives an error code, so a true condition means that the read failed.
  if (item.get_object().get(o)) return "not an object";
  std::optional<std::string> why;
  // The first reason is kept; later failures do not overwrite it.
  auto fail = [&why](std::string what) {
    if (!why) why = std::move(what);
  };
  if (o["RecordId"].get_uint64().get(r.RecordId))
    fail("RecordId is missing or not a 64-bit number");
  std::string_view text;
  for (auto [key, field] : {std::pair{"Name", &r.Name}, std::pair{"Type", &r.Type},
                            std::pair{"Value", &r.Value}, std::pair{"Line", &r.Line}}) {
    if (o[key].get_string().get(text))
      fail(std::string(key) + " is missing or not text");
    else
      *field = std::string(text);
  }
  if (o["TTL"].get_uint64().get(r.TTL)) fail("TTL is missing or not a number");
  element extra;
  // Missing and null both leave Status at its default, the empty string; another type makes the
  // record unreadable.
  if (!o["Status"].get(extra) && !extra.is_null()) {
    if (extra.get_string().get(text))
      fail("Status is not text");
    else
      r.Status = std::string(text);
  }
  if (!o["Weight"].get(extra) && !extra.is_null()) {
    uint64_t weight = 0;
    if (extra.get_uint64().get(weight))
      fail("Weight is neither a number nor null");
    else
      r.Weight = weight;
  }
  // A Remark of another type is passed by without a reason: it does not make the record
  // unreadable.
  if (!o["Remark"].get_string().get(text)) r.Remark = std::string(text);
  return why;
}

}  // namespace

std::optional<Error> DecodeCloudReply(std::string_view body, std::string_view action,
                                      CloudReply& out) {
  std::optional<simdjson::dom::parser> own;
  // The elements and string views below point into the parser's memory, so whatever goes into out
  // is copied to a std::string.
  simdjson::dom::parser& parser = ReplyParser(body.size(), own);
  element root;
  if (auto e = parser.parse(body.data(), body.size()).get(root))
    return Error{std::string("json: ") + simdjson::error_message(e)};
  simdjson::dom::object response;
  if (root["Response"].get_object().get(response)) return decodeError("no Response object");
  element error;
  if (!response["Error"].get(error)) {
    // Any Error at all is a refusal: a success is only ever a reply without one.
    std::string_view code, message;
    if (!error["Code"].get_string().get(code) && !code.empty()) {
      out.ErrorCode = std::string(code);
    } else {
      out.ErrorCode = "Error";
      out.ErrorMessage = "an Error without a Code";
    }
    if (!error["Message"].get_string().get(message)) out.ErrorMessage = std::string(message);
    return std::nullopt;
  }
  std::string_view requestId;
  if (response["RequestId"].get_string().get(requestId))
    return decodeError("a Response without Error or RequestId");
  if (action != "DescribeRecordList") {
    uint64_t id = 0;
    // A missing id is no error here: out.RecordId stays unset, and the caller decides what that
    // means.
    if (!response["RecordId"].get_uint64().get(id)) out.RecordId = id;
    return std::nullopt;
  }
  simdjson::dom::array list;
  if (response["RecordList"].get_array().get(list))
    return decodeError("RecordList is not an array");
  size_t count = 0;
  // Counting first lets a list that is too long be refused before room is reserved for it.
  if (auto e = CountRecords(list, count)) return e;
  out.Records.reserve(count);
  out.Returned = count;
  size_t i = 0;
  for (element item : list) {
    CloudRecord r;
    if (auto why = decodeRecord(item, r)) {
      // The position counts from 1: the third record, with id 57, reads "record 3 (RecordId 57)
      // passed over: ...".
      out.PassedOver.push_back(
          "record " + std::to_string(i + 1) +
          (r.RecordId ? " (RecordId " + std::to_string(r.RecordId) + ")" : "") +
          " passed over: " + *why);
      r.Unreadable = *why;
    }
    out.Records.push_back(std::move(r));
    ++i;
  }
  uint64_t total = 0;
  // A failed lookup carries through the chain, so without RecordCountInfo the total stays 0.
  if (!response["RecordCountInfo"]["TotalCount"].get_uint64().get(total)) out.TotalCount = total;
  return std::nullopt;
}

}  // namespace velto
