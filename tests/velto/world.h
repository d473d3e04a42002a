// The loopback world most network tests run in: a test CA, the fake API and the fake echo
// service, and an HTTP client that trusts the CA and sees no proxy variables.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "fakes/certs.h"
#include "fakes/servers.h"
#include "velto/base/settings.h"
#include "velto/net/http.h"
#include "velto/run/sources.h"

namespace velto {

inline Environment FakeEnvironment(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The host of each built-in address source, as a proxy sees it in CONNECT.
// In the order the build's site asks them.
inline std::vector<std::string> EchoHosts() {
  return fakes::HostsOf(ForSite(DefaultEchoUrls(), BuildSite()));
}
inline std::vector<std::string> Echo6Hosts() {
  return fakes::HostsOf(ForSite(DefaultEcho6Urls(), BuildSite()));
}

class LoopbackWorld : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "12345,0123456789abcdef";

  void SetUp() override {
    dir = fakes::MakeTempDir();
    ASSERT_FALSE(dir.empty());
    std::vector<std::string> names = {"localhost",         "127.0.0.1",
                                      "dnsapi.cn",         "source.test",
                                      "push.test",         "ping.test",
                                      "oapi.dingtalk.com", settings::kCloudHost,
                                      "api.dnspod.com",    settings::kCloudIntlHost};
    for (const auto& h : EchoHosts()) names.push_back(h);
    for (const auto& h : Echo6Hosts()) names.push_back(h);
    pki = fakes::MakeTestPki(dir, names);
    ASSERT_FALSE(pki.caFile.empty());
    api = std::make_unique<fakes::FakeDnspod>(pki, kToken);
    echo = std::make_unique<fakes::FakeEcho>("203.0.113.7");
  }
  void TearDown() override {
    api.reset();
    echo.reset();
    std::filesystem::remove_all(dir);
  }

  HttpSettings clientSettings(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    HttpSettings s;
    s.caFile = pki.caFile;
    s.environment = FakeEnvironment({});
    s.timeout = timeout;
    return s;
  }
  std::string apiOrigin() const { return "https://localhost:" + std::to_string(api->Port()); }
  std::string echoUrl() const { return "http://127.0.0.1:" + std::to_string(echo->Port()) + "/"; }

  std::string dir;
  fakes::TestPki pki;
  std::unique_ptr<fakes::FakeDnspod> api;
  std::unique_ptr<fakes::FakeEcho> echo;
};

}  // namespace velto
