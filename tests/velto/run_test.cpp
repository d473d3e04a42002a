#include "velto/run.h"

#include <gtest/gtest.h>

#include "tests/velto/lines.h"
#include "tests/velto/memory_api.h"
#include "velto/dnspod.h"

namespace velto {
namespace {

// Runs one after the other against DNSPod in memory, as the schedule would start them.
class Run : public ::testing::Test {
 protected:
  std::vector<std::string> runs(int n) {
    for (int i = 0; i < n; ++i) UpdateDdnsRecords(provider, config, probe, log.logger, state);
    return log.Take();
  }

  MemoryWorld world;
  DNSPod client{kMemoryToken, world.transport(), kMemoryOrigin};
  Provider provider = DnspodProvider(client);
  Probe probe = [this] { return GetPublicNetworkIp(world.transport(), kMemoryEcho); };
  Config config{kMemoryToken, {}};
  RunState state;
  CollectedLines log;
};

TEST_F(Run, UpdatesAtOnceThenReportsNoChange) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  world.api.AddRecord("example.org", {"2", "www", "A", "203.0.113.7"});  // already current
  config.DomainList = {{"example.org", "home"}, {"example.org", "www"}};
  EXPECT_EQ(runs(2), (std::vector<std::string>{succeeded("203.0.113.7", "home.example.org"),
                                               succeeded("203.0.113.7", "www.example.org"),
                                               unchanged("203.0.113.7")}));
  EXPECT_EQ(world.Count("/Record.List"), 2u);
  EXPECT_EQ(world.Count("/Record.Ddns"), 1u);  // none for the current record
  EXPECT_EQ(world.api.ValueOf("example.org", "1"), "203.0.113.7");
  EXPECT_EQ(state.lastPublicNetworkIp.Get(), "203.0.113.7");
}

TEST_F(Run, AFailureBesideASuccessIsNotRetried) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "missing"}, {"example.org", "home"}};
  EXPECT_EQ(runs(3),
            (std::vector<std::string>{failed("203.0.113.7", "missing.example.org"),
                                      succeeded("203.0.113.7", "home.example.org"),
                                      unchanged("203.0.113.7"), unchanged("203.0.113.7")}));
  EXPECT_EQ(world.Count("/Record.List"), 2u);
}

TEST_F(Run, WhenEveryRecordFailsTheNextRunTriesAgain) {
  config.DomainList = {{"nosuch.org", "home"}};
  EXPECT_EQ(runs(2), (std::vector<std::string>{failed("203.0.113.7", "home.nosuch.org"),
                                               failed("203.0.113.7", "home.nosuch.org")}));
  EXPECT_EQ(state.lastPublicNetworkIp.Get(), "");
}

TEST_F(Run, AFailedProbeWritesNothing) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  HttpReply html;
  html.body = "<html>rate limited</html>";
  world.Can(kMemoryEcho, html);
  EXPECT_EQ(runs(2), std::vector<std::string>{});
  EXPECT_EQ(world.Count("/Record.List"), 0u);
}

TEST_F(Run, OneNoChangeLinePerRunWhateverTheDomains) {
  for (const char* p : {"a", "b", "c"})
    world.api.AddRecord("example.org", {p, p, "A", "203.0.113.7"});
  config.DomainList = {{"example.org", "a"}, {"example.org", "b"}, {"example.org", "c"}};
  auto lines = runs(4);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), unchanged("203.0.113.7")), 3);
}

TEST_F(Run, FollowsANewAddress) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  state.lastPublicNetworkIp.Set("198.51.100.4");
  world.SetAddress("  203.0.113.9\r");
  EXPECT_EQ(runs(1), std::vector<std::string>{succeeded("203.0.113.9", "home.example.org")});
  EXPECT_EQ(world.api.ValueOf("example.org", "1"), "203.0.113.9");
}

TEST_F(Run, ProviderFaultsEndInFailedLinesAndTheNextRunGoesOn) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  auto body = [](std::string text) {
    HttpReply r;
    r.body = std::move(text);
    return r;
  };
  HttpReply redirects;
  redirects.error = Error{"Post \"https://dnsapi.test/Record.List\": stopped after 10 redirects"};
  HttpReply stalled;
  stalled.error = Error{"Post \"https://dnsapi.test/Record.List\": Operation timed out"};
  struct Case {
    const char* name;
    HttpReply list;
  } cases[] = {
      {"error status", body(R"({"status":{"code":"-1","message":"Login failed"}})")},
      {"not JSON", body("<html>oops</html>")},
      {"wrong types", body(R"({"status":{"code":true}})")},
      {"redirects forever", redirects},
      {"stalls past the limit", stalled},
  };
  for (const auto& c : cases) {
    world.Can("/Record.List", c.list);
    EXPECT_EQ(runs(1), std::vector<std::string>{failed("203.0.113.7", "home.example.org")})
        << c.name;
  }
  world.Uncan("/Record.List");
  EXPECT_EQ(runs(1), std::vector<std::string>{succeeded("203.0.113.7", "home.example.org")});
}

}  // namespace
}  // namespace velto
