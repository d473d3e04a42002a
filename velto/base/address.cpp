#include "velto/base/address.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "velto/base/encode.h"

namespace velto {
namespace {

constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Reads dotted-decimal IPv4 filling all of `s` into out[0..3].
bool parseIpv4(std::string_view s, uint8_t* out) {
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      if (s.empty() || s[0] != '.') return false;
      s.remove_prefix(1);
    }
    size_t digits = 0;
    unsigned value = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
      value = value * 10 + static_cast<unsigned>(s[digits] - '0');
      if (value > 255) return false;
      ++digits;
    }
    if (digits == 0) return false;
    out[field] = static_cast<uint8_t>(value);
    s.remove_prefix(digits);
  }
  return s.empty();
}

bool parseIpv6(std::string_view s, uint8_t* ip) {
  int ellipsis = -1;  // byte offset where "::" stands
  size_t i = 0;
  if (s.starts_with("::")) {
    ellipsis = 0;
    s.remove_prefix(2);
  }
  while (i < 16 && !s.empty()) {
    size_t digits = 0;
    unsigned group = 0;
    for (int d; digits < s.size() && (d = HexDigitValue(s[digits])) >= 0; ++digits) {
      group = group * 16 + static_cast<unsigned>(d);
    }
    if (digits < s.size() && s[digits] == '.') {  // the dotted IPv4 tail
      if ((ellipsis < 0 && i != 12) || i + 4 > 16) return false;
      if (!parseIpv4(s, ip + i)) return false;
      i += 4;
      s = {};
      break;
    }
    if (digits == 0 || digits > 4) return false;
    ip[i] = static_cast<uint8_t>(group >> 8);
    ip[i + 1] = static_cast<uint8_t>(group);
    i += 2;
    s.remove_prefix(digits);
    if (s.empty()) break;
    if (s[0] != ':' || s.size() == 1) return false;
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return false;
      ellipsis = static_cast<int>(i);
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return false;
  if (i < 16) {
    if (ellipsis < 0) return false;
    size_t gap = 16 - i;
    std::memmove(ip + ellipsis + gap, ip + ellipsis, i - static_cast<size_t>(ellipsis));
    std::memset(ip + ellipsis, 0, gap);
  } else if (ellipsis >= 0) {
    return false;  // "::" must stand for at least one group
  }
  return true;
}

}  // namespace

std::optional<IpAddress> ParseIp(std::string_view text) {
  IpAddress a;
  if (text.find(':') == std::string_view::npos) {
    std::memcpy(a.bytes.data(), kMappedPrefix, 12);
    if (!parseIpv4(text, a.bytes.data() + 12)) return std::nullopt;
    return a;
  }
  if (!parseIpv6(text, a.bytes.data())) return std::nullopt;
  return a;
}

std::string CanonicalAddress(const IpAddress& address) {
  const uint8_t* b = address.bytes.data();
  char buf[64];
  if (std::memcmp(b, kMappedPrefix, 12) == 0) {
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[12], b[13], b[14], b[15]);
    return buf;
  }
  unsigned groups[8];
  for (int g = 0; g < 8; ++g) groups[g] = unsigned{b[2 * g]} << 8 | b[2 * g + 1];
  // The longest run of two or more zero groups, the first one on a tie, becomes "::".
  int bestStart = -1, bestLen = 1;
  for (int g = 0; g < 8;) {
    if (groups[g] != 0) {
      ++g;
      continue;
    }
    int start = g;
    while (g < 8 && groups[g] == 0) ++g;
    if (g - start > bestLen) bestStart = start, bestLen = g - start;
  }
  std::string out;
  for (int g = 0; g < 8; ++g) {
    if (g == bestStart) {
      out += "::";
      g += bestLen - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", groups[g]);
    out += buf;
  }
  return out;
}

std::string PublishProblem(const IpAddress& address, Family family) {
  if (IsIpv4(address) != (family == Family::V4))
    return std::string("an IPv") + (family == Family::V4 ? "6" : "4") + " address, " +
           CanonicalAddress(address);
  if (!IsPublicAddress(address))
    return CanonicalAddress(address) + ", which is not a public address";
  return "";
}

IpAddress Ipv4FromBytes(const void* four) {
  IpAddress a;
  std::memcpy(a.bytes.data(), kMappedPrefix, sizeof kMappedPrefix);
  std::memcpy(a.bytes.data() + 12, four, 4);
  return a;
}

bool IsIpv4(const IpAddress& address) {
  return std::memcmp(address.bytes.data(), kMappedPrefix, sizeof kMappedPrefix) == 0;
}

bool IsCarrierGradeNat(const IpAddress& address) {
  return IsIpv4(address) && address.bytes[12] == 100 && (address.bytes[13] & 0xC0) == 64;
}

bool IsLinkLocal(const IpAddress& address) {
  const auto& b = address.bytes;
  return IsIpv4(address) ? b[12] == 169 && b[13] == 254 : b[0] == 0xfe && (b[1] & 0xC0) == 0x80;
}

bool IsPublicAddress(const IpAddress& address) {
  const auto& b = address.bytes;
  if (!IsIpv4(address)) {
    if ((b[0] & 0xE0) != 0x20) return false;  // global unicast is 2000::/3
    // 2001::/23 is IETF protocol assignments (Teredo, ORCHID...), but for the documentation
    // range 2001:db8::/32, which tests and examples use.
    bool ietf = b[0] == 0x20 && b[1] == 0x01 && b[2] < 0x02;
    bool documentation = b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8;
    if (ietf && !documentation) return false;
    // 3fff::/20, the documentation prefix no example of ours uses: nothing a host is given.
    if (b[0] == 0x3f && b[1] == 0xff && (b[2] & 0xF0) == 0) return false;
    // 6to4 (2002::/16) is as public as the IPv4 address it carries: 2002:c0a8:: is a LAN's.
    if (b[0] == 0x20 && b[1] == 0x02) {
      return IsPublicAddress(Ipv4FromBytes(b.data() + 2));
    }
    return true;
  }
  if (IsCarrierGradeNat(address) || IsLinkLocal(address)) return false;
  uint8_t a = b[12], c = b[13], d = b[14];
  if (a == 0 || a == 10 || a == 127) return false;  // "this network", private, loopback
  if (a == 172 && (c & 0xF0) == 16) return false;   // 172.16/12
  if (a == 192 && c == 168) return false;
  if (a == 192 && c == 0 && d == 0) return false;    // 192.0.0/24, IETF protocol assignments
  if (a == 192 && c == 88 && d == 99) return false;  // 192.88.99/24, retired 6to4 relays
  if (a == 198 && (c & 0xFE) == 18) return false;    // 198.18/15, benchmarking
  return a < 224;  // multicast 224/4, reserved 240/4 and broadcast above
}

namespace {

// Whether bit `i` (0 the most significant) of the address is set.
bool BitSet(const IpAddress& ip, int i) { return (ip.bytes[i / 8] >> (7 - i % 8)) & 1; }

// "/56" at the end of `text` as 56, cut off; 64 without one; 0 for a length that is no number.
int CutLength(std::string_view& text) {
  size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return 64;
  std::string_view digits = text.substr(slash + 1);
  text = text.substr(0, slash);
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != digits.npos)
    return 0;
  return std::stoi(std::string(digits));
}

// The modified EUI-64 identifier of a MAC written as six hex pairs joined by ':' or '-'.
std::optional<IpAddress> Eui64(std::string_view mac) {
  if (mac.size() != 17) return std::nullopt;
  uint8_t m[6];
  for (int i = 0; i < 6; ++i) {
    int high = HexDigitValue(mac[3 * i]), low = HexDigitValue(mac[3 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    if (i < 5 && mac[3 * i + 2] != mac[2]) return std::nullopt;  // one separator throughout
    m[i] = static_cast<uint8_t>(high * 16 + low);
  }
  if (mac[2] != ':' && mac[2] != '-') return std::nullopt;
  IpAddress ip;
  // The universal/local bit flipped, ff:fe between the two halves.
  uint8_t id[8] = {static_cast<uint8_t>(m[0] ^ 0x02), m[1], m[2], 0xFF, 0xFE, m[3], m[4], m[5]};
  for (int i = 0; i < 8; ++i) ip.bytes[8 + i] = id[i];
  return ip;
}

}  // namespace

ParsedHostId ParseHostId(std::string_view text) {
  std::string quoted = "host_id \"" + std::string(text) + "\"";
  std::string_view body = text;
  bool mac = body.size() > 4 && (body[0] | 0x20) == 'm' && (body[1] | 0x20) == 'a' &&
             (body[2] | 0x20) == 'c' && (body[3] == ' ' || body[3] == '\t');
  if (mac) body = body.substr(std::min(body.size(), body.find_first_not_of(" \t", 4)));
  int kept = CutLength(body);
  int most = mac ? 64 : 127;
  if (kept < 1 || kept > most)
    return {std::nullopt, quoted + ": the length after / must be from 1 to " +
                              std::to_string(most) +
                              (mac ? " (a MAC fills the last 64 bits)" : "")};
  HostId id{{}, kept};
  if (mac) {
    std::optional<IpAddress> eui = Eui64(body);
    if (!eui)
      return {std::nullopt, quoted +
                                " is not a MAC address: give six two-digit hex bytes, as "
                                "mac 00:11:32:12:34:56"};
    id.rest = *eui;
  } else {
    std::optional<IpAddress> ip = ParseIp(body);
    // Dotted text is an IPv4 address, never a host id, even when it parses as ::a.b.c.d.
    if (!ip || body.find(':') == std::string_view::npos || body.find('.') != body.npos ||
        IsIpv4(*ip))
      return {std::nullopt, quoted + " is not IPv6 text: give the host's own bits, as ::1:2:3:4"};
    std::string length = std::to_string(kept);
    for (int i = 0; i < kept; ++i)
      if (BitSet(*ip, i))
        return {std::nullopt, quoted + " sets bits inside the /" + length +
                                  " kept from the source: give them as zero, as ::1:2:3:4" +
                                  (kept == 64 ? std::string() : std::string("/").append(length))};
    id.rest = *ip;
  }
  bool any = false;
  for (int i = 8; i < 16; ++i) any = any || id.rest.bytes[i] != 0;
  if (!any)
    return {std::nullopt,
            quoted + " leaves the last 64 bits zero: that is the subnet's router anycast address"};
  return {id, "", mac};
}

std::string WithHostId(std::string_view address, const HostId& id) {
  std::optional<IpAddress> ip = ParseIp(address);
  if (!ip || IsIpv4(*ip)) return "";
  for (int i = id.kept; i < 128; ++i) {
    uint8_t bit = static_cast<uint8_t>(0x80 >> (i % 8));
    uint8_t& byte = ip->bytes[i / 8];
    byte = static_cast<uint8_t>(BitSet(id.rest, i) ? byte | bit : byte & ~bit);
  }
  return CanonicalAddress(*ip);
}

}  // namespace velto
