// The legacy DNSPod API's client: record lists, the update of one A or AAAA record, and how
// far each refusal reaches.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "velto/base/error.h"
#include "velto/base/settings.h"
#include "velto/base/transport.h"
#include "velto/dnspod/form.h"
#include "velto/dnspod/reply.h"
#include "velto/records/record.h"

namespace velto {

// The records of each name last fetched, by domain and name, safe to share between threads:
// overlapping runs for two names of one zone never read each other's list. Lists are stored
// and read whole and never changed once stored.
class RecordListMap {
 public:
  void Store(const std::string& domain, const std::string& subDomain,
             std::shared_ptr<const RecordList> list);
  std::shared_ptr<const RecordList> Load(const std::string& domain,
                                         const std::string& subDomain) const;

 private:
  mutable std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const RecordList>> lists;
};

class DNSPod {
 public:
  // `origin` is the API's scheme and host, without a trailing slash; `transport` makes every
  // exchange and must outlive the client.
  DNSPod(std::string loginToken, Transport transport, std::string origin = settings::kApiOrigin);

  // api.dnspod.com, the international site's: English line names, shorter pages.
  bool International() const { return international; }

  // The fields every call carries: login_token and format.
  FormFields publicRequest() const;

  // One form POST to `url` and its whole reply body, or the HTTP client's error.
  HttpReply PostFormRequest(const std::string& url, const FormFields& fields) const;

  // Fetches the first page of the records named `subDomain` in `domain` (the reply holds only
  // those) and stores them in the map. When the code is not "1" the error is the reply's
  // status message, or "record not found" for code 10 (no records); its reach is the code's.
  std::optional<Error> GetRecordList(const std::string& domain, const std::string& subDomain);

  // The records named `subDomain` in `domain` (of every type), freshly fetched page by page
  // until `wanted` is among them or every page came (see ListPages), and stored in the map.
  Listing ListRecords(const std::string& domain, const std::string& subDomain,
                      const RecordWanted& wanted);

  // The record named `subDomain` of `type` in the freshly fetched list (see ChooseRecord).
  Lookup FindRecord(const std::string& domain, const std::string& subDomain,
                    const std::string& type, const std::string& line = {});

  // Record.Create: a record named `subDomain` of `wanted.type` holding `value`, on the line
  // (or the origin's default line), with `ttl` when given; then Record.Remark with the remark
  // when one is wanted. "create record error" unless the code is "1"; the error's code is the
  // provider's.
  Creation CreateRecord(const std::string& domain, const std::string& subDomain,
                        const RecordWanted& wanted, const std::string& value,
                        const std::string& ttl) const;
  // The call that sets a created record's remark, when the create cannot carry it.
  std::string RemarkCall() const { return "Record.Remark"; }

  // How many records a list call asks for: the origin's documented most.
  size_t PageLength() const;
  // The line a record is created on when the section names none.
  std::string DefaultLine() const;

  // Makes `record` hold `value`: Record.Ddns for an A record, Record.Modify (with the record's
  // type, line, TTL, status and weight) for any other. "update record error" unless the code
  // is "1"; code 104 (another record already holds the value) is that name's failure.
  std::optional<Error> SetRecord(const std::string& domain, const std::string& subDomain,
                                 const FoundRecord& record, const std::string& value) const;

  // Makes the first A record named `subDomain` in `domain` hold `value`, sending nothing when
  // it already does. Errors: the list's, "record not found", the HTTP client's or the
  // decoder's, "update record error".
  std::optional<Error> SetDdnsRecord(const std::string& domain, const std::string& subDomain,
                                     const std::string& value);

  const std::string LoginToken;
  RecordListMap RecordList;

 private:
  // One page of Record.List from `offset`, decoded, the name's own records kept.
  std::optional<Error> fetchPage(const std::string& domain, const std::string& subDomain,
                                 size_t offset, velto::RecordList& out) const;
  // Names the zone in `fields` as the origin's record calls take it: by name on dnsapi.cn; on
  // api.dnspod.com, whose documents name only domain_id, by the id Domain.Info gives once.
  std::optional<Error> zoneOf(const std::string& domain, FormFields& fields) const;

  Transport transport;
  std::string origin;
  bool international;  // api.dnspod.com: English line names, shorter pages, domain ids
  mutable std::mutex idLock;
  mutable std::map<std::string, std::string> domainIds;  // guarded by idLock
};

// How far a refusal with this status code reaches, for the call ("Record.List"...) that got it.
Reach DnspodReach(const std::string& code, std::string_view call = {});

// Whether the record, as listed, is enabled: only `enabled` "1" (or no `enabled` at all) is;
// `status` is DNSPod's internal marker and says nothing.
bool DnspodEnabled(const RecordInfo& record);

}  // namespace velto
