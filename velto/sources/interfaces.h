// Addresses read from one of this host's network interfaces, and which of them is worth
// publishing: a router's WAN address, or a stable IPv6 address rather than a temporary one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velto/base/address.h"
#include "velto/base/error.h"
#include "velto/base/source.h"

namespace velto {

// One address as the kernel reports it.
struct InterfaceAddress {
  IpAddress address;
  unsigned prefixLength = 0;
  // IPv6 only: a privacy-extensions address, one past its preferred lifetime, one whose
  // duplicate address detection is still going on, or has failed.
  bool temporary = false, deprecated = false, tentative = false, dadFailed = false;
  // Seconds left; nothing: forever.
  std::optional<uint32_t> preferred, valid;
};

// What the kernel says of one interface's addresses, in its order.
struct InterfaceReading {
  std::vector<InterfaceAddress> addresses;
  std::optional<Error> error;  // no such interface, or the addresses could not be read
};

// Reads the addresses of the interface named so: rtnetlink on Linux, getifaddrs elsewhere.
using InterfaceReader = std::function<InterfaceReading(const std::string& name)>;

// One address and what the choice made of it, for velto-check and the verbose log.
struct AddressVerdict {
  InterfaceAddress address;
  bool eligible = false;
  bool chosen = false;
  std::string why{};  // why it is not eligible, or why it was or was not chosen
};

struct InterfaceChoice {
  std::string address;  // canonical; empty when no address of the family is eligible
  std::vector<AddressVerdict> verdicts;  // every address of the family, in the kernel's order
};

// Of the eligible addresses, `sticky` (the one published last) while it is among them;
// otherwise, IPv4: the first public address; IPv6: of the global unicast addresses that are
// neither temporary, deprecated, tentative nor failed, a permanent one first, then the longest
// preferred lifetime left (after a redial the new prefix wins), then the numerically smallest.
InterfaceChoice ChooseInterfaceAddress(const std::vector<InterfaceAddress>& addresses,
                                       Family family, const std::string& sticky = "");

// Whether an interface source could ever choose the address: a public one, and for IPv6 not
// a temporary one. A change of any other cannot change the choice.
bool MayBeChosen(const InterfaceAddress& a);

// The probe of an interface source: reads, chooses, and says why nothing was chosen. Errors:
// the reader's, or "no address of NAME is worth publishing", each address's reason in
// `passedOver`.
AddressReply ProbeInterface(const InterfaceReader& read, const std::string& name, Family family,
                            const std::string& sticky);

// An address with its flags and lifetimes, as velto-check lists it.
std::string DescribeInterfaceAddress(const InterfaceAddress& a);

}  // namespace velto
