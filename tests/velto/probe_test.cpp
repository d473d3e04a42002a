#include "velto/probe.h"

#include <gtest/gtest.h>

#include "tests/velto/memory_api.h"
#include "tests/velto/world.h"

namespace velto {
namespace {

TEST(Probe, ReadsTheEchoedAddressInCanonicalForm) {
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
  MemoryWorld world;
  for (const auto& c : cases) {
    HttpReply canned;
    canned.status = c.status;
    canned.body = c.body;
    world.Can(kMemoryEcho, canned);
    AddressReply r = GetPublicNetworkIp(world.transport(), kMemoryEcho);
    if (c.address.empty()) {
      ASSERT_TRUE(r.error) << c.body;
      EXPECT_EQ(r.error->message, "ip not found") << c.body;
      EXPECT_EQ(r.address, "");
    } else {
      EXPECT_FALSE(r.error) << c.body;
      EXPECT_EQ(r.address, c.address) << c.body;
    }
  }
  for (const auto& s : world.Seen()) {
    EXPECT_TRUE(s.request.ipv4Only);
    EXPECT_EQ(s.request.maxBody, settings::kEchoBodyLimit);
    EXPECT_FALSE(s.request.body);
  }
}

using ProbeOverLoopback = LoopbackWorld;

TEST_F(ProbeOverLoopback, PassesOnTheClientsError) {
  int port = echo->Port();
  echo.reset();
  HttpClient http(clientSettings());
  AddressReply r =
      GetPublicNetworkIp(HttpTransport(http), "http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->message, "ip not found");
}

TEST_F(ProbeOverLoopback, AsksADualStackServiceOverIpv4) {
  // One name, two addresses answering differently: only the IPv4 answer may come back.
  fakes::FakeEcho v6("2001:db8::6", "::1", echo->Port());
  if (v6.Port() != echo->Port()) GTEST_SKIP() << "no ::1 here";
  std::string url = "http://localhost:" + std::to_string(echo->Port()) + "/";
  {
    HttpClient http(clientSettings());  // gone before the servers, with its kept connections
    HttpReply direct =
        http.Exchange({"http://[::1]:" + std::to_string(echo->Port()) + "/", std::nullopt});
    ASSERT_FALSE(direct.error) << direct.error->message;
    ASSERT_EQ(direct.body, "2001:db8::6\n");
    v6.ClearRequests();
    AddressReply r = GetPublicNetworkIp(HttpTransport(http), url);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(r.address, "203.0.113.7");
  }
  // With the IPv4 side down, the probe fails rather than take the IPv6 answer.
  echo.reset();
  HttpClient http(clientSettings());
  EXPECT_TRUE(GetPublicNetworkIp(HttpTransport(http), url).error);
  EXPECT_TRUE(v6.Requests().empty());
}

}  // namespace
}  // namespace velto
