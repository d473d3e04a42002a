#include "velto/run/run.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "tests/velto/lines.h"
#include "tests/velto/memory_api.h"
#include "tests/velto/virtual_time.h"
#include "velto/dnspod/dnspod.h"
#include "velto/run/schedule.h"
#include "velto/sources/probe.h"

namespace velto {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Runs one after the other, 30 virtual seconds apart, against DNSPod in memory.
class Run : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TZ", "UTC0", 1); }

  // `n` runs, the first now; the lines they wrote.
  std::vector<std::string> runs(int n) {
    for (int i = 0; i < n; ++i) {
      if (started++ > 0) time.Advance(seconds(30));
      UpdateDdnsRecords(provider, config, probe, log.logger, state, clocks);
    }
    return log.Take();
  }
  // Minutes since the start at which each Record.List call was made.
  std::vector<double> listCalls() const { return callTimes; }
  HttpReply body(std::string text) {
    HttpReply r;
    r.body = std::move(text);
    return r;
  }

  MemoryWorld world;
  VirtualTime time;
  std::vector<double> callTimes;
  Transport counting = [this](const HttpRequest& r) {
    if (r.url.ends_with("/Record.List")) callTimes.push_back(time.Seconds() / 60);
    return world.transport()(r);
  };
  DNSPod client{kMemoryToken, counting, kMemoryOrigin};
  Provider provider = DnspodProvider(client);
  Probe probe = [this](Family) { return GetPublicNetworkIp(world.transport(), kMemoryEcho); };
  Config config{kMemoryToken, {}};
  RunState state;
  CollectedLines log;
  Clocks clocks = time.virtualWall();
  int started = 0;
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
  EXPECT_EQ(state.a.sources["web"].lastPublicNetworkIp.Get(), "203.0.113.7");
}

TEST_F(Run, SourcesThatDisagreeWriteNothingAndAreToldAfterThreeRuns) {
  // 4.ipw.cn sees the line's address; api.ipify.org, routed through a proxy, its exit.
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  config.Verbose = true;
  bool disputed = true;
  probe = [&disputed](Family) {
    AddressReply r{"203.0.113.7", std::nullopt};
    r.from = "https://4.ipw.cn/";
    if (disputed)
      r.disputed = Disagreement{"203.0.113.7", "4.ipw.cn", "198.51.100.9", "api.ipify.org"};
    return r;
  };
  std::vector<RunReport> reports;
  auto run = [&] {
    if (started++ > 0) time.Advance(seconds(30));
    UpdateDdnsRecords(provider, config, probe, log.logger, state, clocks,
                      [&reports](const RunReport& r) { reports.push_back(r); });
    return log.Take();
  };
  const std::string said =
      "public address: sources disagree: 203.0.113.7 (4.ipw.cn) vs 198.51.100.9 (api.ipify.org): "
      "nothing is written this run\n";
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run(), std::vector<std::string>{said});
    EXPECT_FALSE(reports.back().everyNameHolds);
    // Told as failing from the third run on; the notifier tells it once.
    ASSERT_EQ(reports.back().names.size(), i >= 3 ? 1u : 0u);
    if (i >= 3) {
      const NameResult& n = reports.back().names[0];
      EXPECT_FALSE(n.ok);
      EXPECT_EQ(n.failures, static_cast<unsigned>(i));
      EXPECT_EQ(n.reason,
                "sources disagree: 203.0.113.7 (4.ipw.cn) vs 198.51.100.9 (api.ipify.org): a proxy "
                "on this host or router may route one of them; give velto direct routes to both, "
                "or set ipv4 = web URL");
    }
  }
  EXPECT_EQ(world.Count("/Record.List"), 0u);  // not even asked
  EXPECT_EQ(world.api.ValueOf("example.org", "1"), "198.51.100.4");
  // They agree: the record is set, and the name is told as holding.
  disputed = false;
  EXPECT_EQ(run(), std::vector<std::string>{succeeded("203.0.113.7", "home.example.org")});
  ASSERT_EQ(reports.back().names.size(), 1u);
  EXPECT_TRUE(reports.back().names[0].ok);
  // A name that already held the address is told so too, without a call.
  disputed = true;
  for (int i = 0; i < 3; ++i) run();
  disputed = false;
  size_t calls = world.Count("/Record.List");
  EXPECT_EQ(run(), std::vector<std::string>{unchanged("203.0.113.7")});
  EXPECT_EQ(world.Count("/Record.List"), calls);
  ASSERT_EQ(reports.back().names.size(), 1u);
  EXPECT_TRUE(reports.back().names[0].ok);
  EXPECT_EQ(reports.back().names[0].value, "203.0.113.7");
}

TEST_F(Run, RunsAWatchStartsBetweenTicksWriteNoMoreNoChangeLines) {
  world.api.AddRecord("example.org", {"1", "home", "A", "203.0.113.7"});
  config.DomainList = {{"example.org", "home"}};
  auto at = [&](int second) {
    time.Advance(seconds(second) - (time.Now() - SteadyTime{}));
    UpdateDdnsRecords(provider, config, probe, log.logger, state, clocks);
    return log.Take();
  };
  const std::vector<std::string> none, one = {unchanged("203.0.113.7")};
  EXPECT_EQ(at(0), std::vector<std::string>{succeeded("203.0.113.7", "home.example.org")});
  EXPECT_EQ(at(30), one);   // the tick
  EXPECT_EQ(at(31), none);  // a file rewritten, an address re-added: a run, and no line
  EXPECT_EQ(at(45), none);
  EXPECT_EQ(at(60), one);  // the next tick
  EXPECT_EQ(at(90), one);
}

TEST_F(Run, RetriesOnlyTheNameThatFailed) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  world.api.AddRecord("example.org", {"2", "www", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}, {"example.org", "www"}};
  HttpReply down;
  down.error = Error{"Post \"https://dnsapi.test/Record.List\": Connection refused"};
  world.Can("/Record.List", down);
  world.Can("/Record.List", down);
  std::vector<std::string> first;
  {
    // Only the first name's call fails.
    int calls = 0;
    Transport once = [&](const HttpRequest& r) {
      if (r.url.ends_with("/Record.List") && calls++ == 0) return down;
      world.Uncan("/Record.List");
      return world.transport()(r);
    };
    DNSPod other{kMemoryToken, once, kMemoryOrigin};
    Provider p = DnspodProvider(other);
    UpdateDdnsRecords(p, config, probe, log.logger, state, clocks);
    started++;
    first = log.Take();
  }
  EXPECT_EQ(first, (std::vector<std::string>{failed("203.0.113.7", "home.example.org"),
                                             succeeded("203.0.113.7", "www.example.org")}));
  world.Forget();
  EXPECT_EQ(runs(1), std::vector<std::string>{succeeded("203.0.113.7", "home.example.org")});
  EXPECT_EQ(world.Count("/Record.List"), 1u);  // www holds the address: not asked again
  EXPECT_EQ(runs(1), std::vector<std::string>{unchanged("203.0.113.7")});
}

TEST_F(Run, BacksOffWhileANameKeepsFailing) {
  world.api.AddRecord("nosuch.org", {"1", "www", "A", "198.51.100.4"});
  config.DomainList = {{"nosuch.org", "home"}};  // code 10 (no records) every time
  auto lines = runs(2 * 60 * 2);                 // two hours
  EXPECT_EQ(listCalls(), (std::vector<double>{0, 0.5, 1.5, 3.5, 7.5, 15.5, 31.5, 61.5, 91.5}));
  EXPECT_EQ(lines.size(), listCalls().size());
  for (const auto& l : lines) EXPECT_EQ(l, failed("203.0.113.7", "home.nosuch.org"));
  EXPECT_EQ(state.a.sources["web"].lastPublicNetworkIp.Get(), "");
}

TEST_F(Run, ANewAddressMakesANameDueUnlessItKeepsFailing) {
  world.api.AddRecord("example.org", {"2", "www", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  runs(6);  // 0, 0.5, 1.5 minutes: failing, then waiting for 3.5
  ASSERT_EQ(listCalls().size(), 3u);
  world.SetAddress("203.0.113.9");
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  EXPECT_EQ(runs(1), std::vector<std::string>{});  // three failures in a row: it keeps waiting
  EXPECT_EQ(runs(1), std::vector<std::string>{succeeded("203.0.113.9", "home.example.org")});
  world.SetAddress("203.0.113.10");
  HttpReply busy = body(fakes::StatusJson("-99", "paused"));
  world.Can("/Record.List", busy);
  runs(2);  // after a success the first failure is retried at the next run
  EXPECT_EQ(listCalls().size(), 6u);
  world.SetAddress("203.0.113.11");
  runs(1);  // two failures in a row: a new address waits for the back-off (1 minute)
  EXPECT_EQ(listCalls().size(), 6u);
}

TEST_F(Run, AWrongTokenHoldsEveryNameAndTheHoldGrows) {
  world.api.SetToken("12345,another-token");
  for (char c = '0'; c <= '9'; ++c) config.DomainList.push_back({"example.org", {'n', c}});
  auto lines = runs(8 * 120);  // eight hours
  // One call per hold: 60, 120, 240 minutes, and no burst of ten.
  EXPECT_EQ(listCalls(), (std::vector<double>{0, 60, 180, 420}));
  EXPECT_EQ(lines, std::vector<std::string>(4, failed("203.0.113.7", "n0.example.org")));
}

TEST_F(Run, AHoldOutlastsANewAddress) {
  world.api.SetToken("12345,another-token");
  config.DomainList = {{"example.org", "home"}};
  runs(2);
  world.SetAddress("203.0.113.9");
  EXPECT_EQ(runs(100), std::vector<std::string>{});  // 50 minutes into the hour
  EXPECT_EQ(listCalls().size(), 1u);
  runs(40);
  EXPECT_EQ(listCalls(), (std::vector<double>{0, 60}));
}

TEST_F(Run, ADomainRefusalHoldsThatDomainsNamesOnly) {
  world.api.AddRecord("b.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"a.org", "home"}, {"a.org", "www"}, {"b.org", "home"}};
  HttpReply banned = body(fakes::StatusJson("-15", "Domain banned"));
  int aCalls = 0;
  Transport split = [&](const HttpRequest& r) {
    if (r.body && r.body->starts_with("domain=a.org")) {
      aCalls++;
      return banned;
    }
    return world.transport()(r);
  };
  DNSPod other{kMemoryToken, split, kMemoryOrigin};
  provider = DnspodProvider(other);
  EXPECT_EQ(runs(1), (std::vector<std::string>{failed("203.0.113.7", "home.a.org"),
                                               succeeded("203.0.113.7", "home.b.org")}));
  EXPECT_EQ(aCalls, 1);  // www.a.org is not asked
  EXPECT_EQ(runs(119), std::vector<std::string>(119, unchanged("203.0.113.7")));
  EXPECT_EQ(aCalls, 1);
  EXPECT_EQ(runs(1), (std::vector<std::string>{failed("203.0.113.7", "home.a.org")}));
  EXPECT_EQ(aCalls, 2);
}

TEST_F(Run, ProviderFaultsFailTheNameAndTheDaemonGoesOn) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  HttpReply redirects, stalled;
  redirects.error = Error{"Post \"https://dnsapi.test/Record.List\": stopped after 10 redirects"};
  stalled.error = Error{"Post \"https://dnsapi.test/Record.List\": Operation timed out"};
  struct Case {
    const char* name;
    HttpReply list;
  } cases[] = {
      {"not JSON", body("<html>oops</html>")},
      {"a captive portal", body("<html><form action=login>Wi-Fi</form></html>")},
      {"wrong types", body(R"({"status":{"code":true}})")},
      {"code as a number", body(R"({"status":{"code":1}})")},
      {"no status", body(R"({"records":[]})")},
      {"unknown code", body(fakes::StatusJson("3", "unknown error"))},
      {"redirects forever", redirects},
      {"stalls past the limit", stalled},
  };
  for (const auto& c : cases) {
    RunState fresh;
    world.Can("/Record.List", c.list);
    UpdateDdnsRecords(provider, config, probe, log.logger, fresh, clocks);
    EXPECT_EQ(log.Take(), std::vector<std::string>{failed("203.0.113.7", "home.example.org")})
        << c.name;
    std::lock_guard<std::mutex> hold(fresh.lock);
    EXPECT_EQ(fresh.a.names[0].failures, 1u) << c.name;
    EXPECT_FALSE(fresh.account.active) << c.name;
  }
  world.Uncan("/Record.List");
  EXPECT_EQ(runs(1), std::vector<std::string>{succeeded("203.0.113.7", "home.example.org")});
}

TEST_F(Run, AnAllocationFailureFailsOnlyThatName) {
  world.api.AddRecord("example.org", {"2", "www", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}, {"example.org", "www"}};
  Provider real = provider;
  provider.list = [&](const DomainConfig& name, const std::string& type) {
    if (name.Prefix == "home") throw std::bad_alloc();
    return real.list(name, type);
  };
  EXPECT_EQ(runs(1), (std::vector<std::string>{failed("203.0.113.7", "home.example.org"),
                                               succeeded("203.0.113.7", "www.example.org")}));
  probe = [](Family) -> AddressReply { throw std::bad_alloc(); };
  EXPECT_EQ(runs(1), std::vector<std::string>{});
}

TEST_F(Run, VerboseSaysWhyAndNeverShowsTheToken) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "missing"}, {"example.org", "home"}};
  config.Verbose = true;
  EXPECT_EQ(runs(1), (std::vector<std::string>{
                         failed("203.0.113.7", "missing.example.org"),
                         "missing.example.org: record not found (DNSPod code 10: No records)\n",
                         succeeded("203.0.113.7", "home.example.org")}));

  HttpReply html = body("<html>rate limited</html>");
  world.Can(kMemoryEcho, html);
  EXPECT_EQ(runs(1), std::vector<std::string>{"public address: ip not found\n"});
  world.Uncan(kMemoryEcho);

  // A refusal that echoes the token, then a hold's start and end.
  world.Can("/Record.List",
            body(fakes::StatusJson("-1", "Login failed for 12345,0123456789abcdef")));
  world.SetAddress("203.0.113.9");
  EXPECT_EQ(runs(1),
            (std::vector<std::string>{
                failed("203.0.113.9", "missing.example.org"),
                "missing.example.org: DNSPod code -1: Login failed for 12345,***\n",
                "missing.example.org: an account of dnspod.com is refused on the mainland site: "
                "if it is one, set service = international\n",
                "the provider refused the account (DNSPod code -1: Login failed for 12345,***): "
                "no calls for any name for 60 minutes, until 2026/01/02 04:05:05\n"}));
  world.Uncan("/Record.List");
  auto later = runs(120);
  ASSERT_GE(later.size(), 2u);
  EXPECT_EQ(later[0], "the hold on the account has ended: calls resume\n");
  for (const auto& l : later) EXPECT_EQ(l.find("0123456789abcdef"), std::string::npos) << l;
}

TEST_F(Run, WithoutVerboseOnlyTheThreeLines) {
  world.api.SetToken("12345,another-token");
  config.DomainList = {{"example.org", "home"}};
  HttpReply html = body("<html>rate limited</html>");
  world.Can(kMemoryEcho, html);
  EXPECT_EQ(runs(1), std::vector<std::string>{});
  world.Uncan(kMemoryEcho);
  EXPECT_EQ(runs(200), std::vector<std::string>(2, failed("203.0.113.7", "home.example.org")));
}

TEST_F(Run, HoldsKeepMonotonicTimeWhateverTheWallClockDoes) {
  world.api.SetToken("12345,another-token");
  config.DomainList = {{"example.org", "home"}};
  int calls = 0;
  clocks.wall = [&] {  // jumps a day back and forth at every look
    return std::chrono::system_clock::from_time_t(1767323045 + (calls++ % 2 ? 86400 : -86400));
  };
  runs(121);
  EXPECT_EQ(listCalls(), (std::vector<double>{0, 60}));
}

TEST_F(Run, AHoldDoublesOnlyOnARepeatAndNeverPassesSixHours) {
  config.DomainList = {{"example.org", "home"}};
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  auto holdLength = [&] {
    std::lock_guard<std::mutex> hold(state.lock);
    return state.account.length.count();
  };
  world.api.SetToken("12345,another-token");  // code -1 from now on
  runs(1);
  std::vector<long> lengths = {holdLength()};
  for (int hours = 0; hours < 30; ++hours) {
    runs(120);
    if (lengths.back() != holdLength()) lengths.push_back(holdLength());
  }
  EXPECT_EQ(lengths, (std::vector<long>{60, 120, 240, 360}));  // capped at six hours

  // A success ends the doubling: the next refusal starts again at an hour.
  world.api.SetToken(kMemoryToken);
  world.SetAddress("203.0.113.20");
  runs(12 * 120);
  EXPECT_EQ(state.a.names[0].held, "203.0.113.20");
  world.api.SetToken("12345,another-token");
  world.SetAddress("203.0.113.21");
  runs(1);
  EXPECT_EQ(holdLength(), 60);

  // A failure of another kind between two refusals: the second starts at an hour too.
  runs(121);  // the hold ends, the refusal comes again: 120 minutes
  EXPECT_EQ(holdLength(), 120);
  world.api.SetToken(kMemoryToken);
  world.Can("/Record.List", body(fakes::StatusJson("-99", "paused")));  // the name's failure
  runs(4 * 120 + 1);
  world.Uncan("/Record.List");
  world.api.SetToken("12345,another-token");
  for (int i = 0; i < 120 && !state.account.active; ++i) runs(1);  // the name's back-off ends
  EXPECT_EQ(holdLength(), 60);
}

TEST_F(Run, AnyAccountRefusalAfterAnotherDoublesTheHoldWhateverItsCode) {
  // A bad token, then a locked account: 60 minutes, then 120.
  config.DomainList = {{"example.org", "home"}};
  world.Can("/Record.List", body(fakes::StatusJson("-1", "Login failed")));
  runs(1);
  EXPECT_EQ(state.account.length, minutes(60));
  world.Can("/Record.List", body(fakes::StatusJson("83", "Account locked")));
  runs(121);
  EXPECT_EQ(listCalls(), (std::vector<double>{0, 60}));
  EXPECT_EQ(state.account.length, minutes(120));
  EXPECT_EQ(state.account.code, "83");
}

TEST_F(Run, AFailedReListingPutsTheNameOnItsBackOff) {
  // The name holds the address; at its hourly re-listing the list fails, and from then on it
  // is a failing name: tried the next cycle, then 1, 2 and 4 minutes later.
  world.api.AddRecord("example.org", {"1", "home", "A", "203.0.113.7"});
  config.DomainList = {{"example.org", "home"}};
  runs(1);
  runs(2 * 60);  // the re-listing at minute 60 finds it still holding
  ASSERT_EQ(listCalls(), (std::vector<double>{0, 60}));
  callTimes.clear();
  world.Can("/Record.List", body(fakes::StatusJson("3", "Unknown error")));
  runs(2 * 70);
  std::vector<double> calls = listCalls();
  ASSERT_GE(calls.size(), 5u);
  std::vector<double> first(calls.begin(), calls.begin() + 5);
  EXPECT_EQ(first, (std::vector<double>{120, 120.5, 121.5, 123.5, 127.5}));
  EXPECT_EQ(state.a.names[0].held, "");  // it may hold anything now
}

TEST_F(Run, EveryVerboseLineIsCleanedWhateverWroteIt) {
  // A provider's message with C1 and C0 controls, in the failure's line and in the hold's.
  config.DomainList = {{"example.org", "home"}};
  config.Verbose = true;
  world.Can("/Record.List", body(fakes::StatusJson("-8",
                                                   "bad\xC2\x9B"
                                                   "31m\x1b]0;x\ntoken")));
  probe = [](Family) {
    AddressReply r{"203.0.113.7", std::nullopt};
    r.passedOver = {"http://a.test/: answered \xC2\x85nothing\r"};
    return r;
  };
  std::vector<std::string> lines = runs(1);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "public address: http://a.test/: answered \\x85nothing\\x0d\n");
  EXPECT_EQ(lines[1], failed("203.0.113.7", "home.example.org"));
  EXPECT_EQ(lines[2], "home.example.org: DNSPod code -8: bad\\x9b31m\\x1b]0;x\\x0atoken\n");
  EXPECT_TRUE(
      lines[3].starts_with("the provider refused example.org (DNSPod code -8: "
                           "bad\\x9b31m\\x1b]0;x\\x0atoken): no calls"))
      << lines[3];
  for (const auto& l : lines) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
}

TEST_F(Run, InTheJournalAFailedLineIsAnErrorAndASuccessIsInfo) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}, {"example.org", "gone"}};
  config.Verbose = true;
  std::vector<std::string> lines;
  Logger journal([&](std::string_view l) { lines.emplace_back(l.substr(0, 3)); }, fixedWall(),
                 true);
  UpdateDdnsRecords(provider, config, probe, journal, state, clocks);
  // 刷新成功, 刷新失败, then its reason.
  EXPECT_EQ(lines, (std::vector<std::string>{"<6>", "<3>", "<4>"}));
}

TEST_F(Run, ALongProviderMessageIsCutInItsReasonLine) {
  config.DomainList = {{"example.org", "home"}};
  config.Verbose = true;
  world.Can("/Record.List", body(fakes::StatusJson("3", std::string(600, 'm'))));
  std::vector<std::string> lines = runs(1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "home.example.org: DNSPod code 3: " + std::string(512, 'm') + "…\n");
}

// A dual-WAN router: each line's record from its own WAN, each source asked once a run.
TEST_F(Run, EachSectionsSourceSetsItsOwnLine) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4", "电信", "10000"});
  world.api.AddRecord("example.org", {"2", "home", "A", "198.51.100.4", "联通", "10001"});
  world.api.AddRecord("example.org", {"3", "www", "A", "198.51.100.4", "电信", "10000"});
  auto via = [](const char* name) { return AddressSource{AddressSource::Kind::Web, name}; };
  DomainConfig ct{"example.org", "home", {"A"}, "电信"}, cu{"example.org", "home", {"A"}, "联通"},
      www{"example.org", "www", {"A"}, "电信"};
  ct.Ipv4Source = www.Ipv4Source = via("pppoe-ct");
  cu.Ipv4Source = via("pppoe-cu");
  config.DomainList = {ct, cu, www};
  std::map<std::string, std::string> answers = {{"web via pppoe-ct", "203.0.113.10"},
                                                {"web via pppoe-cu", "198.51.100.20"}};
  std::map<std::string, int> asked;
  SourceProbe each = [&](const AddressSource& source, Family, const std::string&) {
    std::string name = SourceName(source);
    asked[name]++;
    if (answers[name].empty()) return AddressReply{{}, Error{name + " is down"}};
    return AddressReply{answers[name], std::nullopt};
  };
  auto run = [&] {
    if (started++ > 0) time.Advance(seconds(30));
    UpdateDdnsRecords(provider, config, each, log.logger, state, clocks);
    return log.Take();
  };
  EXPECT_EQ(run(), (std::vector<std::string>{succeeded("203.0.113.10", "home.example.org"),
                                             succeeded("203.0.113.10", "www.example.org"),
                                             succeeded("198.51.100.20", "home.example.org")}));
  EXPECT_EQ(world.api.ValueOf("example.org", "1"), "203.0.113.10");
  EXPECT_EQ(world.api.ValueOf("example.org", "2"), "198.51.100.20");
  EXPECT_EQ(world.api.ValueOf("example.org", "3"), "203.0.113.10");
  EXPECT_EQ(asked, (std::map<std::string, int>{{"web via pppoe-ct", 1}, {"web via pppoe-cu", 1}}));
  // Each source keeps its own no-change line.
  EXPECT_EQ(run(),
            (std::vector<std::string>{unchanged("203.0.113.10"), unchanged("198.51.100.20")}));
  // The telecom WAN goes down: its records are left alone, never given the other's address.
  answers["web via pppoe-ct"] = "";
  answers["web via pppoe-cu"] = "198.51.100.21";
  EXPECT_EQ(run(), std::vector<std::string>{succeeded("198.51.100.21", "home.example.org")});
  EXPECT_EQ(world.api.ValueOf("example.org", "1"), "203.0.113.10");
  EXPECT_EQ(world.api.ValueOf("example.org", "3"), "203.0.113.10");
}

// A WAN that answers from either of two addresses: three returns to the value before hold the
// name for an hour, with one reason line and one failing report.
TEST_F(Run, AValueThatKeepsGoingBackHoldsTheNameForAnHour) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  config.Verbose = true;
  int tick = 0;
  probe = [&](Family) {
    return AddressReply{tick++ % 2 ? "203.0.113.20" : "203.0.113.10", std::nullopt};
  };
  std::vector<RunReport> reports;
  auto run = [&] {
    if (started++ > 0) time.Advance(seconds(30));
    UpdateDdnsRecords(provider, config, probe, log.logger, state, clocks,
                      [&](const RunReport& r) { reports.push_back(r); });
    return log.Take();
  };
  std::vector<std::string> lines;
  for (int i = 0; i < 6; ++i)
    for (std::string& l : run()) lines.push_back(std::move(l));
  // The first set is no change; then 20, 10, 20 (one return), 10 (two), 20 (three).
  ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[5], succeeded("203.0.113.20", "home.example.org"));
  EXPECT_NE(lines[6].find("home.example.org: the address alternates between 203.0.113.10 and "
                          "203.0.113.20: bind its source to one WAN with `ipv4 = web via IFACE`; "
                          "no change for it for 60 minutes, until"),
            std::string::npos)
      << lines[6];
  int held = 0;
  for (const RunReport& r : reports)
    for (const NameResult& n : r.names) held += n.held;
  EXPECT_EQ(held, 1);
  size_t writes = world.Count("/Record.Ddns") + world.Count("/Record.Modify");
  // For the hour, no call for it, whatever the source says; then changes resume.
  for (int i = 0; i < 119; ++i)
    for (const std::string& l : run()) EXPECT_EQ(l, unchanged("203.0.113.20"));
  EXPECT_EQ(world.Count("/Record.Ddns") + world.Count("/Record.Modify"), writes);
  run();
  run();  // one of the two answers is the value it holds
  EXPECT_GT(world.Count("/Record.Ddns") + world.Count("/Record.Modify"), writes);
}

// The same every ten minutes: 144 writes a day unless the slower returns count too.
TEST_F(Run, ASlowAlternationHoldsTheNameForSixHours) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  config.Verbose = true;
  int tick = 0;
  probe = [&](Family) {
    return AddressReply{(tick++ / 20) % 2 ? "203.0.113.20" : "203.0.113.10", std::nullopt};
  };
  std::vector<std::string> lines;
  for (int i = 0; i < 24 * 120; ++i)  // a day of ticks
    for (std::string& l : runs(1))
      if (l.find("alternates") != std::string::npos) lines.push_back(l);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("no change for it for 360 minutes"), std::string::npos) << lines[0];
  size_t writes = world.Count("/Record.Ddns") + world.Count("/Record.Modify");
  EXPECT_LE(writes, 40u) << "a day's writes";
  EXPECT_GE(writes, 8u);
}

// Redials that each bring a new address are changes, however many: only returns to an address
// it had make a flap.
TEST_F(Run, ANewAddressEveryFewMinutesIsNeverAFlap) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  config.Verbose = true;
  std::string address;
  probe = [&](Family) { return AddressReply{address, std::nullopt}; };
  std::vector<std::string> lines;
  for (int redial = 0; redial < 8; ++redial) {  // eight addresses in 28 minutes
    address = "203.0.113." + std::to_string(10 + redial);
    for (std::string& l : runs(7)) lines.push_back(std::move(l));
  }
  for (const std::string& l : lines) EXPECT_EQ(l.find("alternates"), std::string::npos) << l;
  EXPECT_EQ(world.api.ValueOf("example.org", "1"), "203.0.113.17");
  EXPECT_EQ(world.Count("/Record.Ddns"), 8u);
}

// Runs a source's events start, 5 s apart: at most one change a name in 30 s.
TEST_F(Run, AtMostOneChangeANameIn30Seconds) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  int n = 0;
  probe = [&](Family) { return AddressReply{"203.0.113." + std::to_string(++n), std::nullopt}; };
  std::vector<double> sets;
  for (int i = 0; i < 24; ++i) {  // two minutes
    if (i > 0) time.Advance(seconds(5));
    UpdateDdnsRecords(provider, config, probe, log.logger, state, clocks);
    for (const std::string& l : log.Take())
      if (l.find("刷新成功") != std::string::npos) sets.push_back(time.Seconds());
  }
  // The first set and the first change at once, then one change every 30 s.
  EXPECT_EQ(sets, (std::vector<double>{0, 5, 35, 65, 95}));
}

TEST_F(Run, AnAddressThatChangesEveryTickKeepsAFailingNamesBackoff) {
  world.api.AddRecord("nosuch.org", {"1", "www", "A", "198.51.100.4"});  // none of the names'
  for (int i = 0; i < 5; ++i) config.DomainList.push_back({"nosuch.org", "n" + std::to_string(i)});
  int tick = 0;
  probe = [&](Family) {
    std::string address = "203.0.113.";
    address += std::to_string(1 + tick++ % 200);
    return AddressReply{address, std::nullopt};
  };
  runs(3 * 120);  // three hours
  std::vector<int> perHour(3, 0);
  for (double minute : listCalls()) perHour[static_cast<size_t>(minute / 60)]++;
  // Five names: at most 8 calls each in the first hour, at most 2 each in every later one.
  EXPECT_LE(perHour[0], 5 * 8);
  EXPECT_LE(perHour[1], 5 * 2);
  EXPECT_LE(perHour[2], 5 * 2);
  EXPECT_GE(perHour[1], 5);  // and it does go on trying
}

// A log that blocks (stderr a full pipe nobody reads), then drains: the runs the ticks go on
// starting must find the hold the first refusal began, and count it only once.
TEST(RunBlockedLog, AnAccountRefusalIsOneCallAndOneHourWhateverTheLogDoes) {
  setenv("TZ", "UTC0", 1);
  MemoryWorld world;
  world.api.SetToken("12345,another-token");
  Config config{kMemoryToken, {}};
  for (int i = 0; i < 10; ++i)
    config.DomainList.push_back({"example.org", std::string(1, 'n').append(std::to_string(i))});
  DNSPod client(kMemoryToken, world.transport(), kMemoryOrigin);
  Provider provider = DnspodProvider(client);
  Probe probe = [](Family) { return AddressReply{"203.0.113.7", std::nullopt}; };
  std::mutex lock;
  std::condition_variable changed;
  bool blocked = false, drained = false;
  uint64_t scheduled = 0, ended = 0;
  Logger log([&](std::string_view) {
    std::unique_lock<std::mutex> hold(lock);
    blocked = true;
    changed.notify_all();
    changed.wait(hold, [&] { return drained; });
  });
  RunState state;
  VirtualTime time;
  ScheduleOptions o;
  // Each tick waits until the log is stuck and every other run has ended, as they would have
  // 30 seconds on.
  o.clocks = time.clocks([&] {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return blocked && ended + 1 >= scheduled; });
  });
  Clocks runClocks = o.clocks;
  o.maxInFlight = 8;
  o.stop = [&](uint64_t started) {
    std::lock_guard<std::mutex> hold(lock);
    scheduled = started;
    if (started < 20) return false;
    drained = true;
    changed.notify_all();
    return true;
  };
  auto run = [&] {
    UpdateDdnsRecords(provider, config, probe, log, state, runClocks);
    std::lock_guard<std::mutex> hold(lock);
    ++ended;
    changed.notify_all();
  };
  RunSchedule(run, o);
  EXPECT_EQ(world.Count("/Record.List"), 1u);
  std::lock_guard<std::mutex> hold(state.lock);
  EXPECT_TRUE(state.account.active);
  EXPECT_EQ(state.account.length.count(), 60);
}

// Both families, each with its own address: the probe answers per family.
class RunBoth : public Run {
 protected:
  void SetUp() override {
    Run::SetUp();
    probe = [this](Family f) -> AddressReply {
      probes.push_back(f);
      const std::string& a = f == Family::V4 ? v4 : v6;
      if (a.empty()) return {{}, Error{"ip not found"}};
      return {a, std::nullopt};
    };
  }
  std::string v4 = "203.0.113.7", v6 = "2001:db8::7";
  std::vector<Family> probes;
};

TEST_F(RunBoth, OneRunKeepsEachFamilyOnItsOwnAddress) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  world.api.AddRecord("example.org", {"2", "home", "AAAA", "2001:db8::4", "默认", "0", "120"});
  world.api.AddRecord("example.org", {"3", "v6", "AAAA", "2001:db8::4"});
  config.DomainList = {{"example.org", "home", {"A", "AAAA"}}, {"example.org", "v6", {"AAAA"}}};
  EXPECT_EQ(runs(1), (std::vector<std::string>{succeeded("203.0.113.7", "home.example.org"),
                                               succeeded("2001:db8::7", "home.example.org"),
                                               succeeded("2001:db8::7", "v6.example.org")}));
  EXPECT_EQ(world.api.ValueOf("example.org", "1"), "203.0.113.7");
  EXPECT_EQ(world.api.ValueOf("example.org", "2"), "2001:db8::7");
  fakes::FakeRecord aaaa = world.api.Record("example.org", "2");
  EXPECT_EQ(aaaa.ttl, "120");  // its own TTL, sent back with the update
  auto seen = world.Seen();
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[3].path, "/Record.Modify");
  EXPECT_EQ(*seen[3].request.body,
            "domain=example.org&format=json&login_token=12345%2C0123456789abcdef&record_id=2&"
            "record_line=%E9%BB%98%E8%AE%A4&record_type=AAAA&status=enable&sub_domain=home&ttl=120&"
            "value=2001%3Adb8%3A%3A7");
  EXPECT_EQ(runs(1),
            (std::vector<std::string>{unchanged("203.0.113.7"), unchanged("2001:db8::7")}));

  // A new IPv4 address touches the A record only, and the other way round.
  v4 = "203.0.113.8";
  EXPECT_EQ(runs(1), (std::vector<std::string>{succeeded("203.0.113.8", "home.example.org"),
                                               unchanged("2001:db8::7")}));
  v6 = "2001:db8::8";
  EXPECT_EQ(runs(1), (std::vector<std::string>{unchanged("203.0.113.8"),
                                               succeeded("2001:db8::8", "home.example.org"),
                                               succeeded("2001:db8::8", "v6.example.org")}));
  EXPECT_EQ(world.api.ValueOf("example.org", "1"), "203.0.113.8");
}

TEST_F(RunBoth, AnAaaaRecordIsComparedAsAnAddress) {
  world.api.AddRecord("example.org", {"2", "home", "AAAA", "2001:DB8:0::7"});
  world.api.AddRecord("example.org", {"3", "odd", "AAAA", "not an address"});
  config.DomainList = {{"example.org", "home", {"AAAA"}}, {"example.org", "odd", {"AAAA"}}};
  EXPECT_EQ(runs(1), (std::vector<std::string>{succeeded("2001:db8::7", "home.example.org"),
                                               succeeded("2001:db8::7", "odd.example.org")}));
  EXPECT_EQ(world.api.ValueOf("example.org", "2"), "2001:DB8:0::7");  // the same: left alone
  EXPECT_EQ(world.api.ValueOf("example.org", "3"), "2001:db8::7");
  EXPECT_EQ(world.Count("/Record.Modify"), 1u);
}

TEST_F(RunBoth, OnlyTheFamiliesInUseAreProbed) {
  world.api.AddRecord("example.org", {"1", "home", "A", "203.0.113.7"});
  config.DomainList = {{"example.org", "home"}};
  runs(2);
  EXPECT_EQ(probes, (std::vector<Family>{Family::V4, Family::V4}));
  probes.clear();
  config.DomainList = {{"example.org", "home", {"AAAA"}}};
  runs(1);
  EXPECT_EQ(probes, std::vector<Family>{Family::V6});
}

TEST_F(RunBoth, NoIpv6IsSilentAndIpv4GoesOn) {
  world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  world.api.AddRecord("example.org", {"2", "home", "AAAA", "2001:db8::4"});
  config.DomainList = {{"example.org", "home", {"A", "AAAA"}}};
  v6.clear();
  EXPECT_EQ(runs(2), (std::vector<std::string>{succeeded("203.0.113.7", "home.example.org"),
                                               unchanged("203.0.113.7")}));
  EXPECT_EQ(world.Count("/Record.Modify"), 0u);
  config.Verbose = true;
  EXPECT_EQ(runs(1), (std::vector<std::string>{unchanged("203.0.113.7"),
                                               "public IPv6 address: ip not found\n"}));
}

TEST_F(RunBoth, AHostIdKeepsALanHostOnTheProbedPrefix) {
  world.api.AddRecord("example.org", {"2", "router", "AAAA", "2001:db8::4"});
  world.api.AddRecord("example.org", {"3", "nas", "AAAA", "2001:db8::4"});
  DomainConfig nas{"example.org", "nas", {"AAAA"}};
  nas.HostIdBits = ParseHostId("::1:2:3:4").id;
  config.DomainList = {{"example.org", "router", {"AAAA"}}, nas};
  v6 = "2001:db8:1:2:aaaa:bbbb:cccc:dddd";  // a temporary address, say: its prefix is what counts
  EXPECT_EQ(runs(1), (std::vector<std::string>{
                         succeeded("2001:db8:1:2:aaaa:bbbb:cccc:dddd", "router.example.org"),
                         succeeded("2001:db8:1:2:1:2:3:4", "nas.example.org")}));
  EXPECT_EQ(world.api.ValueOf("example.org", "3"), "2001:db8:1:2:1:2:3:4");
  EXPECT_EQ(runs(1), std::vector<std::string>{unchanged("2001:db8:1:2:aaaa:bbbb:cccc:dddd")});
  // The host part rotates, the prefix stays: only the router's own record moves.
  v6 = "2001:db8:1:2::99";
  EXPECT_EQ(runs(1), std::vector<std::string>{succeeded("2001:db8:1:2::99", "router.example.org")});
  // A new prefix moves both.
  v6 = "2001:db8:5:6::99";
  EXPECT_EQ(runs(1),
            (std::vector<std::string>{succeeded("2001:db8:5:6::99", "router.example.org"),
                                      succeeded("2001:db8:5:6:1:2:3:4", "nas.example.org")}));
  EXPECT_EQ(world.Count("/Record.Modify"), 5u);
}

}  // namespace
}  // namespace velto
