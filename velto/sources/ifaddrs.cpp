// getifaddrs: every system has it. The BSDs and macOS add each IPv6 address's flags and
// lifetimes through ioctls; other systems give the addresses alone. It is the reader wherever
// there is no rtnetlink.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <thread>

#if defined(__OpenBSD__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__APPLE__)
#include <netinet6/in6_var.h>
#include <netinet6/nd6.h>
#include <sys/ioctl.h>
#endif

#include "velto/base/fd.h"
#include "velto/sources/host_addresses.h"

namespace velto {
namespace {

unsigned prefixLength(const sockaddr* mask, size_t size) {
  if (!mask) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(
      mask->sa_family == AF_INET6
          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr)
          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr));
  unsigned bits = 0;
  for (size_t i = 0; i < size; ++i)
    for (int b = 7; b >= 0 && (bytes[i] >> b) & 1; --b) ++bits;
  return bits;
}

#ifdef SIOCGIFAFLAG_IN6
// The flags and lifetimes the BSD kernels keep for an IPv6 address.
void addFlags(int s, const char* name, const sockaddr_in6& sin6, InterfaceAddress& a) {
  in6_ifreq r{};
  // Stops one byte short of the zeroed field, so that a long name still ends in a null byte.
  std::strncpy(r.ifr_name, name, sizeof r.ifr_name - 1);
  r.ifr_addr = sin6;
  if (ioctl(s, SIOCGIFAFLAG_IN6, &r) == 0) {
    int f = r.ifr_ifru.ifru_flags6;
#ifdef IN6_IFF_TEMPORARY
    a.temporary = f & IN6_IFF_TEMPORARY;
#endif
    a.deprecated = f & IN6_IFF_DEPRECATED;
    a.tentative = f & IN6_IFF_TENTATIVE;
    a.dadFailed = f & IN6_IFF_DUPLICATED;
  }
  // The first ioctl wrote its answer into the union that also holds the address, so the request is
  // built anew for the second.
  r = {};
  std::strncpy(r.ifr_name, name, sizeof r.ifr_name - 1);
  r.ifr_addr = sin6;
  if (ioctl(s, SIOCGIFALIFETIME_IN6, &r) == 0) {
    const in6_addrlifetime& lt = r.ifr_ifru.ifru_lifetime;
    time_t now = std::time(nullptr);
    // Turns a point in time into seconds left. One already past gives 0 instead of wrapping round
    // in the unsigned type: with now at 1000, 1600 gives 600 and 900 gives 0.
    auto left = [now](time_t until) {
      return static_cast<uint32_t>(until > now ? until - now : 0);
    };
    // An infinite lifetime is left as an empty optional, which stands for forever; a 0 would mean
    // that it has run out.
    if (lt.ia6t_pltime != ND6_INFINITE_LIFETIME) a.preferred = left(lt.ia6t_preferred);
    if (lt.ia6t_vltime != ND6_INFINITE_LIFETIME) a.valid = left(lt.ia6t_expire);
  }
}
#endif

// Owns the getifaddrs list, so that each return path frees it. It cannot be copied, since two
// owners would free the same list twice.
struct Addresses {
  ifaddrs* list = nullptr;
  Addresses() = default;
  Addresses(const Addresses&) = delete;
  Addresses& operator=(const Addresses&) = delete;
  ~Addresses() {
    if (list) freeifaddrs(list);
  }
};

}  // namespace

// Filters the one list that covers the whole host down to the entries of this interface, in list
// order. An interface that is there but has no IPv4 or IPv6 address gives an empty result without
// an error; only a name that appears nowhere in the list is an error.
InterfaceReading ReadInterfaceByIfaddrs(const std::string& name) {
  InterfaceReading reading;
  Addresses all;
  if (getifaddrs(&all.list) != 0) {
    reading.error = Error{"cannot read the addresses of " + name + ": " + std::strerror(errno)};
    return reading;
  }
  bool found = false;
#ifdef SIOCGIFAFLAG_IN6
  // The ioctls for flags and lifetimes need a socket to go through. If it cannot be opened, the
  // addresses are still returned, with their flags false and their lifetimes empty.
  Fd s(socket(AF_INET6, SOCK_DGRAM, 0));
#endif
  for (ifaddrs* i = all.list; i; i = i->ifa_next) {
    if (!i->ifa_name || name != i->ifa_name) continue;
    // Set before the address is looked at: an entry with no address, or with a link-layer one,
    // still proves that the interface exists.
    found = true;
    if (!i->ifa_addr) continue;
    InterfaceAddress a;
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      a.address = Ipv4FromBytes(&sin->sin_addr);
      a.prefixLength = prefixLength(i->ifa_netmask, 4);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      std::memcpy(a.address.bytes.data(), &sin6->sin6_addr, 16);
      a.prefixLength = prefixLength(i->ifa_netmask, 16);
#ifdef SIOCGIFAFLAG_IN6
      if (s.Open()) addFlags(s.fd, i->ifa_name, *sin6, a);
#endif
    } else {
      continue;
    }
    reading.addresses.push_back(a);
  }
  if (!found) reading.error = Error{"no interface named " + name};
  return reading;
}

#ifndef __linux__
InterfaceReading ReadInterface(const std::string& name) { return ReadInterfaceByIfaddrs(name); }

bool RouteLeavesThrough(const std::string&, const std::string&) { return false; }

// No event source here: the grid finds every change.
AddressWatch::AddressWatch(std::vector<std::string> names, std::vector<std::string> paths)
    : interfaces(std::move(names)), files(paths) {}
AddressWatch::~AddressWatch() = default;
// The answer is false each time: the wait ends at the deadline, not because of a change.
bool AddressWatch::WaitUntil(SteadyTime deadline) {
  std::this_thread::sleep_until(deadline);
  return false;
}
#endif

}  // namespace velto
