#include "velto/http.h"

#include <gtest/gtest.h>

#include "tests/fakes/proxy.h"
#include "tests/velto/world.h"

namespace velto {
namespace {

TEST(ChooseProxy, TakesTheVariablesForTheScheme) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string url, proxy, noProxy;
  } cases[] = {
      {{}, "https://dnsapi.cn", "", ""},
      {{{"ALL_PROXY", "http://p:1"}, {"all_proxy", "http://p:1"}}, "http://x/", "", ""},
      {{{"HTTP_PROXY", "p:3128"}}, "http://x/", "http://p:3128", ""},
      {{{"HTTP_PROXY", "p:3128"}}, "https://x/", "", ""},
      {{{"http_proxy", "http://lower:1"}}, "http://x/", "http://lower:1", ""},
      {{{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:1"}},
       "http://x/",
       "http://upper:1",
       ""},
      {{{"HTTPS_PROXY", "socks5://s:1080"}}, "https://x/", "socks5://s:1080", ""},
      {{{"https_proxy", "s:8080"}, {"HTTPS_PROXY", ""}}, "HTTPS://x/", "http://s:8080", ""},
      {{{"NO_PROXY", "dnsapi.cn"}, {"no_proxy", "other"}}, "https://x/", "", "dnsapi.cn"},
      {{{"no_proxy", "*"}}, "http://x/", "", "*"},
  };
  for (const auto& c : cases) {
    ProxyChoice choice = ChooseProxy(c.url, FakeEnvironment(c.env));
    EXPECT_EQ(choice.proxy, c.proxy) << c.url;
    EXPECT_EQ(choice.noProxy, c.noProxy) << c.url;
  }
}

using Http = LoopbackWorld;

TEST_F(Http, PostsAFormWithOurUserAgentAndReusesTheConnection) {
  HttpClient client(clientSettings());
  HttpReply first = client.Exchange({apiOrigin() + "/Record.List", "a=1&b=2"});
  HttpReply second = client.Exchange({apiOrigin() + "/Record.List", "a=3"});
  ASSERT_FALSE(first.error) << first.error->message;
  ASSERT_FALSE(second.error) << second.error->message;
  auto seen = api->Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].body, "a=1&b=2");
  EXPECT_EQ(seen[0].userAgent,
            std::string("velto/") + settings::kVersion + " (" + settings::kEmail + ")");
  EXPECT_EQ(client.ConnectionsOpened(), 1u);
  EXPECT_EQ(client.ExchangesMade(), 2u);
}

TEST_F(Http, FreshHandlesConnectEachTime) {
  HttpSettings s = clientSettings();
  s.reuse = false;
  HttpClient client(s);
  for (int i = 0; i < 3; ++i)
    ASSERT_FALSE(client.Exchange({apiOrigin() + "/Record.List", "a=1"}).error);
  EXPECT_EQ(client.ConnectionsOpened(), 3u);
}

TEST_F(Http, StopsAfterTenRequestsOfRedirects) {
  echo->Override("/", fakes::CannedReply{302, "", {}, "/"});
  HttpClient client(clientSettings());
  HttpReply r = client.Exchange({echoUrl(), std::nullopt, settings::kEchoBodyLimit, true});
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->message.ends_with("stopped after 10 redirects")) << r.error->message;
  EXPECT_EQ(echo->Requests().size(), 10u);
}

TEST_F(Http, FollowsAFewRedirects) {
  echo->Override("/", fakes::CannedReply{301, "", {}, "/ip"});
  echo->Override("/ip", fakes::CannedReply{200, "192.0.2.1", {}, ""});
  HttpClient client(clientSettings());
  HttpReply r = client.Exchange({echoUrl(), std::nullopt, settings::kEchoBodyLimit, true});
  ASSERT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(r.body, "192.0.2.1");
}

TEST_F(Http, NeverFollowsHttpsToPlainHttp) {
  api->Override("/Record.List", fakes::CannedReply{307, "", {}, echoUrl()});
  HttpClient client(clientSettings());
  HttpReply r = client.Exchange({apiOrigin() + "/Record.List", "login_token=secret"});
  EXPECT_TRUE(r.error);
  EXPECT_TRUE(echo->Requests().empty());
}

TEST_F(Http, EndsAStalledExchangeAtTheTimeLimit) {
  api->Override("/Record.List", fakes::CannedReply{200, "{}", std::chrono::seconds(5), ""});
  HttpClient client(clientSettings(std::chrono::milliseconds(300)));
  HttpReply r = client.Exchange({apiOrigin() + "/Record.List", "a=1"});
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->message.find("imed out"), std::string::npos) << r.error->message;
}

TEST_F(Http, CapsTheBody) {
  echo->SetAddress(std::string(70 * 1024, '1'));
  HttpClient client(clientSettings());
  HttpReply r = client.Exchange({echoUrl(), std::nullopt, settings::kEchoBodyLimit, true});
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->message.find("body longer than 65536 bytes"), std::string::npos)
      << r.error->message;
}

TEST_F(Http, RefusesAnUntrustedCertificate) {
  std::string otherDir = fakes::MakeTempDir();
  fakes::TestPki other = fakes::MakeTestPki(otherDir, {"localhost"});
  HttpSettings s = clientSettings();
  s.caFile = other.caFile;
  HttpClient client(s);
  EXPECT_TRUE(client.Exchange({apiOrigin() + "/Record.List", "a=1"}).error);
  EXPECT_TRUE(api->Requests().empty());
  std::filesystem::remove_all(otherDir);
}

TEST_F(Http, RefusesACertificateForAnotherHost) {
  std::string otherDir = fakes::MakeTempDir();
  fakes::TestPki other = fakes::MakeTestPki(otherDir, {"elsewhere.test"});
  fakes::FakeDnspod wrongHost(other, kToken);
  HttpSettings s = clientSettings();
  s.caFile = other.caFile;
  HttpClient client(s);
  HttpReply r = client.Exchange(
      {"https://localhost:" + std::to_string(wrongHost.Port()) + "/Record.List", "a=1"});
  EXPECT_TRUE(r.error);
  EXPECT_TRUE(wrongHost.Requests().empty());
  std::filesystem::remove_all(otherDir);
}

TEST_F(Http, TrustsSslCertFileFromTheEnvironment) {
  HttpSettings s = clientSettings();
  s.caFile.clear();
  s.environment = FakeEnvironment({{"SSL_CERT_FILE", pki.caFile}});
  HttpClient client(s);
  HttpReply r = client.Exchange({apiOrigin() + "/Record.List", "a=1"});
  EXPECT_FALSE(r.error) << r.error->message;
}

TEST_F(Http, GoesThroughTheProxiesTheEnvironmentNames) {
  fakes::FakeProxy proxy(api->Port(), [] { return std::string("198.51.100.9\n"); });
  HttpSettings s = clientSettings();
  std::string at = "127.0.0.1:" + std::to_string(proxy.Port());
  s.environment = FakeEnvironment({{"HTTP_PROXY", at}, {"https_proxy", "http://" + at}});
  HttpClient client(s);
  HttpReply echoed = client.Exchange({"http://echo.invalid/", std::nullopt, 64, true});
  ASSERT_FALSE(echoed.error) << echoed.error->message;
  EXPECT_EQ(echoed.body, "198.51.100.9\n");
  HttpReply posted = client.Exchange({"https://dnsapi.cn/Record.List", "a=1"});
  ASSERT_FALSE(posted.error) << posted.error->message;
  EXPECT_EQ(proxy.RequestLines(), (std::vector<std::string>{"GET http://echo.invalid/ HTTP/1.1",
                                                            "CONNECT dnsapi.cn:443 HTTP/1.1"}));
  EXPECT_EQ(api->Requests().size(), 1u);
}

TEST_F(Http, ReportsARefusedConnection) {
  int port = echo->Port();
  echo.reset();
  HttpClient client(clientSettings());
  HttpReply r = client.Exchange({"http://127.0.0.1:" + std::to_string(port) + "/", std::nullopt});
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->message.starts_with("Get \"http://127.0.0.1:")) << r.error->message;
}

}  // namespace
}  // namespace velto
