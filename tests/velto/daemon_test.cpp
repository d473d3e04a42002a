#include "velto/daemon.h"

#include <gtest/gtest.h>

#include "tests/velto/lines.h"
#include "tests/velto/virtual_time.h"
#include "tests/velto/world.h"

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

}  // namespace
}  // namespace velto
