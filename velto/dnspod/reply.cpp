#include "velto/dnspod/reply.h"

#include "quire/text.h"
#include "velto/records/json.h"
#include "velto/text/clean.h"

namespace velto {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// How a field takes a value that is not text.
enum class Takes {
  TextOnly,        // anything else is a type error
  TextOrInteger,   // an integer is kept as its decimal text; anything else is a type error
  AnythingAsText,  // a field velto does not use: anything else is passed over
};

template <class T>
struct TextField {
  std::string_view key;  // lower case, as the provider writes it
  std::string T::*member;
  Takes takes = Takes::TextOnly;
};

constexpr TextField<ApiStatus> kStatusFields[] = {{"code", &ApiStatus::Code},
                                                  {"message", &ApiStatus::Message},
                                                  {"created_at", &ApiStatus::CreatedAt}};

// The fields velto decides by or sends back are checked; the rest may hold anything, since a
// field nobody reads must never make a reply undecodable.
constexpr TextField<RecordInfo> kRecordFields[] = {
    {"id", &RecordInfo::Id, Takes::TextOrInteger},
    {"ttl", &RecordInfo::Ttl, Takes::TextOrInteger},
    {"value", &RecordInfo::Value},
    {"enabled", &RecordInfo::Enabled, Takes::TextOrInteger},
    {"status", &RecordInfo::Status, Takes::AnythingAsText},  // an internal marker: not used
    {"updated_on", &RecordInfo::UpdatedOn, Takes::AnythingAsText},
    {"name", &RecordInfo::Name},
    {"line", &RecordInfo::Line},
    {"line_id", &RecordInfo::LineId, Takes::AnythingAsText},
    {"type", &RecordInfo::Type},
    {"monitor_status", &RecordInfo::MonitorStatus, Takes::AnythingAsText},
    {"remark", &RecordInfo::Remark, Takes::AnythingAsText},
    {"use_aqb", &RecordInfo::UseAqb, Takes::AnythingAsText},
    {"mx", &RecordInfo::Mx, Takes::AnythingAsText},
    {"weight", &RecordInfo::Weight, Takes::TextOrInteger},
};

using DdnsStatus = decltype(DdnsReply::Status);
constexpr TextField<DdnsStatus> kDdnsStatusFields[] = {
    {"code", &DdnsStatus::Code}, {"message", &DdnsStatus::Message, Takes::AnythingAsText}};

// Case-insensitive match of a member name against a lower-case field key, with the two
// non-ASCII letters that fold to ASCII ones: KELVIN SIGN to "k" and LONG S to "s".
bool foldEqual(std::string_view member, std::string_view key) {
  size_t i = 0;
  for (char k : key) {
    if (i >= member.size()) return false;
    unsigned char c = static_cast<unsigned char>(member[i]);
    if (c < 0x80) {
      if (quire::AsciiLower(static_cast<char>(c)) != k) return false;
      ++i;
    } else if (k == 'k' && member.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else if (k == 's' && member.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else {
      return false;
    }
  }
  return i == member.size();
}

template <class T, size_t N>
const TextField<T>* findField(const TextField<T> (&fields)[N], std::string_view member) {
  for (const auto& f : fields)
    if (f.key == member) return &f;
  for (const auto& f : fields)
    if (foldEqual(member, f.key)) return &f;
  return nullptr;
}

const char* typeName(element_type t) {
  switch (t) {
    case element_type::ARRAY:
      return "array";
    case element_type::OBJECT:
      return "object";
    case element_type::BOOL:
      return "bool";
    case element_type::STRING:
      return "string";
    case element_type::NULL_VALUE:
      return "null";
    default:
      return "number";
  }
}

Error typeError(element value, std::string_view where, const char* wanted) {
  return Error{"json: cannot decode " + std::string(typeName(value.type())) + " into " + wanted +
               " " + std::string(where)};
}

// Fills the text fields of `out` from the members of `value`, an object or null. The first
// type error ends the decode, or with `whole` is returned once every other field is read.
template <class T, size_t N>
std::optional<Error> decodeText(element value, const TextField<T> (&fields)[N], T& out,
                                std::string_view where, bool whole = false) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) return typeError(value, where, "object");
  simdjson::dom::object object = value.get_object().value_unsafe();  // a named copy: see decodeTop
  std::optional<Error> first;
  for (auto member : object) {
    const TextField<T>* field = findField(fields, member.key);
    if (field == nullptr || member.value.is_null()) continue;
    if (member.value.is_string()) {
      out.*(field->member) = std::string(member.value.get_string().value_unsafe());
    } else if (field->takes == Takes::AnythingAsText) {
      continue;
    } else if (field->takes == Takes::TextOrInteger && member.value.is_int64()) {
      out.*(field->member) = std::to_string(member.value.get_int64().value_unsafe());
    } else if (field->takes == Takes::TextOrInteger && member.value.is_uint64()) {
      out.*(field->member) = std::to_string(member.value.get_uint64().value_unsafe());
    } else {
      Error e = typeError(member.value, std::string(where) + "." + std::string(field->key), "text");
      if (!whole) return e;
      if (!first) first = std::move(e);
    }
  }
  return first;
}

struct InfoBlock {
  std::string RecordTotal;
};
constexpr TextField<InfoBlock> kInfoFields[] = {
    {"record_total", &InfoBlock::RecordTotal, Takes::TextOrInteger}};

std::optional<Error> decodeRecords(element value, std::vector<RecordInfo>& records,
                                   std::vector<std::string>& passedOver) {
  if (value.is_null()) {
    records.clear();
    return std::nullopt;
  }
  if (!value.is_array()) return typeError(value, "records", "array");
  simdjson::dom::array items = value.get_array().value_unsafe();
  size_t count = 0;
  if (auto e = CountRecords(items, count)) return e;
  records.clear();
  records.reserve(count);
  size_t i = 0;
  for (element item : items) {
    RecordInfo r;
    if (auto e = decodeText(item, kRecordFields, r, "records", true)) {
      // One odd record next to the wanted one must not fail every name of the reply; kept, so
      // that it is never mistaken for a record that is not there.
      r.Unreadable = e->message.substr(e->message.starts_with("json: ") ? 6 : 0);
      passedOver.push_back("record " + std::to_string(i + 1) +
                           (r.Id.empty() ? "" : " (id " + OutsidePiece(r.Id, 64) + ")") +
                           " passed over: " + r.Unreadable);
    }
    records.push_back(std::move(r));
    ++i;
  }
  return std::nullopt;
}

// Parses `body` as one JSON document with `parser`; `root` is its top-level value.
std::optional<Error> parseJson(simdjson::dom::parser& parser, std::string_view body,
                               element& root) {
  auto error = parser.parse(body.data(), body.size()).get(root);
  if (error) return Error{std::string("json: ") + simdjson::error_message(error)};
  return std::nullopt;
}

template <class Member>
std::optional<Error> decodeTop(std::string_view body, Member decodeMember) {
  std::optional<simdjson::dom::parser> own;
  simdjson::dom::parser& parser = ReplyParser(body.size(), own);
  element root;
  if (auto e = parseJson(parser, body, root)) return e;
  if (root.is_null()) return std::nullopt;
  if (!root.is_object()) return typeError(root, "reply", "object");
  // value_unsafe() hands back a reference into a temporary, which a range-for would outlive.
  simdjson::dom::object object = root.get_object().value_unsafe();
  for (auto member : object)
    if (auto e = decodeMember(member.key, member.value)) return e;
  return std::nullopt;
}

bool sameMember(std::string_view member, std::string_view key) {
  return member == key || foldEqual(member, key);
}

}  // namespace

std::optional<Error> DecodeRecordList(std::string_view body, RecordList& out) {
  return decodeTop(body, [&](std::string_view key, element value) -> std::optional<Error> {
    if (sameMember(key, "status")) return decodeText(value, kStatusFields, out.Status, "status");
    if (sameMember(key, "records")) return decodeRecords(value, out.Records, out.PassedOver);
    if (sameMember(key, "info") && value.is_object()) {
      InfoBlock info;
      if (!decodeText(value, kInfoFields, info, "info")) out.RecordTotal = info.RecordTotal;
    }
    return std::nullopt;
  });
}

std::optional<Error> DecodeDdnsReply(std::string_view body, DdnsReply& out, std::string_view of) {
  return decodeTop(body, [&](std::string_view key, element value) -> std::optional<Error> {
    if (sameMember(key, "status"))
      return decodeText(value, kDdnsStatusFields, out.Status, "status");
    if (sameMember(key, of) && value.is_object()) {
      element id;
      if (value["id"].get(id)) return std::nullopt;
      if (id.is_string()) out.RecordId = std::string(id.get_string().value_unsafe());
      if (id.is_uint64()) out.RecordId = std::to_string(id.get_uint64().value_unsafe());
      if (id.is_int64()) out.RecordId = std::to_string(id.get_int64().value_unsafe());
    }
    return std::nullopt;
  });
}

}  // namespace velto
