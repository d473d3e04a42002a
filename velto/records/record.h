// A provider's records as velto sees them, whichever API listed them: the fields an update
// needs and keeps, how a name's records are paged in, which record a name means, and when a
// record already holds a value.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/base/error.h"

namespace velto {

// DNSPod sends at most 3,000 records a reply; a list longer than this is refused, by either
// API's decoder, and paging stops once this many came.
inline constexpr size_t kMaxRecords = 10000;

// What a provider tells of one record; the fields the update needs, and those it sends back
// unchanged so that the record keeps what the user set on it.
struct FoundRecord {
  std::string id, name, type, value, line, ttl;
  bool enabled = true;
  std::string weight{};  // empty: the record has none
  std::string remark{};  // DNSPod's 备注
  // Why a field velto uses could not be read; the other fields hold what could be. Empty for
  // a record velto can use.
  std::string unreadable{};
};

// The records list calls returned for one name, in reply order, unreadable ones included.
struct Listing {
  std::vector<FoundRecord> records;
  size_t returned = 0;  // how many records the replies held
  size_t total = 0;     // how many the zone says it holds for the request; 0: it did not say
  // Every record the provider holds for the request came (or it said there is none); false
  // when paging stopped at the record wanted, or at kMaxRecords (then `cutShort`).
  bool complete = false;
  bool cutShort = false;
  // The provider's "no records" answer (legacy code 10, ResourceNotFound.NoDataOfRecord): the
  // error is set, and the list is known to be empty.
  bool empty = false;
  // Why records were passed over, and what else the verbose log should know.
  std::vector<std::string> notes{};
  std::optional<Error> error{};
};

// What a section asks for: the record named `name` of `type`, on `line` and with `remark`
// when those are given.
struct RecordWanted {
  std::string name, type, line{}, remark{};
};

// Pages in a name's records: `page(offset)` lists one page of at most `limit` records. The
// next page is asked for while a page came back full (or the zone says it holds more) and
// without the record wanted, until kMaxRecords came. A later page answered "no records", or a
// page shorter than the limit, ends the list, which is complete only when the records counted
// reach the total the provider gave (or it gave none); a page that brings no record not seen
// before ends it as partial. Any other failure of any page is the listing's error.
Listing ListPages(const std::function<Listing(size_t offset)>& page, size_t limit,
                  const RecordWanted& wanted);

// What a create made: the record as the create's reply and request tell it (its id empty when
// the reply gave none), or the refusal. A remark the create could not carry is set by its own
// call after it: a refusal of that call is the error, with the record's id.
struct Creation {
  std::optional<Error> error;
  FoundRecord record{};
};

// The creation of `wanted` holding `value` as the request makes it, before the reply names it:
// on `defaultLine` unless a line is wanted, with `ttl` (or DNSPod's 600).
Creation Creating(const std::string& name, const RecordWanted& wanted, const std::string& value,
                  const std::string& defaultLine, const std::string& ttl);

// A create whose reply names no record: the remark it could not carry cannot be set.
Error NoRecordToRemark();

// A refused remark call after the create (`made.error`, when set) says the record was made, its
// id, and `advice` after "set it in the console".
void RemarkNotSet(Creation& made, std::string_view advice = {});

struct Lookup {
  FoundRecord record;  // valid without an error
  std::optional<Error> error;
  std::vector<std::string> notes{};
};

// The record a name means, or the listing's own error when the list failed: named exactly, of
// exactly the type, on the line and with the remark when given; among those the first enabled one,
// else the first. "record not found" when there is none, or it has no id; the detail says what
// there was instead, how many records came and how many the zone holds. A record of the name and
// type (and line) that cannot be read fails the name: velto never chooses among the rest; nor
// does a disabled one from a list that did not come whole.
Lookup ChooseRecord(const Listing& listing, const RecordWanted& wanted);

// The same records, in the same order, holding the same values: two looks at one name agree.
bool SameRecords(const Listing& a, const Listing& b);

// Whether `wanted` could be created safely from this listing: it is complete (or the provider
// said there is no record), and holds no record of the name and type on the line, enabled or
// disabled, readable or not. When no line is wanted, any record of the name and type counts.
// Names are compared without case here: a record the provider spells otherwise is no reason
// to make another.
bool NothingToKeep(const Listing& listing, const RecordWanted& wanted);

// Whether a record of `type` holding `held` already holds `wanted`: byte for byte for A
// records; for AAAA the same address in any text form (2001:DB8::1 is 2001:db8::1), and a
// value that is no address is compared as text.
bool SameValue(const std::string& type, const std::string& held, const std::string& wanted);

// The failure's detail for a provider's "record already exists" answer: another record of the
// name, type and line holds the value.
std::string DuplicateDetail(const std::string& name, const FoundRecord& record,
                            const std::string& value);

// The same DNS name, ASCII letters compared without case.
bool SameName(const std::string& a, const std::string& b);

}  // namespace velto
