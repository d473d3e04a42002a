#include "velto/run/daemon.h"

#include <gtest/gtest.h>

#include "tests/velto/lines.h"
#include "tests/velto/virtual_time.h"
#include "tests/velto/world.h"
#include "velto/base/address.h"

namespace velto {
namespace {

// The daemon whole, in process, against the loopback fakes over TLS, in virtual time.
using Daemon = LoopbackWorld;

TEST_F(Daemon, UpdatesAtOnceThenReportsNoChangeOnOneConnection) {
  api->AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  api->AddRecord("example.org", {"2", "www", "A", "203.0.113.7"});
  Config config{kToken, {{"example.org", "home"}, {"example.org", "www"}}};
  HttpClient http(clientSettings());
  CollectedLines log;
  VirtualTime time;
  DaemonOptions options;
  options.endpoints.apiOrigin = apiOrigin();
  options.echoUrls = {echoUrl()};
  options.schedule.clocks = time.clocks();
  options.schedule.settle = true;
  options.schedule.stop = [](uint64_t started) { return started >= 2; };
  EXPECT_EQ(RunDaemon(config, http, log.logger, options), ScheduleEnd::Stopped);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{succeeded("203.0.113.7", "home.example.org"),
                                                  succeeded("203.0.113.7", "www.example.org"),
                                                  unchanged("203.0.113.7")}));
  EXPECT_EQ(api->ValueOf("example.org", "1"), "203.0.113.7");
  EXPECT_EQ(api->Requests().size(), 3u);
  EXPECT_EQ(echo->Requests().size(), 2u);
  EXPECT_EQ(http.ConnectionsOpened(), 2u);  // one each for the API and the echo, kept between runs
}

TEST_F(Daemon, AnInterfaceSourceAsksNoOneUntilItsAddressChanges) {
  api->AddRecord("example.org", {"1", "home", "AAAA", "2001:db8::4"});
  api->AddRecord("example.org", {"2", "nas", "AAAA", "2001:db8::4"});
  DomainConfig nas{"example.org", "nas", {"AAAA"}};
  nas.HostIdBits = ParseHostId("::5").id;
  Config config{kToken, {{"example.org", "home", {"AAAA"}}, nas}};
  config.Ipv6Source = ParseAddressSource("interface wan0");
  HttpClient http(clientSettings());
  CollectedLines log;
  VirtualTime time;
  auto record = [](const char* text, std::optional<uint32_t> preferred, bool deprecated = false) {
    InterfaceAddress a;
    a.address = *ParseIp(text);
    a.preferred = preferred;
    a.valid = preferred ? std::optional<uint32_t>(*preferred * 2) : std::nullopt;
    a.deprecated = deprecated;
    return a;
  };
  std::vector<InterfaceAddress> held = {record("fe80::1", std::nullopt),
                                        record("2001:db8:1::7", 3600)};
  int runs = 0;
  DaemonOptions options;
  options.endpoints.apiOrigin = apiOrigin();
  options.echoUrls = options.echo6Urls = {echoUrl()};
  options.readInterface = [&](const std::string& name) {
    EXPECT_EQ(name, "wan0");
    ++runs;
    if (runs == 4) {  // a redial: the old prefix deprecated, the new one added
      held[1].deprecated = true;
      held.push_back(record("2001:db8:2::7", 14400));
    }
    return InterfaceReading{held, std::nullopt};
  };
  options.schedule.clocks = time.clocks();
  options.schedule.settle = true;
  options.schedule.stop = [](uint64_t started) { return started >= 5; };
  options.schedule.wake = [&](SteadyTime until) {
    if (until > time.Now()) time.Advance(until - time.Now());
    return false;
  };
  EXPECT_EQ(RunDaemon(config, http, log.logger, options), ScheduleEnd::Stopped);
  EXPECT_EQ(log.Take(),
            (std::vector<std::string>{
                succeeded("2001:db8:1::7", "home.example.org"),
                succeeded("2001:db8:1::5", "nas.example.org"), unchanged("2001:db8:1::7"),
                unchanged("2001:db8:1::7"), succeeded("2001:db8:2::7", "home.example.org"),
                succeeded("2001:db8:2::5", "nas.example.org"), unchanged("2001:db8:2::7")}));
  EXPECT_EQ(echo->Requests().size(), 0u);
  // A list and a modify per name, at the start and after the redial; nothing on the ticks
  // between.
  EXPECT_EQ(api->Requests().size(), 8u);
  EXPECT_EQ(api->ValueOf("example.org", "2"), "2001:db8:2::5");
}

}  // namespace
}  // namespace velto
