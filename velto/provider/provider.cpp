#include "velto/provider/provider.h"

#include <memory>

#include "velto/cloud/tencentcloud.h"
#include "velto/dnspod/dnspod.h"

namespace velto {

namespace {

// Both clients answer the same questions under the same names. Each function holds `client`,
// which keeps it alive when it owns it.
template <class Client>
Provider over(std::shared_ptr<Client> client) {
  return {[client](const DomainConfig& name, const std::string& type) {
            return client->ListRecords(name.Domain, name.Prefix, WantedOf(name, type));
          },
          [client](const DomainConfig& name, const FoundRecord& record, const std::string& value) {
            return client->SetRecord(name.Domain, name.Prefix, record, value);
          },
          [client](const DomainConfig& name, const std::string& type, const std::string& value) {
            return client->CreateRecord(name.Domain, name.Prefix, WantedOf(name, type), value,
                                        name.Ttl);
          },
          [client](const DomainConfig& name, const std::string& type) {
            return type + ", " + (name.Line.empty() ? client->DefaultLine() : name.Line) +
                   ", TTL " + (name.Ttl.empty() ? "600" : name.Ttl);
          }};
}

// A client the caller keeps alive: held without being owned.
template <class Client>
std::shared_ptr<Client> borrowed(Client& client) {
  return std::shared_ptr<Client>(std::shared_ptr<Client>(), &client);
}

}  // namespace

Provider DnspodProvider(DNSPod& client) { return over(borrowed(client)); }

Provider TencentCloudProvider(const TencentCloud& client) { return over(borrowed(client)); }

std::string OtherSiteHint(const Error& e, Site site) {
  for (const char* code : {"-1", "AuthFailure.SecretIdNotFound", "AuthFailure.InvalidSecretId"})
    if (e.code == code)
      return site == Site::Mainland
                 ? "an account of dnspod.com is refused on the mainland site: if it is one, "
                   "set service = international"
                 : "an account of dnspod.cn is refused on the international site: if it is "
                   "one, set service = mainland";
  return "";
}

Endpoints EndpointsOf(Site site, const Endpoints& given) {
  if (site == BuildSite()) return given;
  if (site == Site::Mainland)
    return {settings::kMainlandApiOrigin, std::string("https://") + settings::kMainlandCloudHost};
  return {settings::kIntlApiOrigin, std::string("https://") + settings::kCloudIntlHost};
}

RecordWanted WantedOf(const DomainConfig& name, const std::string& type) {
  return {name.Prefix, type, name.Line, name.Remark};
}

bool ListAgainAfterCreate(const Error& e) {
  for (const char* code : {"104", "500025", "500026", "InvalidParameter.DomainRecordExist"})
    if (e.code == code) return true;
  return false;
}

Provider ChooseProvider(const Config& config, Transport transport, const Endpoints& endpoints,
                        const Clocks& clocks) {
  Endpoints site = EndpointsOf(config.Service, endpoints);
  if (config.UsesCloudApi()) {
    auto client = std::make_shared<const TencentCloud>(
        config.SecretId, config.SecretKey, std::move(transport), site.cloudOrigin, clocks);
    Provider p = over(client);
    p.providerNow = [client] { return client->ProviderNow(); };
    return p;
  }
  auto client = std::make_shared<DNSPod>(config.LoginToken, std::move(transport), site.apiOrigin);
  return over(client);
}

namespace {

// Keeps the record found: sends nothing when it holds `value`.
void keep(const Provider& provider, const DomainConfig& name, const std::string& type,
          const std::string& value, Lookup found, HoldOutcome& out) {
  for (std::string& n : found.notes) out.notes.push_back(std::move(n));
  out.error = found.error;
  if (found.error || SameValue(type, found.record.value, value)) return;
  out.error = provider.set(name, found.record, value);
  out.changed = !out.error;
}

}  // namespace

HoldOutcome MakeRecordHold(const Provider& provider, const DomainConfig& name,
                           const std::string& type, const std::string& value, bool mayCreate) {
  RecordWanted wanted = WantedOf(name, type);
  Listing listing = provider.list(name, type);
  Lookup found = ChooseRecord(listing, wanted);
  HoldOutcome out;
  // Only a list that shows the whole name, and nothing of the type on its line, makes a create
  // safe: a failed, held or partial list would make a duplicate.
  if (!found.error || !mayCreate || !name.Create || !provider.create ||
      !NothingToKeep(listing, wanted)) {
    keep(provider, name, type, value, std::move(found), out);
    return out;
  }
  // One more look from the first page: a zone that changed between pages, or a list that
  // only looked whole, must not make a second record.
  Listing again = provider.list(name, type);
  if (!NothingToKeep(again, wanted) || !SameRecords(listing, again)) {
    // The second look is the newer word: its refusal, or the record that came meanwhile.
    Lookup second = ChooseRecord(again, wanted);
    second.notes.insert(second.notes.begin(),
                        "the list changed between two looks: nothing created");
    keep(provider, name, type, value, std::move(second), out);
    return out;
  }
  for (std::string& n : found.notes) out.notes.push_back(std::move(n));
  out.created = true;
  std::optional<Error> refused = provider.create(name, type, value);
  if (refused && !ListAgainAfterCreate(*refused)) {
    out.error = refused;
    return out;
  }
  out.notes.push_back(
      refused ? "the create was answered «" + refused->detail + "»: listed again, not created twice"
              : "created its " + type + " record (" + provider.describeNew(name, type) + ")");
  Lookup made = ChooseRecord(provider.list(name, type), wanted);
  keep(provider, name, type, value, std::move(made), out);
  out.changed = out.changed || (!out.error && !refused);
  return out;
}

}  // namespace velto
