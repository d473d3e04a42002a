/*
 * Tells whether this host seems to sit behind NAT, by comparing the addresses it holds with the
 * one seen from outside. ReadHostView collects the facts from the kernel: the IPv4 addresses held
 * and the local address the route out would use. JudgeNat works from that view alone, and returns
 * an empty finding when it has no ground for a statement.
 */
#include "velto/sources/nat.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "velto/base/address.h"
#include "velto/base/fd.h"

namespace velto {

HostView ReadHostView() {
  HostView view;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    // Frees the list at the end of the block, also when building an entry throws.
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, ::freeifaddrs);
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      view.held.push_back({i->ifa_name, CanonicalAddress(Ipv4FromBytes(&in->sin_addr)),
                           (i->ifa_flags & IFF_POINTOPOINT) != 0});
    }
  }
  // Connecting a datagram socket sends nothing: it only makes the kernel choose the route.
  Fd s(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(53);
  ::inet_pton(AF_INET, "1.1.1.1", &to.sin_addr);
  sockaddr_in from{};
  socklen_t size = sizeof from;
  if (s.Open() && ::connect(s.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&from), &size) == 0 &&
      from.sin_addr.s_addr != 0)
    view.routeAddress = CanonicalAddress(Ipv4FromBytes(&from.sin_addr));
  return view;
}

NatFinding JudgeNat(const HostView& view, const std::string& seen) {
  // A host that holds the seen address itself needs no translation to be reached on it.
  if (std::any_of(view.held.begin(), view.held.end(),
                  [&](const HeldAddress& h) { return h.address == seen; }))
    return {};
  std::optional<IpAddress> route = ParseIp(view.routeAddress);
  if (!route || !IsIpv4(*route) || IsPublicAddress(*route)) return {};
  auto on = std::find_if(view.held.begin(), view.held.end(),
                         [&](const HeldAddress& h) { return h.address == view.routeAddress; });
  std::string where = view.routeAddress + (on == view.held.end() ? "" : " on " + on->interface);
  if (IsCarrierGradeNat(*route)) {
    if (on != view.held.end() && on->tunnel) return {};  // an overlay network's, not the ISP's
    return {true, "behind carrier-grade NAT (this host's route out leaves from " + where +
                      "): " + seen +
                      " is shared with other subscribers; nothing from outside reaches this "
                      "host on it; keep an AAAA record (type = AAAA), or ask the ISP for a "
                      "public address (公网IP)"};
  }
  // The flag is false although NAT was found: unlike the carrier-grade case, port forwarding can
  // still let connections in.
  return {false, "behind NAT (this host's route out leaves from " + where + "): " + seen +
                     " is the address of a router on the way, and reaches this host only "
                     "through its port forwarding; whether that router's own WAN address is "
                     "public cannot be seen from here"};
}

}  // namespace velto
