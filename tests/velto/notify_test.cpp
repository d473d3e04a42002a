#include "velto/notify/notify.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "quire/quire.h"
#include "tests/velto/lines.h"
#include "tests/velto/memory_api.h"
#include "tests/velto/virtual_time.h"
#include "velto/dnspod/dnspod.h"
#include "velto/run/run.h"

namespace velto {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

const WallTime kNoon = std::chrono::system_clock::from_time_t(1767355200);  // 2026-01-02 12:00Z

NotifyEvent sample() {
  return {"failing",
          {"home.example.org", "www.example.org"},
          "203.0.113.7",
          "A",
          "DNSPod code 8: \"quoted\" & 50% \\ done\nnext"};
}

TEST(NotifyRequest, FillsThePlaceholdersForWhereTheyStand) {
  struct Case {
    const char* name;
    NotifyConfig notify;
    std::string url;
    std::optional<std::string> body;
    std::string contentType;
    std::vector<std::string> headers;
  } cases[] = {
      {"a GET, each value percent-encoded",
       {"https://push.test/KEY123456789012/{event}?n={names}&a={address}&r={reason}&h={host}&t="
        "{time}&x={unknown}",
        "", "", ""},
       "https://push.test/KEY123456789012/failing?n=home.example.org%2Cwww.example.org&a=203.0."
       "113.7&r=DNSPod%20code%208%3A%20%22quoted%22%20%26%2050%25%20%5C%20done%5Cx0anext&h=router&"
       "t=2026-01-02T12%3A00%3A00Z&x={unknown}",
       std::nullopt,
       "",
       {}},
      {"a JSON body, each value escaped",
       {"https://push.test/hook", "{\"text\":\"{event} {names}: {reason}\",\"t\":\"{type}\"}", "",
        ""},
       "https://push.test/hook",
       "{\"text\":\"failing home.example.org,www.example.org: DNSPod code 8: \\\"quoted\\\" & 50% "
       "\\\\ done\\\\x0anext\",\"t\":\"A\"}",
       "application/json",
       {}},
      {"a text body, raw",
       {"https://push.test/t", "velto on {host}: {event} {address}", "", ""},
       "https://push.test/t",
       "velto on router: failing 203.0.113.7",
       "text/plain; charset=utf-8",
       {}},
      {"a header of its own, and one that sets the content type",
       {"https://push.test/t", "[{event}]", "Authorization:  Bearer abc", ""},
       "https://push.test/t",
       "[failing]",
       "application/json",
       {"Authorization: Bearer abc"}},
      {"the header sets the content type",
       {"https://push.test/t", "{event}", "content-type: application/x-www-form-urlencoded", ""},
       "https://push.test/t",
       "failing",
       "application/x-www-form-urlencoded",
       {}},
  };
  for (const auto& c : cases) {
    HttpRequest r = NotifyRequest(c.notify, sample(), "router", kNoon);
    EXPECT_EQ(r.url, c.url) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_EQ(r.contentType, c.contentType) << c.name;
    EXPECT_EQ(r.headers, c.headers) << c.name;
    EXPECT_TRUE(r.credential) << c.name;  // no redirect takes the token elsewhere
    EXPECT_EQ(r.maxBody, settings::kEchoBodyLimit) << c.name;
  }
}

TEST(NotifyRequest, RefusesSettingsThatWouldLeakOrCannotWork) {
  struct Case {
    NotifyConfig notify;
    std::string problem;  // empty: usable
  } cases[] = {
      {{"https://push.test/k", "", "", ""}, ""},
      {{"http://192.168.1.5:8080/message", "", "", "http://127.0.0.1/ping"}, ""},
      {{"http://gotify.lan/message", "", "", ""}, ""},
      {{"http://nas/message", "", "", ""}, ""},
      {{"http://[fd00::5]/message", "", "", ""}, ""},
      {{"http://nas.local/message", "", "", "http://nas.home.arpa/ping"}, ""},
      {{"http://push.internal/message", "", "", ""}, ""},
      // The LAN's names count only at the end of the host's name.
      {{"http://a.lan.example.com/k", "", "", ""},
       "notify sends its token in the clear to a.lan.example.com: use https://"},
      {{"http://push.local.example.net/k", "", "", ""},
       "notify sends its token in the clear to push.local.example.net: use https://"},
      {{"http://push.example.com/k", "", "", ""},
       "notify sends its token in the clear to push.example.com: use https://"},
      {{"http://203.0.113.9/k", "", "", ""},
       "notify sends its token in the clear to 203.0.113.9: use https://"},
      // The host as libcurl reaches it: numeric forms of 8.8.8.8, and NAT64 out of the LAN.
      {{"http://0x08080808/k", "", "", ""},
       "notify sends its token in the clear to 8.8.8.8: use https://"},
      {{"http://134744072/k", "", "", ""},
       "notify sends its token in the clear to 8.8.8.8: use https://"},
      {{"http://010.010.010.010/k", "", "", ""},
       "notify sends its token in the clear to 8.8.8.8: use https://"},
      {{"http://[64:ff9b::808:808]/k", "", "", ""},
       "notify sends its token in the clear to [64:ff9b::808:808]: use https://"},
      {{"", "", "", "http://hc-ping.com/uuid"},
       "ping sends its token in the clear to hc-ping.com: use https://"},
      {{"ftp://push.test/k", "", "", ""},
       "notify must be an https:// URL (http:// only to a host on the LAN)"},
      {{"push.test/k", "", "", ""},
       "notify must be an https:// URL (http:// only to a host on the LAN)"},
      {{"https:///k", "", "", ""}, "notify names no host"},
      {{"https://push.test/a b", "", "", ""}, "notify holds white space: percent-encode it"},
      {{"", "{event}", "", ""}, "notify_body and notify_header need notify = URL"},
      {{"https://push.test/k", "", "Bearer abc", ""}, "notify_header must be \"Name: value\""},
      {{"https://push.test/k", "", "X Y: z", ""}, "notify_header must be \"Name: value\""},
  };
  for (const auto& c : cases) {
    auto p = NotifyProblem(c.notify);
    EXPECT_EQ(p.value_or(""), c.problem) << c.notify.url << c.notify.ping;
  }
  EXPECT_EQ(ReceiverHost("https://user:pw@push.test:8443/k?x=1"), "push.test");
  EXPECT_EQ(ReceiverHost("https://[2001:db8::1]:8443/k"), "[2001:db8::1]");
}

TEST(NotifySecrets, WhatMayBeATokenIsBlotted) {
  NotifyConfig n{"https://sctapi.test/SCT123456ABCDEFGHIJKLMN.send?title={event}",
                 "{\"token\":\"pushplus0123456789abcdef\",\"content\":\"{reason}\"}",
                 "Authorization: Bearer gotify-AbCdEf123456",
                 "https://hc-ping.test/1b2c3d4e-aaaa-bbbb"};
  std::vector<std::string> pieces = NotifySecrets(n);
  EXPECT_EQ(pieces, (std::vector<std::string>{"SCT123456ABCDEFGHIJKLMN.send", "1b2c3d4e-aaaa-bbbb",
                                              "gotify-AbCdEf123456", "pushplus0123456789abcdef"}));
  Config c;
  c.Notify = n;
  SecretBlotter blotter(c.Secrets());
  EXPECT_EQ(blotter.Blot("sent to SCT123456ABCDEFGHIJKLMN and 1b2c3d4e-aaaa-bbbb, title, content"),
            "sent to *** and ***, title, content");
  // In a URL, a token of any shape is a secret; only the API's plain words are not.
  struct {
    std::string url;
    std::vector<std::string> secrets;
  } urls[] = {
      {"https://push.test/abcdef123456/abcdef12345", {"abcdef123456", "abcdef12345"}},
      {"https://u:p4ss.w0rd@push.test/k", {"u", "p4ss.w0rd"}},
      {"https://api.telegram.org/bot123:AA+b/c=/sendMessage", {"bot123:AA+b", "c="}},
      {"https://oapi.dingtalk.com/robot/send?access_token=a.b+c&x={event}", {"a.b+c"}},
      {"https://push.test/hook/{event}?names={names}&reason={reason}", {}},
      {"https://push.test/verylongwordonly", {"verylongwordonly"}},
      // Letters alone: a secret from 12 of them on, a word of the API's below.
      {"https://push.test/abcdefghijkl/abcdefghijk", {"abcdefghijkl"}},
  };
  for (const auto& u : urls) EXPECT_EQ(NotifySecrets({u.url, "", "", ""}), u.secrets) << u.url;
}

// The run and the notifier together, in virtual time, against DNSPod in memory and a receiver
// that records what it is sent.
class Notifying : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    world.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
    config.Notify = {"https://push.test/hook/{event}?names={names}&reason={reason}", "", "", ""};
  }
  Notifier& notifier() {
    if (!made) {
      NotifierOptions o;
      o.host = "router";
      made.emplace(config, receiver, log.logger, clocks, o);
    }
    return *made;
  }
  // One tick: a run, then whatever delivery is due; then 30 seconds pass.
  std::vector<std::string> tick() {
    Notifier& n = notifier();
    UpdateDdnsRecords(provider, config, probe, log.logger, state, clocks,
                      [&n](const RunReport& r) { n.Observe(r); });
    n.DeliverDue();
    time.Advance(seconds(30));
    return log.Take();
  }
  // The {event} of each message the receiver got, in order.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& r : sent) {
      if (!r.starts_with("https://push.test/hook/")) continue;
      std::string rest = r.substr(23);
      out.push_back(rest.substr(0, rest.find('?')));
    }
    return out;
  }
  void failUpdates(bool fail) {
    if (fail) {
      HttpReply refused;
      refused.error = Error{"connection refused"};
      world.Can("/Record.Ddns", refused);
    } else {
      world.Uncan("/Record.Ddns");
    }
  }

  MemoryWorld world;
  VirtualTime time;
  Clocks clocks = time.virtualWall();
  DNSPod client{kMemoryToken, world.transport(), kMemoryOrigin};
  Provider provider = DnspodProvider(client);
  std::string address = "203.0.113.7";
  Probe probe = [this](Family) { return AddressReply{address, std::nullopt}; };
  Config config{kMemoryToken, {{"example.org", "home"}}};
  RunState state;
  CollectedLines log;
  bool receiverDown = false;
  std::vector<std::string> sent;  // URLs, then "POST body" when there is one
  std::vector<double> sentAt;     // minutes
  Transport receiver = [this](const HttpRequest& r) {
    sent.push_back(r.url);
    sentAt.push_back(time.Seconds() / 60);
    HttpReply reply;
    if (receiverDown) {
      reply.error = Error{"Connection refused"};
      return reply;
    }
    reply.status = 200;
    reply.body = "ok";
    return reply;
  };
  std::optional<Notifier> made;
};

TEST_F(Notifying, AChangeFiveFailuresAndARecoveryAreThreeMessages) {
  tick();  // the record is set: updated
  address = "203.0.113.8";
  failUpdates(true);
  int failedLines = 0;
  for (int i = 0; i < 40 && failedLines < 5; ++i)
    for (const auto& line : tick()) failedLines += line == failed(address, "home.example.org");
  ASSERT_EQ(failedLines, 5);
  failUpdates(false);
  for (int i = 0; i < 40; ++i) tick();  // set again within the hour, and then it holds
  EXPECT_EQ(world.api.ValueOf("example.org", "1"), "203.0.113.8");
  EXPECT_EQ(events(), (std::vector<std::string>{"updated", "failing", "recovered"}));
  EXPECT_NE(sent[1].find("reason=home.example.org%20A%3A%20connection%20refused"),
            std::string::npos)
      << sent[1];
  EXPECT_NE(sent[0].find("names=home.example.org&"), std::string::npos) << sent[0];
}

TEST_F(Notifying, FailingIsToldOnTheThirdFailureInARowAndOnceUntilItRecovers) {
  tick();  // updated
  address = "203.0.113.8";
  failUpdates(true);
  int failedLines = 0;
  while (failedLines < 2)
    for (const auto& line : tick()) failedLines += line == failed(address, "home.example.org");
  EXPECT_EQ(events(), std::vector<std::string>{"updated"});  // two failures are no alarm
  while (failedLines < 3)
    for (const auto& line : tick()) failedLines += line == failed(address, "home.example.org");
  EXPECT_EQ(events(), (std::vector<std::string>{"updated", "failing"}));
  for (int i = 0; i < 3 * 120; ++i) tick();  // three hours more of failing
  EXPECT_EQ(events(), (std::vector<std::string>{"updated", "failing"}));
}

TEST_F(Notifying, AValueThatKeepsGoingBackIsToldAsFailingAtOnceWithTheFix) {
  for (int i = 0; i < 12; ++i) {
    address = i % 2 ? "203.0.113.8" : "203.0.113.7";
    tick();
  }
  EXPECT_EQ(events(), (std::vector<std::string>{"updated", "failing"}));
  EXPECT_NE(sent[1].find("alternates%20between%20203.0.113.7%20and%20203.0.113.8"),
            std::string::npos)
      << sent[1];
  EXPECT_NE(sent[1].find("web%20via%20IFACE"), std::string::npos) << sent[1];
}

TEST_F(Notifying, NoHeartbeatAfterARunWhoseProbeFailed) {
  config.Notify = {"", "", "", "https://hc-ping.test/0b5e7a9c-1d2e"};
  tick();
  EXPECT_EQ(sentAt, std::vector<double>{0});
  probe = [](Family) { return AddressReply{{}, Error{"every source failed"}}; };
  for (int i = 0; i < 20; ++i) tick();  // ten minutes: the record still holds, the probe fails
  EXPECT_EQ(sentAt, std::vector<double>{0});
  probe = [this](Family) { return AddressReply{address, std::nullopt}; };
  tick();
  EXPECT_EQ(sentAt, (std::vector<double>{0, 10.5}));
}

TEST_F(Notifying, ANameSetForBothFamiliesIsNamedOnce) {
  // Found by the simulation (seed 1): {names} said n0.alpha.sim twice.
  RunReport report;
  report.names = {{"home.example.org", "A", "203.0.113.7", true, true},
                  {"home.example.org", "AAAA", "2001:db8::7", true, true}};
  notifier().Observe(report);
  notifier().DeliverDue();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("names=home.example.org&"), std::string::npos) << sent[0];
}

TEST_F(Notifying, TheZonesOwnRecordIsNamedAsDnsWritesIt) {
  // prefix @ is the zone itself: a message names example.org, not "@.example.org".
  config.DomainList = {{"example.org", "@"}, {"example.org", "www"}};
  RunReport account;
  account.holds = {{Reach::Account, "", "rate limited"}};
  notifier().Observe(account);
  notifier().DeliverDue();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("names=example.org%2Cwww.example.org&"), std::string::npos) << sent[0];
}

TEST_F(Notifying, AnAccountHoldAndThenItsDomainsTellEachNameOnceAnHour) {
  // Found by the simulation (seeds 6 and 16): a rate limit held the account, a locked zone
  // then held the domain, and the receiver heard "held" twice for the same names.
  config.DomainList.push_back({"example.net", "www"});
  RunReport account;
  account.holds = {{Reach::Account, "", "rate limited"}};
  notifier().Observe(account);
  time.Advance(minutes(5));
  RunReport zone;
  zone.holds = {{Reach::Domain, "example.org", "domain locked"}};
  notifier().Observe(zone);
  notifier().DeliverDue();
  EXPECT_EQ(events(), std::vector<std::string>{"held"});
  time.Advance(minutes(61));
  notifier().Observe(zone);
  notifier().DeliverDue();
  EXPECT_EQ(events(), (std::vector<std::string>{"held", "held"}));
  EXPECT_NE(sent[1].find("names=home.example.org&"), std::string::npos) << sent[1];
}

TEST_F(Notifying, TheQueueHoldsThirtyTwoAndWhatFindsNoRoomIsToldWhenThereIs) {
  config.Verbose = true;
  RunReport report;
  for (int i = 0; i < 33; ++i) {
    config.DomainList.push_back({"zone" + std::to_string(i) + ".test", "n"});
    report.holds.push_back({Reach::Domain, "zone" + std::to_string(i) + ".test", "refused"});
  }
  notifier().Observe(report);
  EXPECT_EQ(log.Take(), std::vector<std::string>{
                            "notify: 32 messages wait already: the held message waits for room\n"});
  notifier().DeliverDue();
  EXPECT_EQ(sent.size(), 33u);
  EXPECT_NE(sent.back().find("names=n.zone32.test&"), std::string::npos) << sent.back();
}

TEST_F(Notifying, AFailingAlarmWithNoRoomIsToldOnceTheReceiverIsBack) {
  // Found running the daemon: a failing message dropped on a full queue at 90 s was never
  // told, while the name kept failing after the receiver came back at 200 s.
  receiverDown = true;
  RunReport crowd;
  for (int i = 0; i < 32; ++i) {
    config.DomainList.push_back({"zone" + std::to_string(i) + ".test", "n"});
    crowd.holds.push_back({Reach::Domain, "zone" + std::to_string(i) + ".test", "refused"});
  }
  notifier().Observe(crowd);
  config.DomainList.resize(1);  // the runs keep home.example.org alone
  failUpdates(true);
  world.SetAddress("203.0.113.9");
  for (int i = 0; i < 7; ++i) tick();  // three failures by 90 s, the queue still full
  receiverDown = false;
  for (int i = 0; i < 40; ++i) tick();
  std::vector<std::string> told = events();
  EXPECT_EQ(std::count(told.begin(), told.end(), "failing"), 1) << ::testing::PrintToString(told);
  failUpdates(false);
  for (int i = 0; i < 120; ++i) tick();
  told = events();
  EXPECT_EQ(std::count(told.begin(), told.end(), "recovered"), 1) << ::testing::PrintToString(told);
}

TEST_F(Notifying, EveryFailingToldIsFollowedByItsRecoveredWithinTheHourToo) {
  // Found by the simulation's checker: a recovered within an hour of the last one was quieted,
  // and the receiver was left with a failing name that held again.
  auto report = [](bool ok) {
    RunReport r;
    r.names.push_back({"home.example.org", "A", "203.0.113.7", ok, false, ok ? 0u : 3u});
    return r;
  };
  for (auto [ok, after] : {std::pair{false, 0}, {true, 10}, {false, 61}, {true, 5}}) {
    time.Advance(minutes(after));
    notifier().Observe(report(ok));
    notifier().DeliverDue();
  }
  EXPECT_EQ(events(), (std::vector<std::string>{"failing", "recovered", "failing", "recovered"}));
}

TEST_F(Notifying, AFlappingLinkIsOneMessageAKindAndNameAnHour) {
  config.DomainList.push_back({"example.org", "www"});
  world.api.AddRecord("example.org", {"2", "www", "A", "198.51.100.4"});
  // For an hour the address changes every tick, and every other hour's worth of updates fails.
  for (int i = 0; i < 120; ++i) {
    address = "203.0.113." + std::to_string(10 + i % 2);
    failUpdates((i / 10) % 2 == 1);
    tick();
  }
  std::map<std::string, int> byKind;
  for (const auto& e : events()) byKind[e]++;
  for (const auto& [kind, n] : byKind) EXPECT_LE(n, 1) << kind;
  EXPECT_EQ(byKind["updated"], 1);
  // Messages list both names at once: still one per kind.
  EXPECT_NE(sent[0].find("names=home.example.org%2Cwww.example.org"), std::string::npos);
}

TEST_F(Notifying, AFailingStillToBeTriedIsDroppedOnceTheNameRecovers) {
  // Found by the simulation (seed 144): a failing the receiver refused went out again after
  // its recovered, and the user's last word said failing while the record held.
  std::vector<std::string> accepted;
  bool refuseFailing = true;
  receiver = [&](const HttpRequest& r) {
    std::string event = r.url.substr(23, r.url.find('?') - 23);
    sent.push_back(r.url);
    HttpReply reply;
    if (event == "failing" && refuseFailing) {
      reply.error = Error{"Connection refused"};
      return reply;
    }
    accepted.push_back(event);
    reply.status = 200;
    return reply;
  };
  address = "203.0.113.9";
  failUpdates(true);
  auto told = [&](const char* event) {
    std::vector<std::string> e = events();
    return std::find(e.begin(), e.end(), event) != e.end();
  };
  for (int i = 0; i < 60 && !told("failing"); ++i) tick();
  ASSERT_TRUE(told("failing"));
  // It holds again while the refused failing waits for its next try; from its recovered on,
  // the receiver takes everything.
  failUpdates(false);
  for (int i = 0; i < 60 && !told("recovered"); ++i) tick();
  ASSERT_TRUE(told("recovered"));
  refuseFailing = false;
  for (int i = 0; i < 30; ++i) tick();  // past every retry
  ASSERT_FALSE(accepted.empty());
  EXPECT_EQ(accepted.back(), "recovered") << ::testing::PrintToString(accepted);
  EXPECT_EQ(std::count(accepted.begin(), accepted.end(), "failing"), 0)
      << ::testing::PrintToString(accepted);
}

TEST_F(Notifying, ARecoveredStillToBeTriedIsDroppedWhenTheNameFailsAgain) {
  // Found by the simulation (seed 174): a refused recovered, tried again after the name had
  // failed again, told the user it held while it failed.
  std::vector<std::string> accepted;
  bool refuseRecovered = false;
  receiver = [&](const HttpRequest& r) {
    std::string event = r.url.substr(23, r.url.find('?') - 23);
    HttpReply reply;
    if (event == "recovered" && refuseRecovered) {
      reply.error = Error{"Connection refused"};
      return reply;
    }
    accepted.push_back(event);
    reply.status = 200;
    return reply;
  };
  NotifierOptions o;
  o.host = "router";
  o.quiet = minutes(2);
  Notifier n(config, receiver, log.logger, clocks, o);
  auto report = [&](bool ok) {
    RunReport r;
    r.names = {{"home.example.org", "A", "203.0.113.7", ok, false, ok ? 0u : 3u, "refused"}};
    n.Observe(r);
    n.DeliverDue();
  };
  report(false);  // failing, taken
  time.Advance(minutes(3));
  refuseRecovered = true;
  report(true);  // recovered, refused: tried again in a minute
  time.Advance(seconds(30));
  report(false);  // failing again before that retry
  refuseRecovered = false;
  for (int i = 0; i < 20; ++i) {
    time.Advance(minutes(1));
    n.DeliverDue();
  }
  EXPECT_EQ(accepted, (std::vector<std::string>{"failing", "failing"}));
}

TEST_F(Notifying, AReceiverThatIsDownIsTriedThreeTimesAndTheRunIsUnchanged) {
  // The same runs without a notifier, for their lines.
  std::vector<std::string> plain;
  {
    MemoryWorld quiet;
    quiet.api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
    DNSPod c{kMemoryToken, quiet.transport(), kMemoryOrigin};
    Provider p = DnspodProvider(c);
    RunState s;
    VirtualTime quietTime;  // a tick apart, as the runs below
    Clocks quietClocks = quietTime.virtualWall();
    for (int i = 0; i < 3; ++i, quietTime.Advance(std::chrono::seconds(30)))
      UpdateDdnsRecords(p, config, probe, log.logger, s, quietClocks);
    plain = log.Take();
  }
  receiverDown = true;
  config.Verbose = true;
  std::vector<std::string> lines;
  for (int i = 0; i < 30; ++i)
    for (auto& l : tick()) lines.push_back(l);
  EXPECT_EQ(sentAt, (std::vector<double>{0, 1, 6}));  // at once, a minute later, five after that
  std::vector<std::string> runLines, notifyLines;
  for (auto& l : lines) (l.starts_with("notify: ") ? notifyLines : runLines).push_back(l);
  EXPECT_EQ(std::vector<std::string>(runLines.begin(), runLines.begin() + 3), plain);
  EXPECT_EQ(notifyLines,
            (std::vector<std::string>{
                "notify: the updated message to push.test failed (Connection refused): trying "
                "again in 1 minute\n",
                "notify: the updated message to push.test failed (Connection refused): trying "
                "again in 5 minutes\n",
                "notify: the updated message to push.test failed (Connection refused): dropped "
                "after 3 attempts\n"}));
}

TEST_F(Notifying, AHeartbeatWhileEveryNameHoldsAtMostEveryFiveMinutes) {
  config.Notify = {"", "", "", "https://hc-ping.test/0b5e7a9c-1d2e"};
  for (int i = 0; i < 20; ++i) tick();  // ten minutes
  EXPECT_EQ(sentAt, (std::vector<double>{0, 5}));
  // A failing run sends nothing, so the monitor sees the beats stop.
  address = "203.0.113.9";
  failUpdates(true);
  sentAt.clear();
  for (int i = 0; i < 20; ++i) tick();
  EXPECT_TRUE(sentAt.empty());
  EXPECT_EQ(sent[0], "https://hc-ping.test/0b5e7a9c-1d2e");
}

TEST_F(Notifying, AHoldIsToldOnceAndNothingAtStartUp) {
  setenv("TZ", "CST-8", 1);  // the next test's SetUp puts UTC back
  tzset();
  world.api.SetToken("12345,another-token");
  for (int i = 0; i < 10; ++i) tick();
  ASSERT_EQ(events(), std::vector<std::string>{"held"});
  EXPECT_NE(sent[0].find("names=home.example.org&reason=the%20provider%20refused%20the%20account"),
            std::string::npos)
      << sent[0];
  EXPECT_EQ(sent[0].find("0123456789abcdef"), std::string::npos);
  // Its time is UTC in RFC 3339, as {time} is, whatever the host's zone.
  EXPECT_NE(sent[0].find("until%202026-01-02T04%3A04%3A05Z"), std::string::npos) << sent[0];
}

// ---- the README's recipes ----

std::string readme() {
  std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/README.md", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(NotifyRecipes, EachRendersToAWellFormedRequest) {
  std::string text = readme();
  size_t from = text.find("### …you want to be told: notifications");
  ASSERT_NE(from, std::string::npos);
  std::map<std::string, NotifyConfig> recipes;  // by the heading above each block
  std::regex heading(R"(^#### (.+)$)");
  std::string current;
  std::istringstream lines(text.substr(from));
  std::string block;
  bool inBlock = false;
  std::getline(lines, current);  // the section's own heading
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!inBlock && line.starts_with("### ")) break;  // the next recipe's section
    if (!inBlock && std::regex_match(line, m, heading)) current = m[1];
    if (line == "```ini") {
      inBlock = true;
      block.clear();
    } else if (inBlock && line == "```") {
      inBlock = false;
      quire::Quire ini;
      ini.SetData(block);
      recipes[current] = ConfigFrom(ini).Notify;
    } else if (inBlock) {
      block += line + "\n";
    }
  }
  for (const char* name :
       {"钉钉 robot with a keyword", "钉钉 robot with 加签", "飞书 robot", "企业微信 robot",
        "Server酱 Turbo", "Server酱³", "Bark", "Telegram", "ntfy", "Gotify",
        "A generic JSON receiver", "healthchecks.io", "Uptime Kuma"})
    EXPECT_EQ(recipes.count(name), 1u) << name;
  simdjson::dom::parser parser;
  for (const auto& [name, notify] : recipes) {
    SCOPED_TRACE(name);
    if (notify.url.empty()) {  // a monitor's
      EXPECT_FALSE(notify.ping.empty() || notify.pingFail.empty());
      EXPECT_FALSE(NotifyProblem(notify)) << NotifyProblem(notify).value_or("");
      continue;
    }
    EXPECT_FALSE(NotifyProblem(notify)) << NotifyProblem(notify).value_or("");
    HttpRequest r = NotifyRequest(notify, sample(), "router", kNoon);
    CURLU* url = curl_url();
    EXPECT_EQ(curl_url_set(url, CURLUPART_URL, r.url.c_str(), 0), CURLUE_OK) << r.url;
    char* host = nullptr;
    EXPECT_EQ(curl_url_get(url, CURLUPART_HOST, &host, 0), CURLUE_OK);
    curl_free(host);
    curl_url_cleanup(url);
    EXPECT_EQ(r.url.find_first_of(" {}\n"), std::string::npos) << r.url;
    if (r.body && r.contentType == "application/json") {
      simdjson::dom::element doc;
      ASSERT_EQ(parser.parse(*r.body).get(doc), simdjson::SUCCESS) << *r.body;
      // Every recipe carries the reason, escaped, somewhere in its JSON.
      EXPECT_NE(r.body->find("\\\"quoted\\\""), std::string::npos) << *r.body;
    } else if (!r.body) {
      EXPECT_NE(r.url.find("%22quoted%22"), std::string::npos) << r.url;
    }
  }
}

}  // namespace
}  // namespace velto
