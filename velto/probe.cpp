#include "velto/probe.h"

#include "quire/text.h"
#include "velto/address.h"

namespace velto {

AddressReply GetPublicNetworkIp(const Transport& transport, const std::string& echoUrl) {
  // Over IPv4 only: a dual-stack echo service would otherwise answer with the IPv6 address,
  // which no A record can hold.
  HttpReply reply = transport({echoUrl, std::nullopt, settings::kEchoBodyLimit, true});
  if (reply.error) return {{}, reply.error};
  std::optional<IpAddress> address = ParseIp(quire::TrimSpace(reply.body));
  if (!address) return {{}, Error{"ip not found"}};
  return {CanonicalAddress(*address), std::nullopt};
}

}  // namespace velto
