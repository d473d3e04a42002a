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
    if (c.canonical.empty()) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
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

TEST(HostId, TakesTheLast64BitsOnly) {
  struct Case {
    std::string_view text;
    std::string_view applied;  // to 2001:db8:1:2:aaaa:bbbb:cccc:dddd; empty: not a host id
  } cases[] = {
      {"::1:2:3:4", "2001:db8:1:2:1:2:3:4"},
      {"::1", "2001:db8:1:2::1"},
      {"::abcd:ef01:2345:6789", "2001:db8:1:2:abcd:ef01:2345:6789"},
      {"0:0:0:0:0:0:0:9", "2001:db8:1:2::9"},
      {"::ffff:0:0:1", "2001:db8:1:2:ffff::1"},  // its first 64 bits are zero: a host id
      {"::", ""},                                // the subnet's router anycast address
      {"1::1", ""},                              // bits in the prefix half
      {"0:0:0:1::1", ""},
      {"::ffff:1.2.3.4", ""},  // an IPv4-mapped address is no host id
      {"1.2.3.4", ""},
      {"::1:2:3:4/64", ""},
      {"fe80::1", ""},
      {"", ""},
      {"host", ""},
  };
  for (const auto& c : cases) {
    std::optional<HostId> id = ParseHostId(c.text);
    EXPECT_EQ(id.has_value(), !c.applied.empty()) << c.text;
    if (id) {
      EXPECT_EQ(WithHostId("2001:db8:1:2:aaaa:bbbb:cccc:dddd", *id), c.applied) << c.text;
    }
  }
  HostId id = *ParseHostId("::5");
  EXPECT_EQ(WithHostId("2001:DB8::1", id), "2001:db8::5");  // canonical, whatever came in
  EXPECT_EQ(WithHostId("203.0.113.7", id), "");
  EXPECT_EQ(WithHostId("", id), "");
}

}  // namespace
}  // namespace velto
