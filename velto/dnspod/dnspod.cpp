#include "velto/dnspod/dnspod.h"

#include <cstdlib>

#include "velto/base/probe.h"
#include "velto/text/clean.h"

namespace velto {

namespace {

std::string mapKey(const std::string& domain, const std::string& subDomain) {
  return domain + '\n' + subDomain;  // no domain holds a line feed
}

// The name's own record as spelled: another spelling counts against a create, never as the
// record to update.
bool exactly(const RecordInfo& r, const std::string& subDomain) {
  return r.Name == subDomain || (!r.Unreadable.empty() && r.Name.empty());
}

Error refusal(std::string message, const ApiStatus& status, std::string_view call) {
  return Error{std::move(message), DnspodReach(status.Code, call),
               "DNSPod code " + OutsidePiece(status.Code) + ": " + OutsidePiece(status.Message),
               status.Code};
}

ApiStatus statusOf(const DdnsReply& reply) { return {reply.Status.Code, reply.Status.Message, {}}; }

}  // namespace

Reach DnspodReach(const std::string& code, std::string_view call) {
  // Login failed, over the API limit, account locked, region protection: calling again only
  // makes it worse, for any name.
  for (const char* c : {"-1", "-2", "83", "85"})
    if (code == c) return Reach::Account;
  // Domain banned, domain locked; and -7 and -8, which the common table reads as the
  // account's ("no permission", "too many failed logins") but each record call's own page as
  // its domain's ("the domain needs an upgrade"): held as the domain's, every other zone
  // stops at its own first refusal under either reading.
  for (const char* c : {"-15", "21", "-7", "-8"})
    if (code == c) return Reach::Domain;
  // A list's "domain id invalid" and "not the domain's owner" concern the zone; on the
  // updates 6 may be the record's id.
  if ((call == "Record.List" || call == "Domain.Info") && (code == "6" || code == "9"))
    return Reach::Domain;
  return Reach::Name;
}

std::optional<Error> DNSPod::zoneOf(const std::string& domain, FormFields& fields) const {
  if (!international) {
    fields["domain"] = domain;
    return std::nullopt;
  }
  {
    std::lock_guard<std::mutex> hold(idLock);
    if (auto it = domainIds.find(domain); it != domainIds.end()) {
      fields["domain_id"] = it->second;
      return std::nullopt;
    }
  }
  FormFields ask = publicRequest();
  ask["domain"] = domain;
  HttpReply reply = PostFormRequest(origin + "/Domain.Info", ask);
  if (reply.error) return reply.error;
  DdnsReply info;
  if (auto e = DecodeDdnsReply(reply.body, info, "domain")) return e;
  if (info.Status.Code != "1")
    return refusal(OutsidePiece(info.Status.Message), statusOf(info), "Domain.Info");
  const std::string& id = info.RecordId;
  if (id.empty() || id.size() > 20 || id.find_first_not_of("0123456789") != std::string::npos)
    return Error{"domain not found", Reach::Domain,
                 "Domain.Info gave no id for " + domain + ": its record calls need domain_id"};
  std::lock_guard<std::mutex> hold(idLock);
  domainIds[domain] = id;
  fields["domain_id"] = id;
  return std::nullopt;
}

void RecordListMap::Store(const std::string& domain, const std::string& subDomain,
                          std::shared_ptr<const velto::RecordList> list) {
  std::lock_guard<std::mutex> hold(lock);
  lists[mapKey(domain, subDomain)] = std::move(list);
}

std::shared_ptr<const velto::RecordList> RecordListMap::Load(const std::string& domain,
                                                             const std::string& subDomain) const {
  std::lock_guard<std::mutex> hold(lock);
  auto it = lists.find(mapKey(domain, subDomain));
  return it == lists.end() ? nullptr : it->second;
}

DNSPod::DNSPod(std::string loginToken, Transport transport, std::string origin)
    : LoginToken(std::move(loginToken)),
      transport(std::move(transport)),
      origin(std::move(origin)),
      international(this->origin.find("api.dnspod.com") != std::string::npos) {}

FormFields DNSPod::publicRequest() const {
  return {{"login_token", LoginToken}, {"format", "json"}};
}

HttpReply DNSPod::PostFormRequest(const std::string& url, const FormFields& fields) const {
  HttpRequest request{url, EncodeForm(fields), settings::kApiBodyLimit};
  request.credential = true;
  return transport(request);
}

size_t DNSPod::PageLength() const { return international ? 500 : 3000; }

std::string DNSPod::DefaultLine() const { return international ? "default" : "默认"; }

bool DnspodEnabled(const RecordInfo& record) {
  return record.Enabled.empty() || record.Enabled == "1";
}

std::optional<Error> DNSPod::fetchPage(const std::string& domain, const std::string& subDomain,
                                       size_t offset, velto::RecordList& out) const {
  FormFields fields = publicRequest();
  if (auto e = zoneOf(domain, fields)) return e;
  fields["sub_domain"] = subDomain;
  // Without a length DNSPod sends 100 records, and a name with many TXT or CAA records hides
  // its A record past them.
  fields["length"] = std::to_string(PageLength());
  if (offset > 0) {
    VELTO_PROBE("list.page2.token");
    fields["offset"] = std::to_string(offset);
  }
  HttpReply reply = PostFormRequest(origin + "/Record.List", fields);
  if (reply.error) return reply.error;
  velto::RecordList decoded;
  if (auto e = DecodeRecordList(reply.body, decoded)) return e;
  if (decoded.Status.Code == "10") {
    Error none = refusal("record not found", decoded.Status, "Record.List");
    none.detail = "record not found (" + none.detail + ")";
    return none;
  }
  if (decoded.Status.Code != "1")
    return refusal(decoded.Status.Message, decoded.Status, "Record.List");
  // Only the name's own records are kept, in any case (an unreadable one may not say whose it
  // is); whatever else came goes with this call.
  out.Status = std::move(decoded.Status);
  out.Returned = decoded.Records.size();
  out.RecordTotal = std::move(decoded.RecordTotal);
  out.PassedOver = std::move(decoded.PassedOver);
  for (RecordInfo& r : decoded.Records)
    if (exactly(r, subDomain) || SameName(r.Name, subDomain)) out.Records.push_back(std::move(r));
  return std::nullopt;
}

std::optional<Error> DNSPod::GetRecordList(const std::string& domain,
                                           const std::string& subDomain) {
  auto list = std::make_shared<velto::RecordList>();
  if (auto e = fetchPage(domain, subDomain, 0, *list)) return e;
  std::erase_if(list->Records, [&](const RecordInfo& r) { return !exactly(r, subDomain); });
  RecordList.Store(domain, subDomain, std::move(list));
  return std::nullopt;
}

Listing DNSPod::ListRecords(const std::string& domain, const std::string& subDomain,
                            const RecordWanted& wanted) {
  auto whole = std::make_shared<velto::RecordList>();
  auto page = [&](size_t offset) {
    Listing out;
    velto::RecordList one;
    if (auto e = fetchPage(domain, subDomain, offset, one)) {
      out.error = e;
      out.empty = e->code == "10";
      return out;
    }
    out.returned = one.Returned;
    out.total = std::strtoull(one.RecordTotal.c_str(), nullptr, 10);
    out.notes = std::move(one.PassedOver);
    for (RecordInfo& r : one.Records) {
      out.records.push_back({r.Id, r.Name, r.Type, r.Value, r.Line, r.Ttl, DnspodEnabled(r),
                             r.Weight, r.Remark, r.Unreadable});
      if (exactly(r, subDomain)) whole->Records.push_back(std::move(r));
    }
    whole->Status = std::move(one.Status);
    whole->Returned += out.returned;
    return out;
  };
  Listing out = ListPages(page, PageLength(), wanted);
  if (!out.error) RecordList.Store(domain, subDomain, std::move(whole));
  return out;
}

Lookup DNSPod::FindRecord(const std::string& domain, const std::string& subDomain,
                          const std::string& type, const std::string& line) {
  RecordWanted wanted{subDomain, type, line};
  return ChooseRecord(ListRecords(domain, subDomain, wanted), wanted);
}

Creation DNSPod::CreateRecord(const std::string& domain, const std::string& subDomain,
                              const RecordWanted& wanted, const std::string& value,
                              const std::string& ttl) const {
  Creation made = Creating(subDomain, wanted, value, DefaultLine(), ttl);
  FormFields fields = publicRequest();
  if ((made.error = zoneOf(domain, fields))) return made;
  fields["sub_domain"] = subDomain;
  fields["record_type"] = wanted.type;
  fields["record_line"] = made.record.line;
  fields["value"] = value;
  if (!ttl.empty()) fields["ttl"] = ttl;
  // Record.Create documents no remark: it is Record.Remark's, once the record is there.
  HttpReply reply = PostFormRequest(origin + "/Record.Create", fields);
  if ((made.error = reply.error)) return made;
  DdnsReply created;
  if ((made.error = DecodeDdnsReply(reply.body, created))) return made;
  if (created.Status.Code != "1") {
    made.error = refusal("create record error", statusOf(created), "Record.Create");
    return made;
  }
  made.record.id = created.RecordId;
  if (wanted.remark.empty()) return made;
  if (made.record.id.empty()) {
    made.error = NoRecordToRemark();
    return made;
  }
  FormFields remark = publicRequest();
  if ((made.error = zoneOf(domain, remark))) return made;
  remark["record_id"] = made.record.id;
  remark["remark"] = wanted.remark;
  HttpReply marked = PostFormRequest(origin + "/Record.Remark", remark);
  DdnsReply said;
  made.error = marked.error;
  if (!made.error) made.error = DecodeDdnsReply(marked.body, said);
  if (!made.error && said.Status.Code != "1")
    made.error = refusal("create record error", statusOf(said), "Record.Remark");
  RemarkNotSet(made);
  return made;
}

std::optional<Error> DNSPod::SetRecord(const std::string& domain, const std::string& subDomain,
                                       const FoundRecord& record, const std::string& value) const {
  FormFields fields = publicRequest();
  if (auto e = zoneOf(domain, fields)) return e;
  fields["record_id"] = record.id;
  fields["sub_domain"] = subDomain;
  fields["record_line"] = record.line;
  fields["value"] = value;
  // Record.Ddns knows A records only; AAAA ones go through the general call, with what the
  // user set on the record, so that the update neither resets its TTL nor enables it.
  bool general = record.type != "A";
  if (general) {
    fields["record_type"] = record.type;
    if (!record.ttl.empty()) fields["ttl"] = record.ttl;
    // api.dnspod.com documents neither status nor weight here: each goes only where leaving
    // it out could change the record (a paused one enabled, its weight lost).
    if (!international || !record.enabled) fields["status"] = record.enabled ? "enable" : "disable";
    if (!record.weight.empty()) fields["weight"] = record.weight;
  }
  HttpReply reply = PostFormRequest(origin + (general ? "/Record.Modify" : "/Record.Ddns"), fields);
  if (reply.error) return reply.error;
  DdnsReply ddns;
  if (auto e = DecodeDdnsReply(reply.body, ddns)) return e;
  if (ddns.Status.Code != "1") {
    ApiStatus status = statusOf(ddns);
    Error e = refusal("update record error", status, general ? "Record.Modify" : "Record.Ddns");
    if (status.Code == "104") e.detail = DuplicateDetail(subDomain, record, value);
    return e;
  }
  // A success that names another record did not set this one.
  if (!ddns.RecordId.empty() && ddns.RecordId != record.id)
    return Error{"update record error", Reach::Name,
                 "the reply names record " + OutsidePiece(ddns.RecordId, 64) + ", not " +
                     record.id + ": not taken as a success"};
  return std::nullopt;
}

std::optional<Error> DNSPod::SetDdnsRecord(const std::string& domain, const std::string& subDomain,
                                           const std::string& value) {
  Lookup found = FindRecord(domain, subDomain, "A");
  if (found.error) return found.error;
  if (SameValue("A", found.record.value, value)) return std::nullopt;
  return SetRecord(domain, subDomain, found.record, value);
}

}  // namespace velto
