// IP addresses: parsing their text forms and writing the one canonical form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// Sixteen bytes; an IPv4 address is held IPv4-mapped (::ffff:a.b.c.d).
struct IpAddress {
  std::array<uint8_t, 16> bytes{};
};

// Parses dotted-decimal IPv4 (four fields of at most 255, leading zeros read as decimal) or
// IPv6 text, which may end in a dotted IPv4 part. Zones, prefixes and stray text are refused.
std::optional<IpAddress> ParseIp(std::string_view text);

// IPv4 and IPv4-mapped addresses as plain dotted decimal; other IPv6 addresses compressed and
// lower-case (RFC 5952).
std::string CanonicalAddress(const IpAddress& address);

}  // namespace velto
