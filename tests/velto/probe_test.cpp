#include "velto/probe.h"

#include <gtest/gtest.h>

#include "tests/velto/world.h"

namespace velto {
namespace {

using Probe = LoopbackWorld;

TEST_F(Probe, ReadsTheEchoedAddressInCanonicalForm) {
  struct Case {
    std::string body;
    int status;
    std::string address;  // empty: "ip not found"
  } cases[] = {
      {"203.0.113.7\n", 200, "203.0.113.7"},
      {"  2001:DB8::1 ", 200, "2001:db8::1"},
      {"::ffff:203.0.113.7", 200, "203.0.113.7"},
      {"::1.2.3.4", 200, "::102:304"},
      {"203.000.113.007", 200, "203.0.113.7"},
      {"\xC2\xA0"
       "198.51.100.1\r\n",
       200, "198.51.100.1"},
      {"198.51.100.1", 503, "198.51.100.1"},
      {"203.0.113.256", 200, ""},
      {"<html><body>203.0.113.7</body></html>", 200, ""},
      {"203.0.113.7 is your address", 200, ""},
      {"", 200, ""},
  };
  HttpClient http(clientSettings());
  for (const auto& c : cases) {
    echo->Override("/", fakes::CannedReply{c.status, c.body});
    AddressReply r = GetPublicNetworkIp(http, echoUrl());
    if (c.address.empty()) {
      ASSERT_TRUE(r.error) << c.body;
      EXPECT_EQ(r.error->message, "ip not found") << c.body;
      EXPECT_EQ(r.address, "");
    } else {
      EXPECT_FALSE(r.error) << c.body;
      EXPECT_EQ(r.address, c.address) << c.body;
    }
  }
}

TEST_F(Probe, PassesOnTheClientsError) {
  int port = echo->Port();
  echo.reset();
  HttpClient http(clientSettings());
  AddressReply r = GetPublicNetworkIp(http, "http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->message, "ip not found");
}

}  // namespace
}  // namespace velto
