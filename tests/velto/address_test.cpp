/*
 * Puts tables of text through the address code and compares what comes back. ParseIp turns text
 * into bytes, which CanonicalAddress writes back as text and IsPublicAddress judges by range.
 * ParseHostId reads the host part of an IPv6 address, given as address bits or as a MAC, and
 * WithHostId joins it to the prefix of a probed address. A refused input shows as an empty
 * optional or an empty string, never as an exception these tests expect. The tests share no state
 * and need no order.
 */
#include "velto/base/address.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(Address, ParsesAndWritesTheCanonicalForm) {
  struct Case {
    std::string_view text;
    std::string_view canonical;  // empty: not an address
  } cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"203.000.113.007", "203.0.113.7"},
      {"010.1.1.1", "10.1.1.1"},  // decimal, never octal
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"203.0.113.256", ""},
      {"203.0.113", ""},
      {"203.0.113.7.", ""},
      {"203.0.113.7 x", ""},
      {"203..113.7", ""},
      {"+1.2.3.4", ""},
      {"0x1.2.3.4", ""},
      {"", ""},
      {"2001:DB8::1", "2001:db8::1"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // the first of two equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"::ffff:203.0.113.7", "203.0.113.7"},
      {"::FFFF:cb00:7107", "203.0.113.7"},
      {"::1.2.3.4", "::102:304"},
      {"64:ff9b::192.0.2.33", "64:ff9b::c000:221"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"1:2:3:4:5:6:7:1.2.3.4", ""},
      {"1:2:3:4:5:1.2.3.4", ""},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7:8:9", ""},
      {"1:2:3:4:5:6:7::8", ""},
      {"1:2:3:4:5:6:7:8::", ""},
      {"1::2::3", ""},
      {":1::2", ""},
      {"1:2", ""},
      {"12345::", ""},
      {"fe80::1%eth0", ""},
      {"2001:db8::/32", ""},
      {"[::1]", ""},
      {"g::1", ""},
  };
  for (const auto& c : cases) {
    auto parsed = ParseIp(c.text);
    // A refused row ends here. Without the continue it would go on to the ASSERT_TRUE below, which
    // needs a parsed address.
    if (c.canonical.empty()) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    // An ASSERT, since the next line dereferences the optional. A failure here leaves the test, so
    // the rows after it are not tried.
    ASSERT_TRUE(parsed) << c.text;
    std::string canonical = CanonicalAddress(*parsed);
    EXPECT_EQ(canonical, c.canonical) << c.text;
    auto again = ParseIp(canonical);
    ASSERT_TRUE(again) << canonical;
    EXPECT_EQ(again->bytes, parsed->bytes) << canonical;
  }
}

TEST(IsPublicAddress, KnowsTheSpecialRangesToTheirEdges) {
  struct Case {
    const char* address;
    bool isPublic;
  } cases[] = {
      {"0.255.255.255", false},
      {"1.0.0.0", true},
      {"169.253.255.255", true},
      {"169.254.0.1", false},
      {"169.255.0.1", true},
      {"192.0.0.1", false},
      {"192.0.0.255", false},
      {"192.0.1.1", true},
      {"192.0.2.1", true},
      {"192.88.98.255", true},
      {"192.88.99.1", false},
      {"192.88.100.0", true},
      {"198.17.255.255", true},
      {"198.18.0.0", false},
      {"198.19.255.255", false},
      {"198.20.0.0", true},
      {"198.51.100.1", true},
      {"203.0.113.1", true},
      {"2001::1", false},
      {"2001:1ff:ffff::1", false},
      {"2001:200::1", true},
      {"2001:db8::1", true},
      {"2001:db7::1", true},
      {"2400:cb00::1", true},
      {"3fff:ffff::1", true},
      {"4000::1", false},
      {"1fff::1", false},
      {"fc00::1", false},
      {"fe80::1", false},
      // 6to4 is as public as the IPv4 address it carries.
      {"2002::1", false},
      {"2002:c0a8:101::1", false},
      {"2002:a00:1::1", false},
      {"2002:ac10::1", false},
      {"2002:cb00:7107::1", true},
      {"2002:101:101::1", true},
      // 3fff::/20 is a documentation prefix, and nothing past it.
      {"3fff::1", false},
      {"3fff:fff:ffff::1", false},
      {"3fff:1000::1", true},
  };
  for (const auto& c : cases) {
    auto parsed = ParseIp(c.address);
    ASSERT_TRUE(parsed) << c.address;
    EXPECT_EQ(IsPublicAddress(*parsed), c.isPublic) << c.address;
  }
}

// The source gives the bits before the cut, 64 unless /N says otherwise, and the host id gives the
// rest. With /127 only the last bit comes from the id, so ...aaaa and ::1 make ...aaab. With /60
// the source's group 12ff keeps 12f and takes the id's 3, giving 12f3. A MAC's first byte 00
// becomes 02, so 00:11:32:12:34:56 ends the address as 211:32ff:fe12:3456.
TEST(HostId, KeepsTheSourcesPrefixAndTakesTheRest) {
  struct Case {
    std::string_view text;
    std::string_view source;   // the probed address
    std::string_view applied;  // empty: not a host id
  } cases[] = {
      {"::1:2:3:4", "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2:1:2:3:4"},
      {"::1", "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::1"},
      {"0:0:0:0:0:0:0:9", "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::9"},
      {"::ffff:0:0:1", "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2:ffff::1"},
      {"::1:2:3:4/64", "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2:1:2:3:4"},
      // A delegated /56: the subnet id 0x34 in bits 56-63, the source's own there replaced.
      {"::34:211:32ff:fe12:3456/56", "2001:db8:1200:ff:1::1",
       "2001:db8:1200:34:211:32ff:fe12:3456"},
      {"::5/48", "2001:db8:1:2:aaaa::1", "2001:db8:1::5"},
      // Sub-byte cuts: a /60 keeps the high nibble of the fourth group's low byte.
      {"::3:0:0:0:7/60", "2001:db8:0:12ff::1", "2001:db8:0:12f3::7"},
      {"::1:0:0:0:7/63", "2001:db8:0:fffe::1", "2001:db8:0:ffff::7"},
      {"::1/127", "2001:db8::aaaa", "2001:db8::aaab"},
      {"::1/96", "2001:db8::1:2:3:4", "2001:db8::1:2:0:1"},
      // A MAC's EUI-64 identifier: the universal/local bit flipped, ff:fe in the middle.
      {"mac 00:11:32:12:34:56", "2001:db8:1:2::1", "2001:db8:1:2:211:32ff:fe12:3456"},
      {"MAC 02-11-32-AB-cd-EF", "2001:db8:1:2::1", "2001:db8:1:2:11:32ff:feab:cdef"},
      {"mac 00:11:32:12:34:56/56", "2001:db8:1200:ff::1", "2001:db8:1200:0:211:32ff:fe12:3456"},
      {"::", "2001:db8::1", ""},               // the subnet's router anycast address
      {"::34:0:0:0:0/56", "2001:db8::1", ""},  // the same, on subnet 0x34
      {"1::1", "2001:db8::1", ""},             // bits in the kept half
      {"0:0:0:1::1", "2001:db8::1", ""},
      {"::100:0:0:0:1/56", "2001:db8::1", ""},  // bit 55 set, inside the /56
      {"::10:0:0:0:1/60", "2001:db8::1", ""},   // bit 59 set, inside the /60
      {"::1/0", "2001:db8::1", ""},
      {"::1/128", "2001:db8::1", ""},
      {"::1/", "2001:db8::1", ""},
      {"::1/x", "2001:db8::1", ""},
      {"mac 00:11:32:12:34:56/65", "2001:db8::1", ""},  // a MAC fills the last 64 bits
      {"mac 00:11:32:12:34", "2001:db8::1", ""},
      {"mac 00:11-32:12:34:56", "2001:db8::1", ""},  // two separators
      {"mac 00:11:32:12:34:5g", "2001:db8::1", ""},
      {"mac 0011.3212.3456", "2001:db8::1", ""},
      {"::ffff:1.2.3.4", "2001:db8::1", ""},  // an IPv4-mapped address is no host id
      {"::1.2.3.4", "2001:db8::1", ""},
      {"1.2.3.4", "2001:db8::1", ""},
      {"fe80::1", "2001:db8::1", ""},
      {"", "2001:db8::1", ""},
      {"host", "2001:db8::1", ""},
  };
  for (const auto& c : cases) {
    ParsedHostId parsed = ParseHostId(c.text);
    EXPECT_EQ(parsed.id.has_value(), !c.applied.empty()) << c.text;
    // Exactly one of the two is there, an id or a problem, so a caller may test either.
    EXPECT_EQ(parsed.problem.empty(), parsed.id.has_value()) << c.text;
    if (parsed.id) {
      EXPECT_EQ(WithHostId(c.source, *parsed.id), c.applied) << c.text;
      // Taking three characters from position 0 is valid for text of any length. The table spells
      // the word only as mac or MAC; a row with another spelling would need this line extended.
      EXPECT_EQ(parsed.fromMac, c.text.substr(0, 3) == "mac" || c.text.substr(0, 3) == "MAC");
    }
  }
  // The id is taken once and put on three sources. An IPv4 source and an empty one have no IPv6
  // prefix to keep, and both give an empty string.
  HostId id = *ParseHostId("::5").id;
  EXPECT_EQ(WithHostId("2001:DB8::1", id), "2001:db8::5");  // canonical, whatever came in
  EXPECT_EQ(WithHostId("203.0.113.7", id), "");
  EXPECT_EQ(WithHostId("", id), "");
}

// The whole message is compared, so its wording is part of what is tested. Each message quotes the
// host id as it was given, and its advice repeats the length only where one was written: ::1:2:3:4
// for 1::9, but ::1:2:3:4/56 for the /56 row. The upper limit named depends on the form, 127 for
// address bits and 64 for a MAC.
TEST(HostId, SaysWhatIsWrong) {
  struct Case {
    std::string_view text, problem;
  } cases[] = {
      {"1::9",
       "host_id \"1::9\" sets bits inside the /64 kept from the source: give them as "
       "zero, as ::1:2:3:4"},
      {"::100:0:0:0:1/56",
       "host_id \"::100:0:0:0:1/56\" sets bits inside the /56 kept from the "
       "source: give them as zero, as ::1:2:3:4/56"},
      {"::1/128", "host_id \"::1/128\": the length after / must be from 1 to 127"},
      {"mac 00:11:32:12:34:56/80",
       "host_id \"mac 00:11:32:12:34:56/80\": the length after / must "
       "be from 1 to 64 (a MAC fills the last 64 bits)"},
      {"mac 00:11:32",
       "host_id \"mac 00:11:32\" is not a MAC address: give six two-digit hex "
       "bytes, as mac 00:11:32:12:34:56"},
      {"1.2.3.4", "host_id \"1.2.3.4\" is not IPv6 text: give the host's own bits, as ::1:2:3:4"},
      {"::",
       "host_id \"::\" leaves the last 64 bits zero: that is the subnet's router anycast "
       "address"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHostId(c.text).problem, c.problem) << c.text;
}

}  // namespace
}  // namespace velto
