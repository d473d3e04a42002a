#include "velto/dnspod.h"

namespace velto {

void RecordListMap::Store(const std::string& domain,
                          std::shared_ptr<const velto::RecordList> list) {
  std::lock_guard<std::mutex> hold(lock);
  lists[domain] = std::move(list);
}

std::shared_ptr<const velto::RecordList> RecordListMap::Load(const std::string& domain) const {
  std::lock_guard<std::mutex> hold(lock);
  auto it = lists.find(domain);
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

std::optional<Error> DNSPod::GetRecordList(const std::string& domain) {
  FormFields fields = publicRequest();
  fields["domain"] = domain;
  HttpReply reply = PostFormRequest(origin + "/Record.List", fields);
  if (reply.error) return reply.error;
  auto list = std::make_shared<velto::RecordList>();
  if (auto e = DecodeRecordList(reply.body, *list)) return e;
  if (list->Status.Code != "1") return Error{list->Status.Message};
  RecordList.Store(domain, std::move(list));
  return std::nullopt;
}

Lookup DNSPod::FindRecord(const std::string& domain, const std::string& subDomain,
                          const std::string& type) {
  if (auto e = GetRecordList(domain)) return {{}, e};
  // An overlapping run may have stored its own list since; that one is just as fresh.
  std::shared_ptr<const velto::RecordList> list = RecordList.Load(domain);
  if (list) {
    for (const RecordInfo& r : list->Records) {
      if (r.Name != subDomain || r.Type != type) continue;
      if (r.Id.empty()) break;
      return {{r.Id, r.Name, r.Type, r.Value, r.Line, r.Ttl}, std::nullopt};
    }
  }
  return {{}, Error{"record not found"}};
}

std::optional<Error> DNSPod::SetRecord(const std::string& domain, const std::string& subDomain,
                                       const FoundRecord& record, const std::string& value) const {
  FormFields fields = publicRequest();
  fields["domain"] = domain;
  fields["record_id"] = record.id;
  fields["sub_domain"] = subDomain;
  fields["record_line"] = record.line;
  fields["value"] = value;
  HttpReply reply = PostFormRequest(origin + "/Record.Ddns", fields);
  if (reply.error) return reply.error;
  DdnsReply ddns;
  if (auto e = DecodeDdnsReply(reply.body, ddns)) return e;
  if (ddns.Status.Code != "1") return Error{"update record error"};
  return std::nullopt;
}

std::optional<Error> DNSPod::SetDdnsRecord(const std::string& domain, const std::string& subDomain,
                                           const std::string& value) {
  return MakeRecordHold(DnspodProvider(*this), {domain, subDomain}, "A", value);
}

Provider DnspodProvider(DNSPod& client) {
  return {[&client](const DomainConfig& name, const std::string& type) {
            return client.FindRecord(name.Domain, name.Prefix, type);
          },
          [&client](const DomainConfig& name, const FoundRecord& record, const std::string& value) {
            return client.SetRecord(name.Domain, name.Prefix, record, value);
          }};
}

}  // namespace velto
