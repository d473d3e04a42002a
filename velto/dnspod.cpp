#include "velto/dnspod.h"

#include "velto/clean.h"

namespace velto {

namespace {

std::string mapKey(const std::string& domain, const std::string& subDomain) {
  return domain + '\n' + subDomain;  // no domain holds a line feed
}

Error refusal(std::string message, const ApiStatus& status) {
  return Error{std::move(message), DnspodReach(status.Code),
               "DNSPod code " + OutsidePiece(status.Code) + ": " + OutsidePiece(status.Message),
               status.Code};
}

}  // namespace

Reach DnspodReach(const std::string& code) {
  // Login failed, over the API limit, no permission, too many failed logins, account locked,
  // region protection: calling again only makes it worse, for any name.
  for (const char* c : {"-1", "-2", "-7", "-8", "83", "85"})
    if (code == c) return Reach::Account;
  for (const char* c : {"-15", "21"})  // domain banned, domain locked
    if (code == c) return Reach::Domain;
  return Reach::Name;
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
      origin(std::move(origin)) {}

FormFields DNSPod::publicRequest() const {
  return {{"login_token", LoginToken}, {"format", "json"}};
}

HttpReply DNSPod::PostFormRequest(const std::string& url, const FormFields& fields) const {
  HttpRequest request{url, EncodeForm(fields), settings::kApiBodyLimit};
  request.credential = true;
  return transport(request);
}

std::optional<Error> DNSPod::GetRecordList(const std::string& domain,
                                           const std::string& subDomain) {
  FormFields fields = publicRequest();
  fields["domain"] = domain;
  fields["sub_domain"] = subDomain;
  HttpReply reply = PostFormRequest(origin + "/Record.List", fields);
  if (reply.error) return reply.error;
  velto::RecordList decoded;
  if (auto e = DecodeRecordList(reply.body, decoded)) return e;
  if (decoded.Status.Code == "10") {
    Error none = refusal("record not found", decoded.Status);
    none.detail = "record not found (" + none.detail + ")";
    return none;
  }
  if (decoded.Status.Code != "1") return refusal(decoded.Status.Message, decoded.Status);
  // Only the name's own records are kept; whatever else came goes with this call.
  auto list = std::make_shared<velto::RecordList>();
  list->Status = std::move(decoded.Status);
  for (RecordInfo& r : decoded.Records)
    if (r.Name == subDomain) list->Records.push_back(std::move(r));
  list->Returned = decoded.Records.size() + decoded.PassedOver.size();
  list->PassedOver = std::move(decoded.PassedOver);
  RecordList.Store(domain, subDomain, std::move(list));
  return std::nullopt;
}

Listing DNSPod::ListRecords(const std::string& domain, const std::string& subDomain,
                            const std::string&) {
  Listing out;
  if (auto e = GetRecordList(domain, subDomain)) {
    out.error = e;
    return out;
  }
  // An overlapping run may have stored its own list since; that one is just as fresh.
  std::shared_ptr<const velto::RecordList> list = RecordList.Load(domain, subDomain);
  if (!list) return out;
  out.returned = list->Returned;
  out.notes = list->PassedOver;
  for (const RecordInfo& r : list->Records) {
    // "enabled" is "1" or "0"; a record paused in the console also says so in "status".
    bool enabled = r.Enabled != "0" && !r.Status.starts_with("disable");
    out.records.push_back({r.Id, r.Name, r.Type, r.Value, r.Line, r.Ttl, enabled, r.Weight});
  }
  return out;
}

Lookup DNSPod::FindRecord(const std::string& domain, const std::string& subDomain,
                          const std::string& type, const std::string& line) {
  Listing listing = ListRecords(domain, subDomain, type);
  if (listing.error) return {{}, listing.error, std::move(listing.notes)};
  return ChooseRecord(listing, subDomain, type, line);
}

std::optional<Error> DNSPod::SetRecord(const std::string& domain, const std::string& subDomain,
                                       const FoundRecord& record, const std::string& value) const {
  FormFields fields = publicRequest();
  fields["domain"] = domain;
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
    fields["status"] = record.enabled ? "enable" : "disable";
    if (!record.weight.empty()) fields["weight"] = record.weight;
  }
  HttpReply reply = PostFormRequest(origin + (general ? "/Record.Modify" : "/Record.Ddns"), fields);
  if (reply.error) return reply.error;
  DdnsReply ddns;
  if (auto e = DecodeDdnsReply(reply.body, ddns)) return e;
  if (ddns.Status.Code != "1") {
    ApiStatus status{ddns.Status.Code, ddns.Status.Message, {}};
    Error e = refusal("update record error", status);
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
