// The public-address probe: asks the address sources which address this host is seen from,
// one after the other, until one gives an address worth publishing.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velto/base/address.h"
#include "velto/base/clock.h"
#include "velto/base/error.h"
#include "velto/base/settings.h"
#include "velto/base/source.h"
#include "velto/base/transport.h"

namespace velto {

// GETs `echoUrl` over IPv4 and reads its body, trimmed, as an IP address. Errors: the HTTP
// client's, or "ip not found" when the body is no address.
AddressReply GetPublicNetworkIp(const Transport& transport,
                                const std::string& echoUrl = settings::kEchoUrls[0]);

// The sources in their order, and which of them failed lately; shared by all runs.
class EchoSources {
 public:
  explicit EchoSources(std::vector<std::string> urls);
  const std::vector<std::string>& Urls() const { return urls; }
  // The sources to ask now: those that have not failed in the last `demotion`, in order, then
  // those that have.
  std::vector<std::string> Order(SteadyTime now) const;
  void Failed(const std::string& url, SteadyTime until);
  void Answered(const std::string& url);

 private:
  std::vector<std::string> urls;
  mutable std::mutex lock;
  std::map<std::string, SteadyTime> demotedUntil;
};

// The configured IPv4 and IPv6 sources.
std::vector<std::string> DefaultEchoUrls();
std::vector<std::string> DefaultEcho6Urls();

struct ProbeLimits {
  std::chrono::milliseconds whole = settings::kProbeLimit;  // for all the sources asked
  std::chrono::minutes demotion = settings::kSourceDemotion;
};

// The web sources asked through one interface only. On Linux every try is bound to the
// device; only where the device binding itself is refused is the interface's own address
// bound instead, and only when the kernel routes that source address out through the
// interface (a socket bound to an address alone follows the main table, which may leave by
// another WAN). Where the system binds to no device (the BSDs), the address alone.
struct Binding {
  std::string interface;                         // empty: whichever route there is
  std::function<std::string(Family)> address{};  // the interface's address now; empty: none
  // Whether the kernel's route from this address leaves by the interface; null: it does not.
  std::function<bool(const std::string& address)> routesThrough{};
};

// Asks the sources in order until one answers with a public IPv4 address (over IPv4 only);
// any failure, an address that is not public, or an IPv6 one passes a source over and
// demotes it. Errors: "ip not found" when no source gave an address, with each one's reason
// in `passedOver`.
AddressReply ProbePublicIpv4(const Transport& transport, EchoSources& sources, const Clocks& clocks,
                             const ProbeLimits& limits = {});

// The same for either family. For IPv6 the sources are asked over IPv6 only, and only a
// global unicast address (2000::/3) counts; an IPv4 or IPv4-mapped answer passes a source over.
AddressReply ProbePublicAddress(const Transport& transport, EchoSources& sources, Family family,
                                const Clocks& clocks, const ProbeLimits& limits = {},
                                const Binding& via = {});

// A new answer (one that differs from the address published last) checked with the web sources
// of `sources` run by another operator (another registrable domain), in their order, until one
// answers: the same address confirms it; another public one is `disputed` (a proxy on the way
// may route one of the two); none answering leaves it as it was, with a note. A list of one
// operator has no second word to ask.
AddressReply ConfirmAddress(const Transport& transport, const EchoSources& sources, Family family,
                            const Clocks& clocks, AddressReply first,
                            const ProbeLimits& limits = {}, const Binding& via = {});

}  // namespace velto
