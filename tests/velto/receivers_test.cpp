#include "velto/notify/receivers.h"

#include <gtest/gtest.h>

#include "tests/velto/lines.h"
#include "tests/velto/virtual_time.h"
#include "velto/base/encode.h"
#include "velto/notify/notify.h"

namespace velto {
namespace {

const WallTime kNoon = std::chrono::system_clock::from_time_t(1767355200);  // 2026-01-02 12:00Z

TEST(Receivers, EachServiceJudgesAsItDocuments) {
  struct {
    const char* url;
    long status;
    std::string body;
    bool accepted;
    std::string said;
  } cases[] = {
      {"https://oapi.dingtalk.com/robot/send?access_token=t", 200,
       R"j({"errcode":0,"errmsg":"ok"})j", true, "200: 钉钉 accepted"},
      {"https://oapi.dingtalk.com/robot/send?access_token=t", 200,
       R"j({"errcode":310000,"errmsg":"keywords not in content"})j", false,
       "200: 钉钉 refused: 310000 keywords not in content (add the keyword to notify_body, or "
       "use notify_secret with 加签)"},
      {"https://oapi.dingtalk.com/robot/send?access_token=t", 200,
       R"j({"errcode":310000,"errmsg":"sign not match"})j", false,
       "200: 钉钉 refused: 310000 sign not match (check notify_secret, and this host's clock)"},
      {"https://open.feishu.cn/open-apis/bot/v2/hook/u", 200, R"j({"code":0,"msg":"success"})j",
       true, "200: 飞书 accepted"},
      {"https://open.feishu.cn/open-apis/bot/v2/hook/u", 200,
       R"j({"StatusCode":0,"StatusMessage":"success"})j", true, "200: 飞书 accepted"},
      {"https://open.larksuite.com/open-apis/bot/v2/hook/u", 200,
       R"j({"code":19024,"msg":"Key Words Not Found"})j", false,
       "200: Lark refused: 19024 Key Words Not Found (add the keyword to notify_body, or use "
       "notify_secret with 签名校验)"},
      {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k", 200,
       R"j({"errcode":93000,"errmsg":"invalid webhook url"})j", false,
       "200: 企业微信 refused: 93000 invalid webhook url"},
      {"https://sctapi.ftqq.com/SCT1.send", 200, R"j({"code":40001,"message":"bad pushkey"})j",
       false, "200: Server酱 refused: 40001 bad pushkey"},
      {"https://7.push.ft07.com/send/sctp7t1.send", 200, R"j({"code":0,"message":""})j", true,
       "200: Server酱 accepted"},
      {"https://api.telegram.org/bot1:a/sendMessage", 400,
       R"j({"ok":false,"error_code":400,"description":"Bad Request: chat not found"})j", false,
       "400: Telegram refused: 400 Bad Request: chat not found"},
      {"https://api.telegram.org/bot1:a/sendMessage", 200, R"j({"ok":true,"result":{}})j", true,
       "200: Telegram accepted"},
      // A service that answers in JSON, answering otherwise.
      {"https://oapi.dingtalk.com/robot/send", 200, "<html>ok</html>", false,
       "200: 钉钉's answer says neither yes nor no: <html>ok</html>"},
      {"https://oapi.dingtalk.com/robot/send", 502, "Bad Gateway", false, "502: Bad Gateway"},
      {"https://oapi.dingtalk.com/robot/send", 200, R"j({"errmsg":"ok"})j", false,
       "200: 钉钉's answer says neither yes nor no: {\"errmsg\":\"ok\"}"},
      // Any other receiver: its status.
      {"https://push.test/hook", 204, "", true, "204"},
      {"https://push.test/hook", 200, R"j({"errcode":1})j", true, "200: {\"errcode\":1}"},
      {"https://api.day.app/KEY", 500, "down", false, "500: down"},
      // healthchecks.io takes a ping it does not count with a 200.
      {"https://hc-ping.com/0b5e7a9c", 200, "OK (rate limited)", false,
       "200: rate limited, not counted: OK (rate limited)"},
      {"https://hc-ping.com/0b5e7a9c", 200, "OK", true, "200: OK"},
      // 钉钉 pauses a robot that sent 20 in a minute, by code or by words.
      {"https://oapi.dingtalk.com/robot/send?access_token=t", 200,
       R"j({"errcode":130101,"errmsg":"send too fast, exceed 20 times per minute"})j", false,
       "200: 钉钉 refused: 130101 send too fast, exceed 20 times per minute"},
      {"https://oapi.dingtalk.com/robot/send?access_token=t", 200,
       R"j({"errcode":660026,"errmsg":"frequency limit"})j", false,
       "200: 钉钉 refused: 660026 frequency limit"},
  };
  for (const auto& c : cases) {
    Verdict v = Judge(ServiceOf(c.url), c.status, c.body);
    EXPECT_EQ(v.accepted, c.accepted) << c.url << " " << c.body;
    EXPECT_EQ(v.said, c.said) << c.url;
    bool paused =
        c.body.find("130101") != std::string::npos || c.body.find("660026") != std::string::npos;
    EXPECT_EQ(v.retryAfter, paused ? std::chrono::minutes(11) : std::chrono::minutes(0)) << c.body;
  }
}

TEST(Receivers, SignaturesMatchTheServicesVectors) {
  EXPECT_EQ(DingTalkSign("SEC0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcd",
                         1765951200000),
            "VOqvJfmT/tgLzNjFGtWqQm0yJci4vbj43Dh4OuEYu3A=");
  EXPECT_EQ(FeishuSign("qEj0bGU6XkvA1OXgC0m2be", 1765951200),
            "3Fty9F794O8vqnkD80KpCl4eGdZmOstpSZJTeSOAZdg=");
  WallTime at = std::chrono::system_clock::from_time_t(1765951200);
  HttpRequest ding;
  ding.url = "https://oapi.dingtalk.com/robot/send?access_token=t";
  ding = Signed(Service::DingTalk,
                "SEC0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcd", ding, at);
  EXPECT_EQ(ding.url,
            "https://oapi.dingtalk.com/robot/send?access_token=t&timestamp=1765951200000&sign="
            "VOqvJfmT%2FtgLzNjFGtWqQm0yJci4vbj43Dh4OuEYu3A%3D");
  HttpRequest feishu;
  feishu.url = "https://open.feishu.cn/open-apis/bot/v2/hook/u";
  feishu.body = R"j({"msg_type":"text"})j";
  feishu = Signed(Service::Feishu, "qEj0bGU6XkvA1OXgC0m2be", feishu, at);
  EXPECT_EQ(
      *feishu.body,
      R"j({"timestamp":"1765951200","sign":"3Fty9F794O8vqnkD80KpCl4eGdZmOstpSZJTeSOAZdg=","msg_type":"text"})j");
  // Without a secret, or for a service that does not sign, nothing changes.
  HttpRequest plain = ding;
  EXPECT_EQ(Signed(Service::DingTalk, "", plain, at).url, plain.url);
  EXPECT_EQ(Signed(Service::WeCom, "SECx", plain, at).url, plain.url);
}

TEST(Receivers, ARobotsUrlAloneIsEnough) {
  NotifyEvent event{
      "updated", {"home.example.org"}, "203.0.113.7", "A", "home.example.org A set to 203.0.113.7"};
  event.reasons = {event.reason};
  struct {
    std::string url;
    std::optional<std::string> body;
  } cases[] = {
      {"https://oapi.dingtalk.com/robot/send?access_token=t",
       R"j({"msgtype":"text","text":{"content":"velto updated on router: home.example.org A set to 203.0.113.7 (2026-01-02T12:00:00Z)"}})j"},
      {"https://open.feishu.cn/open-apis/bot/v2/hook/u",
       R"j({"msg_type":"text","content":{"text":"velto updated on router: home.example.org A set to 203.0.113.7 (2026-01-02T12:00:00Z)"}})j"},
      {"https://api.telegram.org/bot1:a/sendMessage?chat_id=-100%2042",
       R"j({"chat_id":"-100 42","text":"velto updated on router: home.example.org A set to 203.0.113.7 (2026-01-02T12:00:00Z)"})j"},
      {"https://api.day.app/KEY",
       R"j({"title":"velto updated on router","body":"home.example.org A set to 203.0.113.7 (2026-01-02T12:00:00Z)","group":"velto"})j"},
      // A URL that carries the message stays a GET.
      {"https://api.day.app/KEY/velto/{reason}", std::nullopt},
      {"https://sctapi.ftqq.com/SCT1.send?title={event}&desp={reason}", std::nullopt},
      {"https://push.test/hook?e={event}", std::nullopt},
  };
  for (const auto& c : cases) {
    HttpRequest r = NotifyRequest({c.url}, event, "router", kNoon);
    EXPECT_EQ(r.body, c.body) << c.url;
    if (c.body) {
      EXPECT_EQ(r.contentType, "application/json") << c.url;
    }
  }
  EXPECT_EQ(NotifyProblem({"https://api.telegram.org/bot1:a/sendMessage"}).value_or(""),
            "Telegram needs its chat: add chat_id=CHAT to the notify URL, or set notify_body");
}

TEST(Receivers, AMessagePastTheLimitKeepsTheFirstReasonsAndCountsTheRest) {
  NotifyEvent event{"updated", {}, "", "A", ""};
  for (int i = 0; i < 200; ++i) {
    std::string name = "host" + std::to_string(i) + ".example.org";
    event.names.push_back(name);
    event.reasons.push_back(name + " A set to 203.0.113.7");
  }
  for (const auto& r : event.reasons) event.reason += (event.reason.empty() ? "" : "; ") + r;
  for (const char* url :
       {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k",
        "https://api.telegram.org/bot1:a/sendMessage?chat_id=1", "https://ntfy.sh/velto-topic"}) {
    HttpRequest r = NotifyRequest({url}, event, "router", kNoon);
    ASSERT_TRUE(r.body);
    EXPECT_LE(r.body->size(), MessageLimit(ServiceOf(url))) << url;
    EXPECT_NE(r.body->find("host0.example.org A set to"), std::string::npos);
    EXPECT_NE(r.body->find(" more ("), std::string::npos) << *r.body;
  }
  // A receiver velto has no limit for gets it all.
  HttpRequest whole =
      NotifyRequest({"https://push.test/h", "{\"r\":\"{reason}\"}"}, event, "r", kNoon);
  EXPECT_NE(whole.body->find("host199.example.org"), std::string::npos);
}

TEST(Receivers, TheSettingsThatCannotWorkAreRefused) {
  struct {
    NotifyConfig notify;
    std::string problem;
  } cases[] = {
      {{"https://push.test/k", "", "X-A: b\r\nX-Evil: 1"},
       "notify_header holds a control character"},
      {{"https://push.test/k", "", "", "", "SECabc"},
       "notify_secret signs only 钉钉's and 飞书's messages"},
      {{"https://open.feishu.cn/open-apis/bot/v2/hook/u", "text={reason}", "", "", "s"},
       "notify_secret for 飞书 needs a JSON notify_body"},
      {{"", "", "", "", "", "http://hc-ping.com/u/fail"},
       "ping_fail sends its token in the clear to hc-ping.com: use https://"},
      {{"https://oapi.dingtalk.com/robot/send?access_token=t", "", "", "", "SECabc"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NotifyProblem(c.notify).value_or(""), c.problem);
}

TEST(Receivers, AFormBodyGetsItsValuesEncodedAndAFailureNamesTheHostOnly) {
  NotifyEvent event{"failing", {"a.example.org"}, "", "A", "x&token=attacker"};
  HttpRequest form = NotifyRequest({"https://push.test/k", "token=mine&text={reason}",
                                    "Content-Type: application/x-www-form-urlencoded"},
                                   event, "router", kNoon);
  EXPECT_EQ(*form.body, "token=mine&text=x%26token%3Dattacker");

  HttpRequest r;
  r.url = "https://user:pa.ss@push.test/k/ab.cd?t=x";
  for (std::string error :
       {"Get \"" + r.url + "\": Connection reset by peer", "refused a redirect from " + r.url}) {
    Transport failing = [&](const HttpRequest&) {
      HttpReply reply;
      reply.error = Error{error};
      return reply;
    };
    Delivery d = Deliver(failing, r);
    EXPECT_FALSE(d.accepted);
    EXPECT_EQ(d.said.find("pa.ss"), std::string::npos) << d.said;
    EXPECT_EQ(d.said.find("ab.cd"), std::string::npos) << d.said;
  }
}

TEST(Receivers, TheDaemonSignsOnTheProvidersClockAsEachMessageLeaves) {
  VirtualTime time;
  CollectedLines log;
  std::vector<std::string> urls;
  Transport robot = [&](const HttpRequest& r) {
    urls.push_back(r.url);
    HttpReply reply;
    reply.status = 200;
    reply.body = urls.size() == 1 ? R"j({"errcode":130101,"errmsg":"send too fast"})j"
                                  : R"j({"errcode":0,"errmsg":"ok"})j";
    return reply;
  };
  Config config;
  config.Notify.url = "https://oapi.dingtalk.com/robot/send?access_token=t";
  config.Notify.secret = "SECabc";
  NotifierOptions o;
  o.signingClock = [] { return kNoon + std::chrono::minutes(10); };  // ten minutes ahead
  Notifier n(config, robot, log.logger, time.virtualWall(), o);
  RunReport report;
  report.names.push_back({"home.example.org", "A", "203.0.113.7", true, true, 0});
  n.Observe(report);
  n.DeliverDue();
  time.Advance(std::chrono::minutes(1));
  n.DeliverDue();
  // 钉钉 holds a robot that sent too fast for 10 minutes: no retry inside them.
  EXPECT_EQ(urls.size(), 1u);
  time.Advance(std::chrono::minutes(10));
  n.DeliverDue();
  ASSERT_EQ(urls.size(), 2u);  // refused in a 200, so tried again
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                   (kNoon + std::chrono::minutes(10)).time_since_epoch())
                   .count();
  EXPECT_NE(urls[1].find("&timestamp=" + std::to_string(ms) +
                         "&sign=" + PercentEncode(DingTalkSign("SECabc", ms))),
            std::string::npos)
      << urls[1];
  EXPECT_EQ(urls[1].find("timestamp", urls[1].find("timestamp") + 1), std::string::npos);
}

}  // namespace
}  // namespace velto
