/*
 * Runs RunDaemon against loopback fakes of the API and the address echo and checks the log lines,
 * the requests the fakes received and the record values they end with. Time is virtual: the
 * schedule uses the clocks of a VirtualTime, so runs that lie 30 seconds apart take no real
 * waiting. The stop callback receives the number of runs started and ends the loop, which fixes
 * how many runs a test has. Interface readings, the host's view of its network and file writes are
 * replaced through DaemonOptions, so a test can script them and count the calls.
 */
#include "velto/run/daemon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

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
  // This record already holds the address the echo reports, while home has an old one. Both are
  // logged as succeeded on the first run, but only home needs a modify.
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
  // The callback ends the loop once two runs have started, so the log holds one run that updates
  // and one that finds nothing changed.
  options.schedule.stop = [](uint64_t started) { return started >= 2; };
  EXPECT_EQ(RunDaemon(config, http, log.logger, options), ScheduleEnd::Stopped);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{succeeded("203.0.113.7", "home.example.org"),
                                                  succeeded("203.0.113.7", "www.example.org"),
                                                  unchanged("203.0.113.7")}));
  EXPECT_EQ(api->ValueOf("example.org", "1"), "203.0.113.7");
  // Two requests for home, a list and a modify, and one list for www, which was already right. The
  // second run adds none, because the address is the same as before.
  EXPECT_EQ(api->Requests().size(), 3u);
  // One for each run: a web source has to be asked every time, even when nothing has changed.
  EXPECT_EQ(echo->Requests().size(), 2u);
  EXPECT_EQ(http.ConnectionsOpened(), 2u);  // one each for the API and the echo, kept between runs
}

TEST_F(Daemon, AnInterfaceSourceAsksNoOneUntilItsAddressChanges) {
  api->AddRecord("example.org", {"1", "home", "AAAA", "2001:db8::4"});
  api->AddRecord("example.org", {"2", "nas", "AAAA", "2001:db8::4"});
  DomainConfig nas{"example.org", "nas", {"AAAA"}};
  // The host id replaces the interface part of the address found on wan0. With 2001:db8:1::7 on
  // the interface, home gets that address and nas gets 2001:db8:1::5.
  nas.HostIdBits = ParseHostId("::5").id;
  Config config{kToken, {{"example.org", "home", {"AAAA"}}, nas}};
  config.Ipv6Source = ParseAddressSource("interface wan0");
  HttpClient http(clientSettings());
  CollectedLines log;
  VirtualTime time;
  // Makes an interface address whose valid lifetime is twice the preferred one, so 3600 gives
  // 7200. Passing nullopt leaves both lifetimes unset.
  auto record = [](const char* text, std::optional<uint32_t> preferred, bool deprecated = false) {
    InterfaceAddress a;
    a.address = *ParseIp(text);
    a.preferred = preferred;
    a.valid = preferred ? std::optional<uint32_t>(*preferred * 2) : std::nullopt;
    a.deprecated = deprecated;
    return a;
  };
  // The link-local address comes first on purpose: the daemon must pass over it and choose the
  // global one behind it.
  std::vector<InterfaceAddress> held = {record("fe80::1", std::nullopt),
                                        record("2001:db8:1::7", 3600)};
  int runs = 0;
  DaemonOptions options;
  options.endpoints.apiOrigin = apiOrigin();
  // The echo is configured for both families although the source is an interface, so that a stray
  // question to it would show up in the count of requests below.
  options.echoUrls = options.echo6Urls = {echoUrl()};
  options.readInterface = [&](const std::string& name) {
    EXPECT_EQ(name, "wan0");
    ++runs;
    // The old address stays in the list, only marked deprecated, so the fourth run must prefer the
    // new one by its state and not because the old one is gone.
    if (runs == 4) {  // a redial: the old prefix deprecated, the new one added
      held[1].deprecated = true;
      held.push_back(record("2001:db8:2::7", 14400));
    }
    return InterfaceReading{held, std::nullopt};
  };
  options.schedule.clocks = time.clocks();
  options.schedule.settle = true;
  options.schedule.stop = [](uint64_t started) { return started >= 5; };
  // Stands in for the wait between runs: it moves the virtual clock forward to the time asked for
  // and returns at once. The comparison keeps the clock from being moved when that time has
  // already been reached.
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

TEST_F(Daemon, EachRunLeavesItsStateInTheStatusFileAndTheTimesOnlyOnceAMinute) {
  api->AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  Config config{kToken, {{"example.org", "home"}}};
  // The config is built by hand and not read from a file, so the section name that appears as a
  // label in the status file has to be set here.
  config.DomainList[0].Section = "domain<1>";
  config.StatusFile = "/run/velto/status.prom";
  config.Verbose = true;
  HttpClient http(clientSettings());
  CollectedLines log;
  VirtualTime time;
  std::vector<std::string> writes;
  std::atomic<bool> refuse{false};  // set by the schedule's stop, read by a run
  DaemonOptions options;
  options.endpoints.apiOrigin = apiOrigin();
  options.echoUrls = {echoUrl()};
  options.hostView = [] { return HostView{}; };  // not this machine's: nothing to say of NAT
  // Replaces the write to disk. An empty result means success and a text is the reason for the
  // failure, so the path in the config is never touched.
  options.writeFile = [&](const std::string&, std::string_view text) -> std::optional<std::string> {
    if (refuse) return "cannot create a file beside /run/velto/status.prom: Read-only file system";
    writes.emplace_back(text);
    return std::nullopt;
  };
  options.schedule.clocks = time.clocks();
  // Only the wall clock is exchanged; the other clocks stay those set on the line above.
  options.schedule.clocks.wall = time.virtualWall().wall;  // the minute is the status file's
  options.schedule.settle = true;
  // Runs 30 s apart; the file cannot be written from the third on.
  options.schedule.stop = [&](uint64_t started) {
    // With two runs started, the next one is the third, so the first two could write and the later
    // ones cannot.
    refuse = started >= 2;
    return started >= 5;
  };
  EXPECT_EQ(RunDaemon(config, http, log.logger, options), ScheduleEnd::Stopped);
  // The first run writes. The second comes 30 seconds later with nothing new but the times, which
  // is too soon for another write, and from the third run on the writes are refused.
  ASSERT_EQ(writes.size(), 1u) << "the second run moved only the times";
  // The last entry stops before its value, because that is a time. The others are compared up to
  // the line end, so a different value would not match.
  for (const char* line : {"velto_runs_total 1\n",
                           "velto_record_address{section=\"domain<1>\",name=\"home.example.org\","
                           "type=\"A\",address=\"203.0.113.7\"} 1\n",
                           "velto_record_failures{section=\"domain<1>\",name=\"home.example.org\","
                           "type=\"A\"} 0\n",
                           "velto_source_last_answer_seconds{source=\"web\",family=\"ipv4\"} "})
    EXPECT_NE(writes[0].find(line), std::string::npos) << line << writes[0];
  // A value of 0 here would mean that the update of the first run was written without the time of
  // the change.
  EXPECT_EQ(writes[0].find("velto_record_last_change_seconds{section=\"domain<1>\",name=\"home."
                           "example.org\",type=\"A\"} 0\n"),
            std::string::npos)
      << "the change has its time";
  // Said once, however many runs it fails; the updates go on.
  std::vector<std::string> lines = log.Take();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "the status file is not written: cannot create a file beside "
                       "/run/velto/status.prom: Read-only file system\n"),
            1)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(api->ValueOf("example.org", "1"), "203.0.113.7");
}

TEST_F(Daemon, BehindCarrierGradeNatItSaysSoOnceWithVerbose) {
  api->AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
  Config config{kToken, {{"example.org", "home"}}};
  HttpClient http(clientSettings());
  VirtualTime time;
  // Both rounds use the same fake API, so in the second one the record already has the right
  // address. That does not matter here, since only the NAT message and the calls to hostView are
  // checked.
  for (bool verbose : {true, false}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    config.Verbose = verbose;
    CollectedLines log;
    int views = 0;
    DaemonOptions options;
    options.endpoints.apiOrigin = apiOrigin();
    options.echoUrls = {echoUrl()};
    options.hostView = [&views] {
      ++views;
      return HostView{{{"wan", "100.64.0.9"}}, "100.64.0.9"};
    };
    options.schedule.clocks = time.clocks();
    options.schedule.settle = true;
    // Three runs, so that a message repeated on each run would be counted three times and not pass
    // as one.
    options.schedule.stop = [](uint64_t started) { return started >= 3; };
    EXPECT_EQ(RunDaemon(config, http, log.logger, options), ScheduleEnd::Stopped);
    std::vector<std::string> lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                              return l.starts_with(
                                  "behind carrier-grade NAT (this host's route "
                                  "out leaves from 100.64.0.9 on wan): 203.0.113.7");
                            }),
              verbose ? 1 : 0);
    // Without Verbose the host is not even looked at, and with it one look serves all three runs.
    EXPECT_EQ(views, verbose ? 1 : 0);
  }
}

}  // namespace
}  // namespace velto
