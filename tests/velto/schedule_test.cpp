#include "velto/schedule.h"

#include <gtest/gtest.h>

#include "tests/velto/world.h"

namespace velto {
namespace {

const auto kWhen = std::chrono::system_clock::from_time_t(1767323045);  // 2026/01/02 03:04:05 UTC

std::string succeeded(const std::string& ip, const std::string& name) {
  return "公网IP：" + ip + "，域名记录：" + name + "，刷新成功\n";
}
std::string failed(const std::string& ip, const std::string& name) {
  return "公网IP：" + ip + "，域名记录：" + name + "，刷新失败\n";
}
std::string unchanged(const std::string& ip) { return "公网IP：" + ip + "，没有变化\n"; }

// The schedule run in process against the fakes, with a short period, a fixed clock and the
// log lines collected without their timestamps.
class Schedule : public LoopbackWorld {
 protected:
  void SetUp() override {
    LoopbackWorld::SetUp();
    setenv("TZ", "UTC0", 1);
    config.LoginToken = kToken;
  }

  // Runs until `runs` runs have started and all have ended.
  std::vector<std::string> run(uint64_t runs, std::chrono::milliseconds period,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    HttpClient http(clientSettings(timeout));
    std::vector<std::string> lines;
    std::mutex linesLock;
    Logger log(
        [&](std::string_view line) {
          std::lock_guard<std::mutex> hold(linesLock);
          EXPECT_TRUE(line.starts_with("2026/01/02 03:04:05 ")) << line;
          lines.emplace_back(line.substr(20));
        },
        [] { return kWhen; });
    ScheduleOptions options;
    options.period = period;
    options.stop = [runs](uint64_t started) { return started >= runs; };
    options.apiOrigin = apiOrigin();
    options.echoUrl = echoUrl();
    options.last = &last;
    RunSchedule(config, http, log, options);
    return lines;
  }

  size_t countPath(const std::string& path) {
    size_t n = 0;
    for (const auto& r : api->Requests()) n += r.path == path;
    return n;
  }

  Config config;
  PublishedAddress last;
};

TEST_F(Schedule, UpdatesAtOnceThenReportsNoChange) {
  api->AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  api->AddRecord("example.org", {"2", "www", "A", "203.0.113.7"});  // already current
  config.DomainList = {{"example.org", "home"}, {"example.org", "www"}};
  auto lines = run(2, std::chrono::milliseconds(300));
  EXPECT_EQ(lines, (std::vector<std::string>{succeeded("203.0.113.7", "home.example.org"),
                                             succeeded("203.0.113.7", "www.example.org"),
                                             unchanged("203.0.113.7")}));
  EXPECT_EQ(countPath("/Record.List"), 2u);
  EXPECT_EQ(countPath("/Record.Ddns"), 1u);  // none for the current record
  EXPECT_EQ(api->ValueOf("example.org", "1"), "203.0.113.7");
  EXPECT_EQ(last.Get(), "203.0.113.7");
}

TEST_F(Schedule, AFailureBesideASuccessIsNotRetried) {
  api->AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "missing"}, {"example.org", "home"}};
  auto lines = run(3, std::chrono::milliseconds(300));
  EXPECT_EQ(lines, (std::vector<std::string>{failed("203.0.113.7", "missing.example.org"),
                                             succeeded("203.0.113.7", "home.example.org"),
                                             unchanged("203.0.113.7"), unchanged("203.0.113.7")}));
  EXPECT_EQ(countPath("/Record.List"), 2u);
}

TEST_F(Schedule, WhenEveryRecordFailsTheNextRunTriesAgain) {
  config.DomainList = {{"nosuch.org", "home"}};
  auto lines = run(2, std::chrono::milliseconds(300));
  EXPECT_EQ(lines, (std::vector<std::string>{failed("203.0.113.7", "home.nosuch.org"),
                                             failed("203.0.113.7", "home.nosuch.org")}));
  EXPECT_EQ(last.Get(), "");
}

TEST_F(Schedule, AFailedProbeWritesNothing) {
  api->AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  echo->Override("/", fakes::CannedReply{200, "<html>rate limited</html>"});
  EXPECT_EQ(run(2, std::chrono::milliseconds(200)), std::vector<std::string>{});
  EXPECT_TRUE(api->Requests().empty());
}

TEST_F(Schedule, OneNoChangeLinePerTickWhateverTheDomains) {
  for (const char* p : {"a", "b", "c"}) api->AddRecord("example.org", {p, p, "A", "203.0.113.7"});
  config.DomainList = {{"example.org", "a"}, {"example.org", "b"}, {"example.org", "c"}};
  auto lines = run(4, std::chrono::milliseconds(200));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), unchanged("203.0.113.7")), 3);
}

TEST_F(Schedule, FollowsANewAddress) {
  api->AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  last.Set("198.51.100.4");
  echo->SetAddress("  203.0.113.9\r\n");
  auto lines = run(1, std::chrono::milliseconds(200));
  EXPECT_EQ(lines, std::vector<std::string>{succeeded("203.0.113.9", "home.example.org")});
  EXPECT_EQ(api->ValueOf("example.org", "1"), "203.0.113.9");
}

TEST_F(Schedule, TheFirstRunIsAtOnceAndTheSecondOnePeriodLater) {
  config.DomainList = {{"example.org", "home"}};
  auto start = std::chrono::steady_clock::now();
  run(2, std::chrono::milliseconds(1500));
  auto probes = echo->Requests();
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_LT(probes[0].at - start, std::chrono::milliseconds(750));
  EXPECT_GT(probes[1].at - start, std::chrono::milliseconds(1400));
  EXPECT_LT(probes[1].at - start, std::chrono::milliseconds(2900));
}

TEST_F(Schedule, OverlappingRunsKeepLinesWhole) {
  // Every exchange with the API takes longer than a period, so several runs are in flight.
  api->Override("/Record.List",
                fakes::CannedReply{200, fakes::RecordListJson({{"1", "home", "A", "198.51.100.4"}}),
                                   std::chrono::milliseconds(250)});
  api->Override("/Record.Ddns", fakes::CannedReply{200, R"({"status":{"code":"1"}})",
                                                   std::chrono::milliseconds(250)});
  config.DomainList = {{"example.org", "home"}, {"example.org", "home"}};
  auto lines = run(6, std::chrono::milliseconds(100));
  ASSERT_GE(lines.size(), 6u);
  for (const auto& l : lines)
    EXPECT_TRUE(l == succeeded("203.0.113.7", "home.example.org") || l == unchanged("203.0.113.7"))
        << l;
  EXPECT_GT(countPath("/Record.List"), 2u);  // later runs started before the first had ended
}

TEST_F(Schedule, ProviderFaultsEndInFailedLinesAndTheDaemonGoesOn) {
  config.DomainList = {{"example.org", "home"}};
  struct Case {
    const char* name;
    fakes::CannedReply list;
  } cases[] = {
      {"error status", {200, R"({"status":{"code":"-1","message":"Login failed"}})"}},
      {"not JSON", {200, "<html>oops</html>"}},
      {"wrong types", {200, R"({"status":{"code":true}})"}},
      {"redirects forever", {302, "", {}, "/Record.List"}},
      {"stalls past the limit", {200, "{}", std::chrono::seconds(3)}},
  };
  for (const auto& c : cases) {
    api->Override("/Record.List", c.list);
    auto lines = run(1, std::chrono::milliseconds(100), std::chrono::milliseconds(800));
    EXPECT_EQ(lines, std::vector<std::string>{failed("203.0.113.7", "home.example.org")}) << c.name;
  }
}

}  // namespace
}  // namespace velto
