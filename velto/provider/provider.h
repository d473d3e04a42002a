// The seam the run sees: find a name's record of a type, and make it hold a value, whichever
// provider API the configuration names; and the one place that chooses that API.
//
// A struct of function members rather than a variant of clients: the run and its tests need
// nothing but these two questions, a test provider is two lambdas, and a new API adds a
// function that fills the struct without touching the run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velto/base/clock.h"
#include "velto/base/error.h"
#include "velto/base/settings.h"
#include "velto/base/transport.h"
#include "velto/config/config.h"
#include "velto/records/record.h"

namespace velto {

class DNSPod;
class TencentCloud;

struct Provider {
  // The records named `name.Prefix` in `name.Domain` (at least those of `type`, paged in
  // until the one the section means is among them), or the error. May throw std::bad_alloc.
  std::function<Listing(const DomainConfig& name, const std::string& type)> list;
  // Makes `record`, as `list` gave it, hold `value`, keeping its TTL, status and weight. May
  // throw std::bad_alloc.
  std::function<std::optional<Error>(const DomainConfig& name, const FoundRecord& record,
                                     const std::string& value)>
      set;
  // Creates the record the section means, of `type`, holding `value` (with the section's line,
  // remark and TTL): the record made, or the refusal. May throw std::bad_alloc.
  std::function<Creation(const DomainConfig& name, const std::string& type,
                         const std::string& value)>
      create;
  // What velto-check says a created record would be: "A, 默认, TTL 600", and how its remark
  // is set when the create cannot carry it.
  std::function<std::string(const DomainConfig& name, const std::string& type)> describeNew;
  // The provider's clock as velto has learned it (API 3.0's Date when a call was refused for
  // the time); null: the provider says nothing of its clock.
  std::function<WallTime()> providerNow{};
};

// What the section asks of its record of `type`.
RecordWanted WantedOf(const DomainConfig& name, const std::string& type);

// Whether a failed create means the record may be there after all: list again, never create
// again ("already exists", the plan's record limits).
bool ListAgainAfterCreate(const Error& e);

// Whether the code is a plan's limit on a name's records (token API 500025, 500026 and 33; API
// 3.0's LimitExceeded.SubdomainRollLimit and LimitExceeded.AAAACountLimit): that name's alone.
bool RecordLimit(const std::string& code);

// Where each API is reached: the build's hosts, of BuildSite's site.
struct Endpoints {
  std::string apiOrigin = settings::kApiOrigin;
  std::string cloudOrigin = std::string("https://") + settings::kCloudHost;
};

// A refused login may be the other site's account, which the refusal cannot say: each site
// knows only its own. The line that says so, or empty.
std::string OtherSiteHint(const Error& e, Site site);

// Where each API of `site` is reached: `given` on the build's own site, else that site's hosts.
Endpoints EndpointsOf(Site site, const Endpoints& given = {});

// The provider of the API the configuration's credential names (API 3.0 when both its keys
// are there, else the token API), owning its client; `transport` makes every exchange.
Provider ChooseProvider(const Config& config, Transport transport, const Endpoints& endpoints = {},
                        const Clocks& clocks = {});

// A client behind the seam; it must outlive the result.
Provider DnspodProvider(DNSPod& client);
Provider TencentCloudProvider(const TencentCloud& client);

struct HoldOutcome {
  std::optional<Error> error;
  bool changed = false;  // a change was sent and accepted; false when the record held it
  std::vector<std::string> notes{};  // for the verbose log
  bool created = false;              // a create was sent, whatever came of it
  // A record velto made that the provider's list does not show yet (a new record is indexed
  // after a short delay): until the list shows it, it stands for the name's record.
  std::optional<FoundRecord> unseen{};
  // A record velto made is still not listed long after: no more creates for the name.
  bool gaveUp = false;
};

// What a turn may do beyond finding and setting the record.
struct HoldAsk {
  bool mayCreate = false;  // and the section's `create`: a name without a record gets one
  // The record this process made for the name that no list has shown yet, and whether that was
  // so long ago that any list should show it.
  std::optional<FoundRecord> made{};
  bool madeLongAgo = false;
  // Waits a few seconds before a record just made is listed again; false once the wait is
  // over. Null: no wait (the next run looks again).
  std::function<bool()> pause{};
};

// Finds the record and sets it, sending nothing when it already holds `value`. With
// `mayCreate` and the section's `create`, a name whose complete list shows no record of the
// type on its line gets one, and is listed again to keep the record made; a create answered
// "already exists" or with a record limit is listed again too, never created twice. A record
// made that the list does not show stands for the record (see HoldOutcome::unseen).
HoldOutcome MakeRecordHold(const Provider& provider, const DomainConfig& name,
                           const std::string& type, const std::string& value,
                           const HoldAsk& ask = {});

}  // namespace velto
