// The public-address probe: asks the echo service which address this host is seen from.
#pragma once

#include <optional>
#include <string>

#include "velto/error.h"
#include "velto/http.h"

namespace velto {

struct AddressReply {
  std::string address;  // canonical text form; empty on error
  std::optional<Error> error;
};

// GETs `echoUrl` over IPv4 and reads its body, trimmed, as an IP address. Errors: the HTTP
// client's, or "ip not found" when the body is no address.
AddressReply GetPublicNetworkIp(const Transport& transport,
                                const std::string& echoUrl = settings::kEchoUrl);

}  // namespace velto
