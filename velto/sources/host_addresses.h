// What the kernel says of this host's network interfaces: the addresses one holds now, and
// when they change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velto/base/clock.h"
#include "velto/base/fd.h"
#include "velto/sources/file_watch.h"
#include "velto/sources/interfaces.h"

namespace velto {

// The system's reader: rtnetlink on Linux (flags and lifetimes as the kernel keeps them),
// getifaddrs elsewhere.
InterfaceReading ReadInterface(const std::string& name);

#ifdef __linux__
// One RTM_NEWADDR message (a netlink header and what follows it, as the kernel sends it), when
// it is an address of the interface `index`: IFA_LOCAL when it has one (on a point-to-point
// link IFA_ADDRESS is the peer's), with its flags and lifetimes.
std::optional<InterfaceAddress> DecodeNetlinkAddress(void* message, unsigned index);
#endif

// Whether the kernel's route from the local address `source` toward the Internet leaves by
// `interface` (Linux: RTM_GETROUTE, as "ip route get 1.1.1.1 from SOURCE" asks, so source
// policy routing counts). False when it does not, or cannot say (elsewhere: always).
bool RouteLeavesThrough(const std::string& source, const std::string& interface);

// The getifaddrs reader, with the address flags and lifetimes the system's ioctls give (the
// BSDs); on Linux it has neither, and serves only to be compared with rtnetlink's.
InterfaceReading ReadInterfaceByIfaddrs(const std::string& name);

// The kernel's word that an address of the interfaces named came or went, or that one of the
// files named was written or renamed over (Linux; elsewhere it never says, and only the grid
// finds a change).
class AddressWatch {
 public:
  explicit AddressWatch(std::vector<std::string> interfaces, std::vector<std::string> files = {});
  ~AddressWatch();
  AddressWatch(const AddressWatch&) = delete;
  AddressWatch& operator=(const AddressWatch&) = delete;

  bool Watching() const { return fd.Open() || files.Watching(); }
  // Waits until `deadline` on the steady clock, or less when an address of one of the
  // interfaces comes, goes or changes, or a file changes; true for the latter. Without a
  // watch it only sleeps.
  bool WaitUntil(SteadyTime deadline);

 private:
  std::vector<std::string> interfaces;
  Fd fd;  // the kernel's address events
  FileWatch files;
};

}  // namespace velto
