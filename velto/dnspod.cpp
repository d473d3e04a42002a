#include "velto/dnspod.h"

namespace velto {

namespace {

std::string mapKey(const std::string& domain, const std::string& subDomain) {
  return domain + '\n' + subDomain;  // no domain holds a line feed
}

Error refusal(std::string message, const ApiStatus& status) {
  return Error{std::move(message), DnspodReach(status.Code),
               "DNSPod code " + status.Code + ": " + status.Message};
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
  list->Returned = decoded.Records.size();
  RecordList.Store(domain, subDomain, std::move(list));
  return std::nullopt;
}

Lookup DNSPod::FindRecord(const std::string& domain, const std::string& subDomain,
                          const std::string& type) {
  if (auto e = GetRecordList(domain, subDomain)) return {{}, e};
  // An overlapping run may have stored its own list since; that one is just as fresh.
  std::shared_ptr<const velto::RecordList> list = RecordList.Load(domain, subDomain);
  if (list) {
    for (const RecordInfo& r : list->Records) {
      if (r.Type != type) continue;
      if (r.Id.empty()) break;
      return {{r.Id, r.Name, r.Type, r.Value, r.Line, r.Ttl}, std::nullopt};
    }
  }
  size_t named = list ? list->Returned : 0;
  return {{},
          Error{"record not found", Reach::Name,
                "record not found: no " + type + " record named «" + subDomain + "» among the " +
                    std::to_string(named) + " records returned"}};
}

std::optional<Error> DNSPod::SetRecord(const std::string& domain, const std::string& subDomain,
                                       const FoundRecord& record, const std::string& value) const {
  FormFields fields = publicRequest();
  fields["domain"] = domain;
  fields["record_id"] = record.id;
  fields["sub_domain"] = subDomain;
  fields["record_line"] = record.line;
  fields["value"] = value;
  // Record.Ddns knows A records only; AAAA ones go through the general call, with the
  // record's own TTL so that the update does not reset it.
  bool general = record.type != "A";
  if (general) {
    fields["record_type"] = record.type;
    if (!record.ttl.empty()) fields["ttl"] = record.ttl;
  }
  HttpReply reply = PostFormRequest(origin + (general ? "/Record.Modify" : "/Record.Ddns"), fields);
  if (reply.error) return reply.error;
  DdnsReply ddns;
  if (auto e = DecodeDdnsReply(reply.body, ddns)) return e;
  if (ddns.Status.Code != "1") {
    ApiStatus status{ddns.Status.Code, ddns.Status.Message, {}};
    return refusal("update record error", status);
  }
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
