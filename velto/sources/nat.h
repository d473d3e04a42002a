// Whether anything from outside can reach the address the web sees: this host's own view of
// its IPv4 addresses, and what can be known from it of carrier-grade NAT and NAT on the way.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velto {

// One IPv4 address an interface of this host holds.
struct HeldAddress {
  std::string interface, address;
  bool tunnel = false;  // a point-to-point link: an overlay network's or a VPN's
};

struct HostView {
  std::vector<HeldAddress> held;
  // The local address the kernel would send from toward the Internet (the default route's);
  // empty: no route, or it cannot say.
  std::string routeAddress;
};
using HostViewReader = std::function<HostView()>;

// The system's view: getifaddrs, and the source address of a UDP socket connected (nothing is
// sent) toward a public address.
HostView ReadHostView();

// What can be said when the web sees `seen` (a public IPv4 address): behind carrier-grade NAT
// (the default route leaves from 100.64.0.0/10 on an interface that is no tunnel, and no
// interface holds `seen`) is a warning; behind a router's NAT (a private address) is only what
// can be known. Empty when this host holds `seen`, or nothing can be said.
struct NatFinding {
  bool warning = false;
  std::string text;
};
NatFinding JudgeNat(const HostView& view, const std::string& seen);

}  // namespace velto
