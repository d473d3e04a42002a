// Linux: the addresses and their changes over rtnetlink, which alone gives each address's
// flags (temporary, deprecated, tentative) and lifetimes.
#ifdef __linux__

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "velto/base/address.h"
#include "velto/base/fd.h"
#include "velto/sources/host_addresses.h"

namespace velto {
namespace {

constexpr uint32_t kForever = 0xFFFFFFFF;  // the kernel's INFINITY_LIFE_TIME

// Dump replies come in pieces of a page or two; a piece larger than this would be cut.
constexpr size_t kReceiveBuffer = 32 * 1024;

// Calls `f` with each message of a netlink datagram, as NLMSG_OK and NLMSG_NEXT walk them
// (without their mixed-sign comparisons), until `f` returns false.
template <typename F>
void eachMessage(std::vector<uint32_t>& buffer, size_t size, F&& f) {
  auto* at = reinterpret_cast<char*>(buffer.data());
  while (size >= sizeof(nlmsghdr)) {
    auto* h = reinterpret_cast<nlmsghdr*>(at);
    if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > size || !f(h)) return;
    size_t step = std::min<size_t>(NLMSG_ALIGN(h->nlmsg_len), size);
    at += step;
    size -= step;
  }
}

Error systemError(const std::string& what) { return Error{what + ": " + std::strerror(errno)}; }

}  // namespace

std::optional<InterfaceAddress> DecodeNetlinkAddress(void* message, unsigned index) {
  auto* h = static_cast<nlmsghdr*>(message);
  if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return std::nullopt;
  auto* ifa = static_cast<ifaddrmsg*>(NLMSG_DATA(h));
  if (ifa->ifa_index != index || (ifa->ifa_family != AF_INET && ifa->ifa_family != AF_INET6))
    return std::nullopt;
  bool v4 = ifa->ifa_family == AF_INET;
  size_t size = v4 ? 4 : 16;
  uint32_t flags = ifa->ifa_flags;
  const void *local = nullptr, *address = nullptr;
  std::optional<ifa_cacheinfo> cache;
  int length = static_cast<int>(IFA_PAYLOAD(h));
  for (rtattr* a = IFA_RTA(ifa); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
    size_t payload = RTA_PAYLOAD(a);
    if ((a->rta_type == IFA_LOCAL || a->rta_type == IFA_ADDRESS) && payload != size) continue;
    if (a->rta_type == IFA_LOCAL) local = RTA_DATA(a);
    if (a->rta_type == IFA_ADDRESS) address = RTA_DATA(a);
    if (a->rta_type == IFA_FLAGS && payload >= sizeof(uint32_t))  // all 32 bits of the flags
      std::memcpy(&flags, RTA_DATA(a), sizeof(uint32_t));
    if (a->rta_type == IFA_CACHEINFO && payload >= sizeof(ifa_cacheinfo)) {
      cache.emplace();
      std::memcpy(&*cache, RTA_DATA(a), sizeof(ifa_cacheinfo));
    }
  }
  // On a point-to-point link (PPPoE) IFA_ADDRESS is the peer's; IFA_LOCAL is this host's.
  const void* own = local ? local : address;
  if (!own) return std::nullopt;
  InterfaceAddress out;
  out.prefixLength = ifa->ifa_prefixlen;
  if (v4) {
    out.address = Ipv4FromBytes(own);
    return out;  // IFA_F_SECONDARY shares its bit with IFA_F_TEMPORARY: no IPv6 flags here
  }
  std::memcpy(out.address.bytes.data(), own, 16);
  out.temporary = flags & IFA_F_TEMPORARY;
  out.deprecated = flags & IFA_F_DEPRECATED;
  out.tentative = flags & IFA_F_TENTATIVE;
  out.dadFailed = flags & IFA_F_DADFAILED;
  if (cache) {
    if (cache->ifa_prefered != kForever) out.preferred = cache->ifa_prefered;
    if (cache->ifa_valid != kForever) out.valid = cache->ifa_valid;
  }
  return out;
}

InterfaceReading ReadInterface(const std::string& name) {
  InterfaceReading reading;
  unsigned index = if_nametoindex(name.c_str());
  if (index == 0) {
    reading.error = Error{"no interface named " + name};
    return reading;
  }
  Fd s(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (s.fd < 0) {
    reading.error = systemError("cannot read the addresses of " + name);
    return reading;
  }
  timeval limit{2, 0};  // the kernel answers at once; a run must never hang here
  setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ifa_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(s.fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) < 0) {
    reading.error = systemError("cannot read the addresses of " + name);
    return reading;
  }
  std::vector<uint32_t> buffer(kReceiveBuffer / sizeof(uint32_t));  // aligned for nlmsghdr
  for (;;) {
    ssize_t got = recv(s.fd, buffer.data(), kReceiveBuffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      reading.error = systemError("cannot read the addresses of " + name);
      return reading;
    }
    bool done = false;
    eachMessage(buffer, static_cast<size_t>(got), [&](nlmsghdr* h) {
      if (h->nlmsg_seq != request.header.nlmsg_seq) return true;
      if (h->nlmsg_type == NLMSG_ERROR) {
        auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(h));
        errno = h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && e->error < 0 ? -e->error : EIO;
        reading.error = systemError("cannot read the addresses of " + name);
      }
      done = h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR;
      if (h->nlmsg_type == RTM_NEWADDR)
        if (auto a = DecodeNetlinkAddress(h, index)) reading.addresses.push_back(*a);
      return !done;
    });
    if (done) return reading;
  }
}

bool RouteLeavesThrough(const std::string& source, const std::string& interface) {
  std::optional<IpAddress> ip = ParseIp(source);
  unsigned index = if_nametoindex(interface.c_str());
  if (!ip || index == 0) return false;
  bool v4 = IsIpv4(*ip);
  size_t length = v4 ? 4 : 16;
  const uint8_t* from = ip->bytes.data() + (v4 ? 12 : 0);
  // Any public destination: only the route's way out is asked, and nothing is sent.
  const uint8_t kTo4[4] = {1, 1, 1, 1};
  const uint8_t kTo6[16] = {0x26, 0x06, 0x47, 0x00, 0x47, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x11};
  Fd s(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!s.Open()) return false;
  timeval limit{2, 0};
  setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct {
    nlmsghdr header;
    rtmsg body;
    char attributes[64];
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 2;
  request.body.rtm_family = v4 ? AF_INET : AF_INET6;
  request.body.rtm_dst_len = request.body.rtm_src_len = static_cast<unsigned char>(length * 8);
  auto add = [&request](unsigned short type, const void* data, size_t size) {
    auto* a = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                        NLMSG_ALIGN(request.header.nlmsg_len));
    a->rta_type = type;
    a->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(a), data, size);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(a->rta_len);
  };
  add(RTA_DST, v4 ? kTo4 : kTo6, length);
  add(RTA_SRC, from, length);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(s.fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) < 0)
    return false;
  std::vector<uint32_t> buffer(kReceiveBuffer / sizeof(uint32_t));
  ssize_t got;
  do got = recv(s.fd, buffer.data(), kReceiveBuffer, 0);
  while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  bool through = false;
  eachMessage(buffer, static_cast<size_t>(got), [&](nlmsghdr* h) {
    if (h->nlmsg_seq != request.header.nlmsg_seq || h->nlmsg_type != RTM_NEWROUTE ||
        h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
      return true;
    auto* route = static_cast<rtmsg*>(NLMSG_DATA(h));
    int left = static_cast<int>(RTM_PAYLOAD(h));
    for (auto* a = RTM_RTA(route); RTA_OK(a, left); a = RTA_NEXT(a, left))
      if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int))
        through = *static_cast<int*>(RTA_DATA(a)) == static_cast<int>(index);
    return false;
  });
  return through;
}

AddressWatch::AddressWatch(std::vector<std::string> watched, std::vector<std::string> paths)
    : interfaces(std::move(watched)), files(paths) {
  if (!interfaces.empty()) {
    fd.Reset(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (fd.Open() && bind(fd.fd, reinterpret_cast<sockaddr*>(&groups), sizeof groups) < 0)
      fd.Reset();
  }
}

AddressWatch::~AddressWatch() = default;

bool AddressWatch::WaitUntil(SteadyTime deadline) {
  files.Rearm();  // each tick: a folder made anew, a link that points elsewhere now
  std::vector<uint32_t> buffer(kReceiveBuffer / sizeof(uint32_t));
  for (;;) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (!Watching()) {
      std::this_thread::sleep_until(deadline);
      return false;
    }
    pollfd p[2] = {{fd.fd, POLLIN, 0},  // a closed one (-1) is ignored
                   {files.Descriptor(), POLLIN, 0}};
    int ready = poll(p, 2, static_cast<int>(std::min<decltype(ms)>(ms, 60000)));
    if (ready < 0 && errno != EINTR) {  // a socket that cannot be polled must not spin
      std::this_thread::sleep_until(deadline);
      return false;
    }
    if (ready <= 0) continue;
    bool changed = false;
    if (p[1].revents != 0) changed = files.Drain();
    for (; p[0].revents != 0;) {
      ssize_t got = recv(fd.fd, buffer.data(), kReceiveBuffer, MSG_DONTWAIT);
      if (got < 0 && errno == ENOBUFS) {  // events were lost: one of them may be ours
        changed = true;
        continue;
      }
      if (got <= 0) break;
      eachMessage(buffer, static_cast<size_t>(got), [&](nlmsghdr* h) {
        if ((h->nlmsg_type != RTM_NEWADDR && h->nlmsg_type != RTM_DELADDR) ||
            h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
          return true;
        // By name, not index: a PPP interface made anew on a redial has a new index.
        char name[IF_NAMESIZE] = {};
        auto* ifa = static_cast<ifaddrmsg*>(NLMSG_DATA(h));
        if (!if_indextoname(ifa->ifa_index, name) ||
            std::find(interfaces.begin(), interfaces.end(), name) == interfaces.end())
          return true;
        // An address that could never be chosen (a ULA, a link-local or private one, a
        // temporary one) cannot change the choice: it wakes no run.
        if (auto a = DecodeNetlinkAddress(h, ifa->ifa_index))
          changed = changed || MayBeChosen(*a);
        else
          changed = true;  // unreadable: it may be ours
        return true;
      });
    }
    if (changed) return true;
  }
}

}  // namespace velto

#endif
