// The client for Tencent Cloud API 3.0's DNSPod service: the DescribeRecordList,
// ModifyDynamicDNS and ModifyRecord calls, signed (and signed again once when this host's
// clock is off the provider's), and how far each refusal reaches.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/base/clock.h"
#include "velto/base/error.h"
#include "velto/base/settings.h"
#include "velto/base/transport.h"
#include "velto/cloud/cloud_reply.h"
#include "velto/cloud/tc3.h"
#include "velto/records/record.h"

namespace velto {

// How far a refusal with this error code reaches.
Reach CloudReach(std::string_view code);

// Whether the code is a rate limit (per second, or "retry in a minute") rather than a ban.
bool CloudThrottle(std::string_view code);

class TencentCloud {
 public:
  // `origin` is "https://" and the API's host; the signature's time is `clocks.wall`'s, moved
  // by what the provider's clock was last seen to differ.
  TencentCloud(std::string secretId, std::string secretKey, Transport transport,
               std::string origin = std::string("https://") + settings::kCloudHost,
               Clocks clocks = {});

  // DescribeRecordList for the name and type, page by page until `wanted` is among them or
  // every page came (see ListPages).
  Listing ListRecords(const std::string& domain, const std::string& subDomain,
                      const RecordWanted& wanted) const;

  // The record of the name and type (see ChooseRecord).
  Lookup FindRecord(const std::string& domain, const std::string& subDomain,
                    const std::string& type, const std::string& line = {}) const;

  // ModifyDynamicDNS with the record's TTL (ModifyRecord on the international host, which
  // lacks it, with its type, TTL, status and weight). A success is a reply without Error that
  // names the record sent.
  std::optional<Error> SetRecord(const std::string& domain, const std::string& subDomain,
                                 const FoundRecord& record, const std::string& value) const;

  // CreateRecord: a record named `subDomain` of `wanted.type` holding `value`, on the line (or
  // the host's default line), with `ttl` and the remark when given; on the international host,
  // whose create has no Remark, ModifyRecordRemark after it. "create record error" on a
  // refusal; the error's code is the provider's.
  Creation CreateRecord(const std::string& domain, const std::string& subDomain,
                        const RecordWanted& wanted, const std::string& value,
                        const std::string& ttl) const;
  // The call that sets a created record's remark when the create cannot carry it; empty: the
  // create carries it.
  std::string RemarkCall() const { return International() ? "ModifyRecordRemark" : ""; }

  // The line a record is created on when the section names none.
  std::string DefaultLine() const;

  // One signed call: the reply, or the transport's error.
  HttpReply Call(const std::string& action, const std::string& body) const;

  // The international site's host, whose actions and fields differ.
  bool International() const { return host == settings::kCloudIntlHost; }

  // Seconds the provider's clock was last seen ahead of this host's (0 until a refusal said).
  int64_t ClockOffset() const { return offset; }
  // This host's time moved by that offset: the provider's clock, as far as velto knows it.
  WallTime ProviderNow() const { return clocks.wall() + std::chrono::seconds(offset.load()); }

 private:
  struct Answer {
    HttpReply reply;
    CloudReply decoded;
    std::optional<Error> error;  // the transport's or the decoder's
    std::vector<std::string> notes;
  };
  // Call and decode; a signature refused as expired is signed again at once, once, on the
  // provider's time as its Date header gives it (on this host's own clock without one).
  Answer exchange(const std::string& action, const std::string& body) const;
  Error refusal(const HttpReply& reply, const CloudReply& decoded, std::string message) const;
  int64_t hostNow() const;

  std::string secretId, secretKey;
  Transport transport;
  std::string origin, host;
  Clocks clocks;
  mutable Tc3DayKey dayKey;
  mutable std::atomic<int64_t> offset{0};
};

}  // namespace velto
