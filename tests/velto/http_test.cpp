/*
 * Exercises proxy selection, origin comparison and HttpClient against servers on loopback. The
 * first two are pure functions checked by tables; the client tests script replies with Override,
 * run Exchange, and then look both at the reply and at what the fake servers recorded. The second
 * look matters for refusals, where an error alone would not show that nothing was sent. An
 * override stays in force until the same path is overridden again, so the order of steps within a
 * test counts.
 */
#include "velto/net/http.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/proxy.h"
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

TEST(SameOrigin, ComparesSchemeHostAndPort) {
  struct Case {
    const char* from;
    const char* to;
    bool same;
  } cases[] = {
      {"https://dnsapi.cn/Record.List", "/Record.Ddns", true},
      {"https://dnsapi.cn/Record.List", "https://dnsapi.cn:443/x", true},
      {"https://dnsapi.cn/Record.List", "https://DNSAPI.cn/x", true},
      {"https://dnsapi.cn/Record.List", "//dnsapi.cn/x", true},
      {"https://dnsapi.cn/Record.List", "https://other.example/Record.List", false},
      {"https://dnsapi.cn/Record.List", "https://dnsapi.cn:8443/x", false},
      {"https://dnsapi.cn/Record.List", "http://dnsapi.cn/x", false},
      {"https://dnsapi.cn/Record.List", "//other.example/x", false},
      {"https://dnsapi.cn/Record.List", "https://dnsapi.cn.evil.example/x", false},
      {"https://dnsapi.cn/Record.List", "https://dnsapi.cn@evil.example/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameOrigin(c.from, c.to), c.same) << c.to;
}

using Http = LoopbackWorld;

TEST_F(Http, ACredentialFollowsARedirectOnlyWithinItsOrigin) {
  // Another origin on loopback: same host, another port.
  fakes::FakeDnspod other(pki, kToken);
  std::string elsewhere = "https://localhost:" + std::to_string(other.Port()) + "/Record.List";
  HttpClient client(clientSettings());
  // All five redirect codes are tried, because the refusal must not depend on whether the code
  // would keep the POST or change it to a GET.
  for (int status : {301, 302, 303, 307, 308}) {
    api->Override("/Record.List", fakes::CannedReply{status, "", {}, elsewhere});
    HttpRequest request{apiOrigin() + "/Record.List", "login_token=12345%2Csecret"};
    request.credential = true;
    HttpReply r = client.Exchange(request);
    ASSERT_TRUE(r.error) << status;
    EXPECT_TRUE(r.error->message.ends_with("refused a redirect to another origin"))
        << r.error->message;
  }
  // The other server saw nothing in any round, so the refusal comes before a request goes out and
  // not after the token has been sent.
  EXPECT_TRUE(other.Requests().empty());

  api->Override("/Record.List", fakes::CannedReply{307, "", {}, "/Moved.List"});
  api->Override("/Moved.List", fakes::CannedReply{200, R"({"status":{"code":"1"}})"});
  HttpRequest within{apiOrigin() + "/Record.List", "login_token=12345%2Csecret"};
  within.credential = true;
  HttpReply r = client.Exchange(within);
  ASSERT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(api->Requests().back().body, "login_token=12345%2Csecret");  // 307 keeps the POST

  // "/Record.List" still answers 307 to "/Moved.List" from the step above, so the two paths now
  // point at each other and the exchange can end only at the redirect limit.
  api->Override("/Moved.List", fakes::CannedReply{302, "", {}, "/Record.List"});
  r = client.Exchange(within);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->message.ends_with("stopped after 10 redirects")) << r.error->message;

  // Without a credential (an echo source), another origin is fine.
  other.Override("/ip", fakes::CannedReply{200, "192.0.2.1"});
  api->Override(
      "/Record.List",
      fakes::CannedReply{302, "", {}, "https://localhost:" + std::to_string(other.Port()) + "/ip"});
  // A fresh request is built here, since "within" carries the credential mark that would get this
  // redirect refused. No body makes it a GET.
  r = client.Exchange({apiOrigin() + "/Record.List", std::nullopt});
  ASSERT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(r.body, "192.0.2.1");
}

TEST_F(Http, AReceiverIsJudgedByItsStatusItsPostStaysAPostAndItsTokenTakesNoProxy) {
  HttpClient client(clientSettings());
  // A 200 with ten megabytes: the status is in, the rest is not read.
  echo->Override("/big", fakes::CannedReply{200, std::string(10 << 20, 'x')});
  HttpRequest big{echoUrl() + "big", std::nullopt, settings::kEchoBodyLimit, true};
  // Without this mark a body over the limit is an error, as CapsTheBody shows. With it the
  // exchange succeeds and the body is cut at exactly kEchoBodyLimit bytes.
  big.judgedByStatus = true;
  HttpReply r = client.Exchange(big);
  ASSERT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), settings::kEchoBodyLimit);

  // libcurl would turn a POST redirected with 301, 302 or 303 into a GET without its body.
  for (int status : {301, 302, 303}) {
    api->Override("/hook", fakes::CannedReply{status, "", {}, "/moved"});
    api->Override("/moved", fakes::CannedReply{200, "{}"});
    HttpRequest post{apiOrigin() + "/hook", "{\"text\":\"hi\"}"};
    post.contentType = "application/json";
    post.credential = true;
    ASSERT_FALSE(client.Exchange(post).error) << status;
    // The last recorded request is the one to "/moved", so method and body are checked after the
    // redirect and not on the first hop.
    EXPECT_EQ(api->Requests().back().method, "POST") << status;
    EXPECT_EQ(api->Requests().back().body, "{\"text\":\"hi\"}") << status;
  }

  // A plain-http receiver on the LAN: its token never passes through HTTP_PROXY.
  fakes::FakeProxy proxy(api->Port(), [] { return std::string("from the proxy\n"); });
  HttpSettings s = clientSettings();
  s.environment = FakeEnvironment({{"HTTP_PROXY", "127.0.0.1:" + std::to_string(proxy.Port())}});
  HttpClient proxied(s);
  HttpRequest lan{echoUrl(), std::nullopt, settings::kEchoBodyLimit, true};
  // The credential mark is what bypasses the proxy: GoesThroughTheProxiesTheEnvironmentNames sends
  // an unmarked plain-http request with the same variable set, and that one does pass through.
  lan.credential = true;
  ASSERT_FALSE(proxied.Exchange(lan).error);
  EXPECT_TRUE(proxy.RequestLines().empty());
}

TEST_F(Http, PostsAFormWithOurUserAgentAndReusesTheConnection) {
  HttpClient client(clientSettings());
  HttpReply first = client.Exchange({apiOrigin() + "/Record.List", "a=1&b=2"});
  HttpReply second = client.Exchange({apiOrigin() + "/Record.List", "a=3"});
  ASSERT_FALSE(first.error) << first.error->message;
  ASSERT_FALSE(second.error) << second.error->message;
  // A copy of the record is taken after both exchanges, and its size is asserted before indexing
  // so that a missing request fails the test instead of reading past the end.
  auto seen = api->Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].body, "a=1&b=2");
  EXPECT_EQ(seen[0].userAgent,
            std::string("velto/") + settings::kVersion + " (" + settings::kEmail + ")");
  // The counters together prove the reuse: two exchanges were made over one connection.
  EXPECT_EQ(client.ConnectionsOpened(), 1u);
  EXPECT_EQ(client.ExchangesMade(), 2u);
}

TEST_F(Http, FreshHandlesConnectEachTime) {
  HttpSettings s = clientSettings();
  // With reuse off the connection count must equal the number of exchanges, three here, where the
  // test above gets one for two.
  s.reuse = false;
  HttpClient client(s);
  for (int i = 0; i < 3; ++i)
    ASSERT_FALSE(client.Exchange({apiOrigin() + "/Record.List", "a=1"}).error);
  EXPECT_EQ(client.ConnectionsOpened(), 3u);
}

TEST_F(Http, StopsAfterTenRequestsOfRedirects) {
  // The root redirects to itself, so only the limit ends the exchange.
  echo->Override("/", fakes::CannedReply{302, "", {}, "/"});
  HttpClient client(clientSettings());
  HttpReply r = client.Exchange({echoUrl(), std::nullopt, settings::kEchoBodyLimit, true});
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->message.ends_with("stopped after 10 redirects")) << r.error->message;
  // The limit counts requests, the first included: ten requests mean nine redirects followed, and
  // the tenth reply's redirect is the one refused.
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
  // The request is not marked as carrying a credential, so the origin rule does not apply. What
  // stops it is the separate rule against going from https to plain http, and the echo server's
  // empty record shows that the form never left in clear.
  api->Override("/Record.List", fakes::CannedReply{307, "", {}, echoUrl()});
  HttpClient client(clientSettings());
  HttpReply r = client.Exchange({apiOrigin() + "/Record.List", "login_token=secret"});
  EXPECT_TRUE(r.error);
  EXPECT_TRUE(echo->Requests().empty());
}

TEST_F(Http, EndsAStalledExchangeAtTheTimeLimit) {
  // The reply is held back for five seconds against a limit of 300 milliseconds, a gap wide enough
  // that a slow machine does not blur the result.
  api->Override("/Record.List", fakes::CannedReply{200, "{}", std::chrono::seconds(5), ""});
  HttpClient client(clientSettings(std::chrono::milliseconds(300)));
  HttpReply r = client.Exchange({apiOrigin() + "/Record.List", "a=1"});
  ASSERT_TRUE(r.error);
  // The search leaves out the first letter so that both "Timed out" and "timed out" match.
  EXPECT_NE(r.error->message.find("imed out"), std::string::npos) << r.error->message;
}

TEST_F(Http, CapsTheBody) {
  // 70 * 1024 is 71680 bytes, above the 65536 named in the message. This request is not judged by
  // its status, so the excess is an error and not a cut.
  echo->SetAddress(std::string(70 * 1024, '1'));
  HttpClient client(clientSettings());
  HttpReply r = client.Exchange({echoUrl(), std::nullopt, settings::kEchoBodyLimit, true});
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->message.find("body longer than 65536 bytes"), std::string::npos)
      << r.error->message;
}

TEST_F(Http, ReadsAnApiReplyJustUnderItsLimitWhole) {
  // A large zone's list is several MiB: the limit is 16 MiB, stated here, not taken from the
  // constant that sets it.
  ASSERT_EQ(settings::kApiBodyLimit, 16u * 1024 * 1024);
  // One byte below the limit, 16777215 bytes, must arrive whole. The second reply adds two bytes,
  // making 16777217, one above the limit, and must fail. The limit itself is not tried.
  std::string body(16 * 1024 * 1024 - 1, 'x');
  api->Override("/Record.List", fakes::CannedReply(200, body));
  // A long time limit keeps the large transfer from failing for slowness, which would look like a
  // failure of the size limit.
  HttpClient client(clientSettings(std::chrono::seconds(60)));
  HttpReply r = client.Exchange({apiOrigin() + "/Record.List", "a=1"});
  ASSERT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(r.body.size(), body.size());
  api->Override("/Record.List", fakes::CannedReply(200, body + "xy"));
  EXPECT_TRUE(client.Exchange({apiOrigin() + "/Record.List", "a=1"}).error);
}

TEST_F(Http, RefusesAnUntrustedCertificate) {
  std::string otherDir = fakes::MakeTempDir();
  // The other CA also issues for "localhost", so the host name cannot be the cause of the refusal;
  // only the trust root differs from the server's.
  fakes::TestPki other = fakes::MakeTestPki(otherDir, {"localhost"});
  HttpSettings s = clientSettings();
  s.caFile = other.caFile;
  HttpClient client(s);
  EXPECT_TRUE(client.Exchange({apiOrigin() + "/Record.List", "a=1"}).error);
  // The handshake fails before any HTTP is written, so the server must have recorded no request.
  EXPECT_TRUE(api->Requests().empty());
  std::filesystem::remove_all(otherDir);
}

TEST_F(Http, RefusesACertificateForAnotherHost) {
  std::string otherDir = fakes::MakeTempDir();
  fakes::TestPki other = fakes::MakeTestPki(otherDir, {"elsewhere.test"});
  fakes::FakeDnspod wrongHost(other, kToken);
  HttpSettings s = clientSettings();
  // Here the client trusts the CA that signed the server's certificate, which leaves the name
  // "elsewhere.test" against "localhost" as the only reason to refuse.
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
  // The fixture's explicit CA file has to go first, so that success can come only from
  // SSL_CERT_FILE.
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
  // One value is given bare and one with its scheme, and one name in each letter case, so the
  // forms ChooseProxy accepts are also tried on real connections.
  s.environment = FakeEnvironment({{"HTTP_PROXY", at}, {"https_proxy", "http://" + at}});
  HttpClient client(s);
  // Names under .invalid never resolve, so a reply proves that the proxy was given the name and
  // the client did not look it up.
  HttpReply echoed = client.Exchange({"http://echo.invalid/", std::nullopt, 64, true});
  ASSERT_FALSE(echoed.error) << echoed.error->message;
  EXPECT_EQ(echoed.body, "198.51.100.9\n");
  // The tunnel to dnsapi.cn ends at the fake API, whose single recorded request is checked below.
  // TLS still runs end to end inside it, so the proxy sees only the CONNECT line.
  HttpReply posted = client.Exchange({"https://dnsapi.cn/Record.List", "a=1"});
  ASSERT_FALSE(posted.error) << posted.error->message;
  EXPECT_EQ(proxy.RequestLines(), (std::vector<std::string>{"GET http://echo.invalid/ HTTP/1.1",
                                                            "CONNECT dnsapi.cn:443 HTTP/1.1"}));
  EXPECT_EQ(api->Requests().size(), 1u);
}

TEST(GoesThroughProxy, UnlessNoProxyNamesTheHost) {
  // The list is split at commas with spaces dropped and compared without regard to case. An entry
  // covers the host and its subdomains, with or without a leading dot, but only at a dot:
  // "dnsapi.cn" covers "api.dnsapi.cn" and not "xdnsapi.cn". An IPv6 host is compared without its
  // brackets and port.
  struct Case {
    std::string url, proxy, noProxy;
    bool through;
  } cases[] = {
      {"https://dnsapi.cn/Record.List", "", "", false},
      {"https://dnsapi.cn/Record.List", "http://p:1", "", true},
      {"https://dnsapi.cn/Record.List", "http://p:1", "*", false},
      {"https://dnsapi.cn/Record.List", "http://p:1", "other, DNSAPI.cn", false},
      {"https://api.dnsapi.cn:443/", "http://p:1", ".dnsapi.cn", false},
      {"https://api.dnsapi.cn/", "http://p:1", "dnsapi.cn", false},
      {"https://xdnsapi.cn/", "http://p:1", "dnsapi.cn", true},
      {"http://[::1]:80/", "http://p:1", "::1", false},
      {"http://[::1]:80/", "http://p:1", "127.0.0.1", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GoesThroughProxy(c.url, {c.proxy, c.noProxy}), c.through)
        << c.url << " " << c.noProxy;
}

TEST_F(Http, AFamilyAskedForIsNotForcedOnTheProxyConnection) {
  // An IPv4 literal proxy: an exchange over IPv6 only would never reach it.
  fakes::FakeProxy proxy(api->Port(), [] { return std::string("2001:db8::9\n"); });
  HttpSettings s = clientSettings();
  s.environment = FakeEnvironment({{"HTTP_PROXY", "127.0.0.1:" + std::to_string(proxy.Port())}});
  HttpClient client(s);
  HttpRequest six{"http://echo6.invalid/", std::nullopt, 64};
  // The family concerns the connection to the echo source. Through a proxy that connection is the
  // proxy's to make, so the restriction must not reach the client's own connection to 127.0.0.1.
  six.ipv6Only = true;
  HttpReply r = client.Exchange(six);
  ASSERT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(r.body, "2001:db8::9\n");
}

TEST_F(Http, TrustsAnHttpsProxyAsItTrustsServers) {
  // The proxy's certificate comes from the test CA, as the API's does.
  fakes::FakeProxy proxy(
      api->Port(), [] { return std::string("198.51.100.9\n"); }, &pki);
  HttpSettings s = clientSettings();
  s.environment =
      FakeEnvironment({{"HTTPS_PROXY", "https://localhost:" + std::to_string(proxy.Port())}});
  HttpClient client(s);
  HttpReply posted = client.Exchange({"https://dnsapi.cn/Record.List", "a=1"});
  ASSERT_FALSE(posted.error) << posted.error->message;
  EXPECT_EQ(proxy.RequestLines(), std::vector<std::string>{"CONNECT dnsapi.cn:443 HTTP/1.1"});

  // The second half keeps the same proxy and changes only the CA, so the refusal can be laid to
  // trust in the proxy's certificate.
  std::string otherDir = fakes::MakeTempDir();
  fakes::TestPki other = fakes::MakeTestPki(otherDir, {"localhost"});
  s.caFile = other.caFile;  // trusts neither the proxy nor the API now
  HttpClient wary(s);
  EXPECT_TRUE(wary.Exchange({"https://dnsapi.cn/Record.List", "a=2"}).error);
  // Waits at most 100 times 10 milliseconds, about a second, and leaves as soon as the refusal is
  // counted.
  for (int i = 0; i < 100 && proxy.RefusedHandshakes() == 0; ++i)  // the proxy's thread sees it
    std::this_thread::sleep_for(std::chrono::milliseconds(10));    // after the client gives up
  EXPECT_EQ(proxy.RefusedHandshakes(), 1);
  // Still the one CONNECT from the first client: the second gave up in the handshake with the
  // proxy and never asked for a tunnel.
  EXPECT_EQ(proxy.RequestLines().size(), 1u);
  std::filesystem::remove_all(otherDir);
}

TEST_F(Http, ReportsARefusedConnection) {
  // The port is read before the server is destroyed. Once reset has closed the listener,
  // connecting to that port is refused.
  int port = echo->Port();
  echo.reset();
  HttpClient client(clientSettings());
  HttpReply r = client.Exchange({"http://127.0.0.1:" + std::to_string(port) + "/", std::nullopt});
  ASSERT_TRUE(r.error);
  // The message opens with the method and the quoted address, "Get" because the request has no
  // body.
  EXPECT_TRUE(r.error->message.starts_with("Get \"http://127.0.0.1:")) << r.error->message;
}

}  // namespace
}  // namespace velto
