/*
 * Puts either API client behind a Provider's list and set functions, and runs the find-then-set
 * sequence over them. ChooseProvider builds the one client the configuration calls for and ties
 * its lifetime to those functions, while the two named adapters only borrow theirs. MakeRecordHold
 * goes through FindRecord, and errors travel back as values together with the listing's notes.
 */
#include "velto/provider.h"

#include <memory>

#include "velto/dnspod.h"
#include "velto/tencentcloud.h"

namespace velto {

Provider DnspodProvider(DNSPod& client) {
  return {[&client](const DomainConfig& name, const std::string& type) {
            return client.ListRecords(name.Domain, name.Prefix, type);
          },
          [&client](const DomainConfig& name, const FoundRecord& record, const std::string& value) {
            return client.SetRecord(name.Domain, name.Prefix, record, value);
          }};
}

Provider TencentCloudProvider(const TencentCloud& client) {
  return {[&client](const DomainConfig& name, const std::string& type) {
            return client.ListRecords(name.Domain, name.Prefix, type);
          },
          [&client](const DomainConfig& name, const FoundRecord& record, const std::string& value) {
            return client.SetRecord(name.Domain, name.Prefix, record, value);
          }};
}

namespace {

// The provider of a client it keeps alive.
template <class Client>
Provider owning(std::shared_ptr<Client> client, Provider (*over)(Client&)) {
  // `p` refers to the client without owning it, so both functions also capture the shared pointer:
  // the client lives until the last copy of either is gone.
  Provider p = over(*client);
  return {[p, client](const DomainConfig& n, const std::string& t) { return p.list(n, t); },
          [p, client](const DomainConfig& n, const FoundRecord& r, const std::string& v) {
            return p.set(n, r, v);
          }};
}

Provider overCloud(const TencentCloud& c) { return TencentCloudProvider(c); }

}  // namespace

Provider ChooseProvider(const Config& config, Transport transport, const Endpoints& endpoints,
                        const Clocks& clocks) {
  if (config.UsesCloudApi())
    return owning<const TencentCloud>(
        std::make_shared<const TencentCloud>(config.SecretId, config.SecretKey,
                                             std::move(transport), endpoints.cloudOrigin, clocks),
        overCloud);
  return owning(
      std::make_shared<DNSPod>(config.LoginToken, std::move(transport), endpoints.apiOrigin),
      DnspodProvider);
}

Lookup FindRecord(const Provider& provider, const DomainConfig& name, const std::string& type) {
  Listing listing = provider.list(name, type);
  // ChooseRecord does not look at `listing.error`; without this return a failed call would be
  // reported as a missing record.
  if (listing.error) return {{}, listing.error, std::move(listing.notes)};
  return ChooseRecord(listing, name.Prefix, type, name.Line);
}

HoldOutcome MakeRecordHold(const Provider& provider, const DomainConfig& name,
                           const std::string& type, const std::string& value) {
  Lookup found = FindRecord(provider, name, type);
  HoldOutcome out{found.error, false, std::move(found.notes)};
  // `sent` stays false both on an error and when the value is already held; `error` tells the two
  // apart.
  if (found.error || SameValue(type, found.record.value, value)) return out;
  out.error = provider.set(name, found.record, value);
  out.sent = !out.error;
  return out;
}

}  // namespace velto
