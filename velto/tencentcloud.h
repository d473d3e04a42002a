// The client for Tencent Cloud API 3.0's DNSPod service: the DescribeRecordList,
// ModifyDynamicDNS and ModifyRecord calls, signed, and how far each refusal reaches.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velto/clock.h"
#include "velto/cloud_reply.h"
#include "velto/error.h"
#include "velto/record.h"
#include "velto/settings.h"
#include "velto/tc3.h"
#include "velto/transport.h"

namespace velto {

// How far a refusal with this error code reaches.
Reach CloudReach(std::string_view code);

class TencentCloud {
 public:
  // `origin` is "https://" and the API's host; the signature's time is `clocks.wall`'s.
  TencentCloud(std::string secretId, std::string secretKey, Transport transport,
               std::string origin = std::string("https://") + settings::kCloudHost,
               Clocks clocks = {});

  // DescribeRecordList for the name and type: the first record of exactly that name and type.
  Lookup FindRecord(const std::string& domain, const std::string& subDomain,
                    const std::string& type) const;

  // ModifyDynamicDNS (ModifyRecord on the international host, which lacks it).
  std::optional<Error> SetRecord(const std::string& domain, const std::string& subDomain,
                                 const FoundRecord& record, const std::string& value) const;

  // One signed call: the reply, or the transport's error.
  HttpReply Call(const std::string& action, const std::string& body) const;

 private:
  std::optional<Error> refusal(const HttpReply& reply, const CloudReply& decoded,
                               std::string message) const;
  int64_t unixNow() const;

  std::string secretId, secretKey;
  Transport transport;
  std::string origin, host;
  Clocks clocks;
  mutable Tc3DayKey dayKey;
};

}  // namespace velto
