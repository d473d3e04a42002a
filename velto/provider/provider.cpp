#include "velto/provider/provider.h"

#include <algorithm>
#include <memory>

#include "velto/base/probe.h"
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
            std::string made = type + ", " +
                               (name.Line.empty() ? client->DefaultLine() : name.Line) + ", TTL " +
                               (name.Ttl.empty() ? "600" : name.Ttl);
            if (!name.Remark.empty() && !client->RemarkCall().empty())
              made += ", its remark set by " + client->RemarkCall() + " after the create";
            return made;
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

bool RecordLimit(const std::string& code) {
  for (const char* c : {"500025", "500026", "33", "LimitExceeded.SubdomainRollLimit",
                        "LimitExceeded.AAAACountLimit"})
    if (code == c) return true;
  return false;
}

bool ListAgainAfterCreate(const Error& e) {
  return e.code == "104" || e.code == "InvalidParameter.DomainRecordExist" || RecordLimit(e.code);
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

// Whether the list shows the record `made`.
bool shows(const Listing& listing, const FoundRecord& made) {
  return std::any_of(listing.records.begin(), listing.records.end(),
                     [&](const FoundRecord& r) { return r.id == made.id; });
}

// The record `made` stands for the name's when the list, complete, shows nothing of it yet.
bool standsIn(const Listing& listing, const RecordWanted& wanted, const FoundRecord& made) {
  return !made.id.empty() && NothingToKeep(listing, wanted) && !shows(listing, made);
}

}  // namespace

HoldOutcome MakeRecordHold(const Provider& provider, const DomainConfig& name,
                           const std::string& type, const std::string& value, const HoldAsk& ask) {
  RecordWanted wanted = WantedOf(name, type);
  Listing listing = provider.list(name, type);
  HoldOutcome out;
  if (ask.made) {
    if (!standsIn(listing, wanted, *ask.made)) {
      // Kept until a list shows it, or another record of the name.
      if (!shows(listing, *ask.made)) out.unseen = ask.made;
    } else if (ask.madeLongAgo) {
      out.error = Error{"record not found", Reach::Name,
                        "record " + ask.made->id +
                            ", which velto created, is still not in the provider's list: velto "
                            "creates no other for it"};
      out.gaveUp = true;
      return out;
    } else {
      out.unseen = ask.made;
      out.notes.push_back("record " + ask.made->id +
                          ", made by velto, is not listed yet: taken as made");
      keep(provider, name, type, value, Lookup{*ask.made, {}, {}}, out);
      return out;
    }
  }
  Lookup found = ChooseRecord(listing, wanted);
  if (!found.error) out.unseen.reset();
  // Only a list that shows the whole name, and nothing of the type on its line, makes a create
  // safe: a failed, held or partial list would make a duplicate.
  if (found.error && !ask.mayCreate && name.Create && NothingToKeep(listing, wanted))
    VELTO_PROBE("create.held-back");
  if (!found.error || !ask.mayCreate || !name.Create || !provider.create ||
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
  VELTO_PROBE("create.sent");
  Creation made = provider.create(name, type, value);
  const std::optional<Error>& refused = made.error;
  if (refused && !ListAgainAfterCreate(*refused)) {
    out.error = refused;
    return out;
  }
  if (refused) VELTO_PROBE("create.listed-again");
  out.notes.push_back(
      refused ? "the create was answered «" + refused->detail + "»: listed again, not created twice"
              : "created its " + type + " record (" + provider.describeNew(name, type) + ")");
  Listing after = provider.list(name, type);
  // A new record is indexed after a short delay: a run that must see it waits for it.
  while (!refused && standsIn(after, wanted, made.record) && ask.pause && ask.pause())
    after = provider.list(name, type);
  if (!refused && standsIn(after, wanted, made.record)) {
    VELTO_PROBE("create.not-listed-yet");
    out.unseen = made.record;
    out.notes.push_back("record " + made.record.id +
                        " is not listed yet (a new record is indexed after a short delay): taken "
                        "as made");
    out.changed = true;
    return out;
  }
  Lookup kept = ChooseRecord(after, wanted);
  // A limit that left no record there is the name's reason, not the list's "not found".
  if (refused && kept.error && RecordLimit(refused->code) && NothingToKeep(after, wanted))
    kept.error = refused;
  keep(provider, name, type, value, std::move(kept), out);
  out.changed = out.changed || (!out.error && !refused);
  return out;
}

}  // namespace velto
