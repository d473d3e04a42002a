// IP addresses: parsing their text forms and writing the one canonical form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// Which address is meant: the host's public IPv4 one (for A records) or IPv6 one (for AAAA
// records).
enum class Family { V4, V6 };

// Sixteen bytes; an IPv4 address is held IPv4-mapped (::ffff:a.b.c.d).
struct IpAddress {
  std::array<uint8_t, 16> bytes{};
  bool operator==(const IpAddress&) const = default;
};

// Parses dotted-decimal IPv4 (four fields of at most 255, leading zeros read as decimal) or
// IPv6 text, which may end in a dotted IPv4 part. Zones, prefixes and stray text are refused.
std::optional<IpAddress> ParseIp(std::string_view text);

// IPv4 and IPv4-mapped addresses as plain dotted decimal; other IPv6 addresses compressed and
// lower-case (RFC 5952).
std::string CanonicalAddress(const IpAddress& address);

// An IPv4 address, also one written IPv4-mapped.
bool IsIpv4(const IpAddress& address);

// The IPv4 address of these four bytes (network order), held IPv4-mapped.
IpAddress Ipv4FromBytes(const void* four);

// 100.64.0.0/10: an address the provider's carrier-grade NAT gives, shared by its subscribers.
bool IsCarrierGradeNat(const IpAddress& address);

// 169.254.0.0/16 or fe80::/10: good on its link only.
bool IsLinkLocal(const IpAddress& address);

// Whether the address can be this host's public one. IPv4: not unspecified or "this network"
// (0/8), loopback, private (10/8, 172.16/12, 192.168/16), carrier-grade NAT (100.64/10),
// link-local, multicast, reserved (240/4) or broadcast. IPv6: global unicast (2000::/3) only,
// less 3fff::/20 and 6to4 addresses that carry an IPv4 address that is not public. 2001:db8::/32
// stays public: examples and tests use it, and it routes nowhere.
bool IsPublicAddress(const IpAddress& address);

// Why an answer cannot be published as the host's address of `family`: "an IPv6 address,
// 2001:db8::1", "10.0.0.1, which is not a public address"; empty when it can.
std::string PublishProblem(const IpAddress& address, Family family);

// A LAN host's address under the router's prefix: the probed address's first `kept` bits, then
// `rest`'s (a /64 by default; a delegated /56 or /60 keeps the subnet id in `rest`).
struct HostId {
  IpAddress rest{};
  int kept = 64;
  bool operator==(const HostId&) const = default;
};

// A section's `host_id`: IPv6 text whose first `kept` bits are zero (`::1:2:3:4`,
// `::34:211:32ff:fe12:3456/56`), or `mac 00:11:32:12:34:56` (its EUI-64 identifier, `/LEN` up
// to 64). The result's last 64 bits are never all zero: that is the subnet's router anycast.
struct ParsedHostId {
  std::optional<HostId> id;
  std::string problem;  // why `text` is no host id, when `id` is empty
  bool fromMac = false;
};
ParsedHostId ParseHostId(std::string_view text);

// `address`'s first `id.kept` bits followed by the rest of `id`, in canonical form; empty when
// `address` is not IPv6.
std::string WithHostId(std::string_view address, const HostId& id);

}  // namespace velto
