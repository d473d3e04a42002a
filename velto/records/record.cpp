#include "velto/records/record.h"

#include <algorithm>
#include <set>

#include "velto/base/address.h"
#include "velto/base/probe.h"
#include "velto/text/clean.h"

namespace velto {

namespace {

Error notFound(std::string detail) {
  return Error{"record not found", Reach::Name, "record not found: " + std::move(detail)};
}

void addOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

std::string joined(const std::vector<std::string>& items, bool quoted) {
  std::string all;
  for (const auto& i : items) {
    if (!all.empty()) all += ", ";
    std::string shown = OutsidePiece(i, 128);  // the provider's words
    all += quoted ? "«" + shown + "»" : shown;
  }
  return all;
}

// A field that could not be read may be the one that would have told the record apart.
bool mayBe(const std::string& field, const std::string& wanted, const FoundRecord& r) {
  return field == wanted || (!r.unreadable.empty() && field.empty());
}

// Of the type, on the line when one is wanted, whatever its name.
bool typeOnWantedLine(const FoundRecord& r, const RecordWanted& w) {
  return mayBe(r.type, w.type, r) && (w.line.empty() || mayBe(r.line, w.line, r));
}

// Of the name and type, on the line when one is wanted.
bool onWantedLine(const FoundRecord& r, const RecordWanted& w) {
  return mayBe(r.name, w.name, r) && typeOnWantedLine(r, w);
}

// Whether the page holding `r` settles the question, so that no later page is needed.
bool settles(const FoundRecord& r, const RecordWanted& w) {
  if (!onWantedLine(r, w)) return false;
  if (!r.unreadable.empty()) return true;  // the name fails whatever comes after
  return r.enabled && !r.line.empty() && (w.remark.empty() || r.remark == w.remark);
}

std::string counted(const Listing& listing) {
  std::string out = "among the " + std::to_string(listing.returned) + " records returned";
  if (listing.total > 0) out += " (the zone says it holds " + std::to_string(listing.total) + ")";
  if (listing.cutShort)
    out += "; the list was cut short at " + std::to_string(listing.returned) + " records";
  return out;
}

}  // namespace

Listing ListPages(const std::function<Listing(size_t offset)>& page, size_t limit,
                  const RecordWanted& wanted) {
  Listing out;
  std::set<std::string> seen;  // record ids
  // Whole only when what came reaches the count the provider gave, or it gave none.
  auto whole = [&out](size_t offset) {
    out.complete = out.total == 0 || out.returned >= out.total;
    if (!out.complete) {
      VELTO_PROBE("list.partial");
      out.notes.push_back("the list stopped at offset " + std::to_string(offset) + " with " +
                          std::to_string(out.returned) + " of the " + std::to_string(out.total) +
                          " records the provider counts: it is partial");
    }
    return out;
  };
  for (size_t offset = 0;;) {
    Listing p = page(offset);
    for (std::string& n : p.notes) out.notes.push_back(std::move(n));
    if (p.error) {
      if (offset > 0 && p.empty) return whole(offset);  // nothing came after a full page
      out.error = std::move(p.error);
      out.empty = p.empty;
      return out;
    }
    out.returned += p.returned;
    out.total = std::max(out.total, p.total);
    bool settled = false, fresh = false;
    for (FoundRecord& r : p.records) {
      settled = settled || settles(r, wanted);
      fresh = seen.insert(r.id).second || fresh;
      out.records.push_back(std::move(r));
    }
    // The same page for every offset (or the zone changing under the pages): paging would
    // never end, and what came is no whole list.
    if (offset > 0 && p.returned > 0 && !fresh) {
      VELTO_PROBE("list.partial");
      out.notes.push_back("the page at offset " + std::to_string(offset) +
                          " brought no record not seen before: the list is partial");
      return out;
    }
    bool more = p.returned > 0 && (p.returned >= limit || p.total > offset + p.returned);
    if (!more) return whole(offset);
    if (settled) return out;
    if (out.returned >= kMaxRecords) {
      out.cutShort = true;
      return out;
    }
    offset += p.returned;
  }
}

bool SameRecords(const Listing& a, const Listing& b) {
  if (a.records.size() != b.records.size()) return false;
  for (size_t i = 0; i < a.records.size(); ++i)
    if (a.records[i].id != b.records[i].id || a.records[i].value != b.records[i].value)
      return false;
  return true;
}

Lookup ChooseRecord(const Listing& listing, const RecordWanted& w) {
  Lookup out{{}, listing.error, listing.notes};
  if (listing.error) return out;
  const FoundRecord* chosen = nullptr;
  std::vector<std::string> lines;    // of the name's records of the type, when `line` matches none
  std::vector<std::string> remarks;  // of those on the line, when `remark` matches none
  for (const FoundRecord& r : listing.records) {
    if (!onWantedLine(r, w)) {
      if (r.name == w.name && r.type == w.type) addOnce(lines, r.line);
      continue;
    }
    if (!r.unreadable.empty()) {
      out.error =
          Error{"record not found", Reach::Name,
                "record " + (r.id.empty() ? "without an id" : OutsidePiece(r.id, 64)) + " of «" +
                    w.name + "» (" + w.type + ") cannot be read (" + OutsidePiece(r.unreadable) +
                    "): velto sets no other record in its place"};
      return out;
    }
    if (r.line.empty()) {  // DNSPod requires a line on every update
      out.notes.push_back("record " + OutsidePiece(r.id, 64) + " has no line: passed over");
      continue;
    }
    if (!w.remark.empty() && r.remark != w.remark) {
      addOnce(remarks, r.remark.empty() ? "(none)" : r.remark);
      continue;
    }
    if (chosen == nullptr || (!chosen->enabled && r.enabled)) chosen = &r;
  }
  // Paging stops at an enabled record only: a paused one from a list that did not come whole
  // may stand before the enabled one the section means.
  if (chosen != nullptr && !chosen->enabled && !listing.complete) {
    out.error = notFound("record " + OutsidePiece(chosen->id, 64) + " of «" + w.name + "» (" +
                         w.type + ") is paused, and the list did not come whole: an enabled one " +
                         "may follow it, so velto sets neither");
    return out;
  }
  if (chosen != nullptr && !chosen->id.empty()) {
    out.record = *chosen;
    return out;
  }
  if (chosen == nullptr && !remarks.empty()) {
    out.error = notFound("no " + w.type + " record named «" + w.name + "» with remark «" +
                         w.remark + "»; its remarks: " + joined(remarks, true));
  } else if (chosen == nullptr && !lines.empty()) {
    out.error = notFound("no " + w.type + " record named «" + w.name + "» on line «" + w.line +
                         "»; its lines: " + joined(lines, false));
  } else {
    out.error = notFound("no " + w.type + " record named «" + w.name + "» " + counted(listing));
  }
  return out;
}

bool NothingToKeep(const Listing& listing, const RecordWanted& wanted) {
  if (listing.error ? !listing.empty : !listing.complete) return false;
  for (const FoundRecord& r : listing.records) {
    if (!SameName(r.name, wanted.name) && !(r.name.empty() && !r.unreadable.empty())) continue;
    if (typeOnWantedLine(r, wanted) ||  // a record without a line might be on any
        (r.line.empty() && r.type == wanted.type))
      return false;
  }
  return true;
}

Creation Creating(const std::string& name, const RecordWanted& wanted, const std::string& value,
                  const std::string& defaultLine, const std::string& ttl) {
  Creation made;
  made.record = {"",
                 name,
                 wanted.type,
                 value,
                 wanted.line.empty() ? defaultLine : wanted.line,
                 ttl.empty() ? "600" : ttl,
                 true,
                 "",
                 wanted.remark};
  return made;
}

Error NoRecordToRemark() {
  return Error{"create record error", Reach::Name,
               "the create's reply names no record: its remark could not be set"};
}

void RemarkNotSet(Creation& made, std::string_view advice) {
  if (made.error)
    made.error->detail = "record " + made.record.id + " was made, but its remark was not set (" +
                         made.error->detail + "): set it in the console" + std::string(advice);
}

bool SameName(const std::string& a, const std::string& b) {
  auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return low(x) == low(y); });
}

bool SameValue(const std::string& type, const std::string& held, const std::string& wanted) {
  if (held == wanted) return true;
  if (type != "AAAA") return false;  // A records: byte for byte
  std::optional<IpAddress> a = ParseIp(held), b = ParseIp(wanted);
  return a && b && a->bytes == b->bytes;
}

std::string DuplicateDetail(const std::string& name, const FoundRecord& record,
                            const std::string& value) {
  return "another record of " + name + " on line " + OutsidePiece(record.line, 64) +
         " already holds " + value + ": remove the duplicate";
}

}  // namespace velto
