#include "velto/sources/probe.h"

#include <gtest/gtest.h>

#include "fakes/proxy.h"
#include "tests/velto/memory_api.h"
#include "tests/velto/virtual_time.h"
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

// Sources in memory, each with its answer and how long it takes in virtual time.
struct Sources {
  struct Source {
    std::string body;
    std::optional<std::string> error{};
    std::chrono::milliseconds takes{0};
  };
  VirtualTime time;
  bool v6 = false;  // the probe asks for IPv6
  std::map<std::string, Source> byUrl;
  std::vector<std::string> asked;
  std::vector<std::chrono::milliseconds> limits;
  Clocks clocks{[this] { return time.Now(); }, {}};
  Transport transport = [this](const HttpRequest& r) {
    asked.push_back(r.url);
    limits.push_back(r.timeout);
    EXPECT_EQ(r.ipv4Only, !v6);
    EXPECT_EQ(r.ipv6Only, v6);
    EXPECT_FALSE(r.credential);
    const Source& s = byUrl[r.url];
    time.Advance(std::min(s.takes, r.timeout));
    HttpReply reply;
    if (s.takes > r.timeout)
      reply.error = Error{"Get \"" + r.url + "\": Operation timed out"};
    else if (s.error)
      reply.error = Error{*s.error};
    else
      reply.body = s.body;
    return reply;
  };
};

TEST(ProbeSources, OnlyAPublicIpv4AddressCounts) {
  struct Case {
    std::string body;
    bool usable;
  } cases[] = {
      {"203.0.113.7", true},      {"198.51.100.1", true},   {"192.0.2.1", true},
      {"8.8.8.8\n", true},        {"100.63.255.255", true}, {"100.128.0.1", true},
      {"172.15.0.1", true},       {"172.32.0.1", true},     {"223.255.255.255", true},
      {"::ffff:1.2.3.4", true},   {"0.0.0.0", false},       {"0.1.2.3", false},
      {"127.0.0.1", false},       {"10.0.0.5", false},      {"172.16.0.1", false},
      {"172.31.255.255", false},  {"192.168.1.1", false},   {"100.64.0.1", false},
      {"100.127.255.254", false}, {"169.254.1.1", false},   {"224.0.0.1", false},
      {"239.1.1.1", false},       {"240.0.0.1", false},     {"255.255.255.255", false},
      {"2001:db8::1", false},     {"::1", false},           {"::ffff:10.0.0.1", false},
  };
  for (const auto& c : cases) {
    Sources w;
    w.byUrl["https://a.test/"] = {c.body};
    w.byUrl["https://b.test/"] = {"198.51.100.200"};
    EchoSources sources({"https://a.test/", "https://b.test/"});
    AddressReply r = ProbePublicIpv4(w.transport, sources, w.clocks);
    ASSERT_FALSE(r.error) << c.body;
    EXPECT_EQ(r.address == "198.51.100.200", !c.usable) << c.body << " gave " << r.address;
    EXPECT_EQ(r.passedOver.size(), c.usable ? 0u : 1u) << c.body;
  }
}

TEST(ProbeSources, OnlyAGlobalIpv6AddressCountsForIpv6) {
  struct Case {
    std::string body;
    bool usable;
  } cases[] = {
      {"2001:db8::1", true},  {"2400:3200::1", true}, {"2A00:1450:4001::200E", true},
      {"3fff:ffff::1", true}, {"203.0.113.7", false}, {"::ffff:203.0.113.7", false},
      {"fe80::1", false},     {"fd00::1", false},     {"fc00::1", false},
      {"::1", false},         {"::", false},          {"ff02::1", false},
      {"4000::1", false},     {"1fff::1", false},
  };
  for (const auto& c : cases) {
    Sources w;
    w.v6 = true;
    w.byUrl["https://a.test/"] = {c.body};
    w.byUrl["https://b.test/"] = {"2001:db8::200"};
    EchoSources sources({"https://a.test/", "https://b.test/"});
    AddressReply r = ProbePublicAddress(w.transport, sources, Family::V6, w.clocks);
    ASSERT_FALSE(r.error) << c.body;
    EXPECT_EQ(r.address == "2001:db8::200", !c.usable) << c.body << " gave " << r.address;
  }
  Sources w;
  w.v6 = true;
  w.byUrl["https://a.test/"] = {"2001:DB8:0:0::5"};
  EchoSources sources({"https://a.test/"});
  EXPECT_EQ(ProbePublicAddress(w.transport, sources, Family::V6, w.clocks).address, "2001:db8::5");
}

TEST(ProbeSources, FallsBackInOrderAndSaysWhyEachWasPassedOver) {
  Sources w;
  w.byUrl["https://a.test/"] = {"", "Get \"https://a.test/\": Could not resolve host: a.test"};
  w.byUrl["https://b.test/"] = {"<html>blocked</html>"};
  w.byUrl["https://c.test/"] = {"192.168.0.2"};
  w.byUrl["https://d.test/"] = {"2001:db8::9"};
  w.byUrl["https://e.test/"] = {" 203.0.113.70\r\n"};
  EchoSources sources({"https://a.test/", "https://b.test/", "https://c.test/", "https://d.test/",
                       "https://e.test/"});
  AddressReply r = ProbePublicIpv4(w.transport, sources, w.clocks);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.address, "203.0.113.70");
  EXPECT_EQ(r.passedOver,
            (std::vector<std::string>{
                "https://a.test/: Get \"https://a.test/\": Could not resolve host: a.test",
                "https://b.test/: ip not found",
                "https://c.test/: answered 192.168.0.2, which is not a public address",
                "https://d.test/: answered an IPv6 address, 2001:db8::9"}));

  Sources none;
  EchoSources all({"https://a.test/", "https://b.test/"});
  none.byUrl["https://a.test/"] = {"10.1.1.1"};
  none.byUrl["https://b.test/"] = {"", "refused"};
  AddressReply failed = ProbePublicIpv4(none.transport, all, none.clocks);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->message, "ip not found");
  EXPECT_EQ(failed.address, "");
  EXPECT_EQ(failed.passedOver.size(), 2u);
}

TEST(ProbeSources, AFailedSourceIsAskedLastForTenMinutes) {
  Sources w;
  w.byUrl["https://a.test/"] = {"", "down"};
  w.byUrl["https://b.test/"] = {"203.0.113.7"};
  EchoSources sources({"https://a.test/", "https://b.test/"});
  auto probeAt = [&](std::chrono::seconds at) {
    w.time.Advance(at -
                   std::chrono::duration_cast<std::chrono::seconds>(w.time.Now() - SteadyTime{}));
    w.asked.clear();
    return ProbePublicIpv4(w.transport, sources, w.clocks);
  };
  EXPECT_EQ(probeAt(std::chrono::seconds(0)).address, "203.0.113.7");
  EXPECT_EQ(w.asked, (std::vector<std::string>{"https://a.test/", "https://b.test/"}));
  probeAt(std::chrono::seconds(30));
  EXPECT_EQ(w.asked, std::vector<std::string>{"https://b.test/"});  // a costs nothing now
  probeAt(std::chrono::seconds(599));
  EXPECT_EQ(w.asked, std::vector<std::string>{"https://b.test/"});
  probeAt(std::chrono::seconds(601));
  EXPECT_EQ(w.asked, (std::vector<std::string>{"https://a.test/", "https://b.test/"}));
  // Demoted sources are still asked, last, when the others fail.
  w.byUrl["https://b.test/"] = {"", "down too"};
  w.byUrl["https://a.test/"] = {"203.0.113.8"};
  probeAt(std::chrono::seconds(630));  // a failed at 601: b first, then a, which answers
  EXPECT_EQ(w.asked, (std::vector<std::string>{"https://b.test/", "https://a.test/"}));
  AddressReply r = probeAt(std::chrono::seconds(660));
  EXPECT_EQ(w.asked, (std::vector<std::string>{"https://a.test/"}));
  EXPECT_EQ(r.address, "203.0.113.8");
}

TEST(ProbeSources, TheWholeListStaysWithinTwentySeconds) {
  Sources w;
  w.byUrl["https://a.test/"] = {"203.0.113.1", std::nullopt, std::chrono::seconds(15)};
  w.byUrl["https://b.test/"] = {"203.0.113.2", std::nullopt, std::chrono::seconds(15)};
  w.byUrl["https://c.test/"] = {"203.0.113.3", std::nullopt, std::chrono::seconds(1)};
  EchoSources sources({"https://a.test/", "https://b.test/", "https://c.test/"});
  SteadyTime start = w.time.Now();
  AddressReply r = ProbePublicIpv4(w.transport, sources, w.clocks);
  EXPECT_TRUE(r.error);
  EXPECT_EQ(w.time.Now() - start, std::chrono::seconds(20));
  EXPECT_EQ(w.limits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(10),
                                                              std::chrono::seconds(10)}));
  ASSERT_EQ(r.passedOver.size(), 3u);
  EXPECT_EQ(r.passedOver[2], "https://c.test/: not asked, the probe's 20 s were spent");
}

TEST(ProbeSources, TheLastExchangeGetsOnlyWhatIsLeftOfTheTwentySeconds) {
  Sources w;
  w.byUrl["https://a.test/"] = {"", "refused", std::chrono::seconds(7)};
  w.byUrl["https://b.test/"] = {"203.0.113.2", std::nullopt, std::chrono::seconds(15)};
  w.byUrl["https://c.test/"] = {"203.0.113.3", std::nullopt, std::chrono::seconds(1)};
  EchoSources sources({"https://a.test/", "https://b.test/", "https://c.test/"});
  AddressReply r = ProbePublicIpv4(w.transport, sources, w.clocks);
  EXPECT_EQ(r.address, "203.0.113.3");
  EXPECT_EQ(w.limits, (std::vector<std::chrono::milliseconds>{
                          std::chrono::seconds(10), std::chrono::seconds(10),
                          std::chrono::seconds(3)}));  // 20 - 7 - 10
}

TEST(ProbeSources, ASourceThatAnswersWhatIsNotPublicIsDemotedLikeOneThatFails) {
  Sources w;
  w.byUrl["https://a.test/"] = {"10.0.0.1"};
  w.byUrl["https://b.test/"] = {"203.0.113.7"};
  EchoSources sources({"https://a.test/", "https://b.test/"});
  EXPECT_EQ(ProbePublicIpv4(w.transport, sources, w.clocks).address, "203.0.113.7");
  w.asked.clear();
  w.time.Advance(std::chrono::seconds(30));
  EXPECT_EQ(ProbePublicIpv4(w.transport, sources, w.clocks).address, "203.0.113.7");
  EXPECT_EQ(w.asked, std::vector<std::string>{"https://b.test/"});
}

using ProbeOverLoopback = LoopbackWorld;

TEST_F(ProbeOverLoopback, AsksHttpsSourcesThroughTheProxy) {
  fakes::FakeEcho tlsEcho("198.51.100.33", "127.0.0.1", 0, &pki);
  fakes::FakeProxy proxy(api->Port(), [] { return std::string("192.0.2.99\n"); });
  proxy.Route("source.test", tlsEcho.Port());
  proxy.Route("dead.test", 0);
  HttpSettings s = clientSettings();
  s.environment = FakeEnvironment({{"HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy.Port())}});
  HttpClient http(s);
  EchoSources sources({"https://dead.test/", "https://source.test/"});
  AddressReply r = ProbePublicIpv4(HttpTransport(http), sources, Clocks{});
  ASSERT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(r.address, "198.51.100.33");
  EXPECT_EQ(
      r.passedOver,
      std::vector<std::string>{
          "https://dead.test/: Get \"https://dead.test/\": CONNECT tunnel failed, response 502"});
  ASSERT_EQ(tlsEcho.Requests().size(), 1u);
  EXPECT_EQ(tlsEcho.Requests()[0].host, "source.test");
}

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
