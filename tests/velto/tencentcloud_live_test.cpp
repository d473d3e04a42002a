/*
 * Runs the Tencent Cloud client through a real HTTP client and TLS to a fake service on this
 * machine. One hold of a record goes from the provider to the client and over the wire, and the
 * test then reads what the service received and what it now stores. It covers what a transport in
 * memory cannot show: the headers as sent and the reuse of a connection.
 */
#include <gtest/gtest.h>

#include "tests/velto/world.h"
#include "velto/cloud/tencentcloud.h"
#include "velto/provider/provider.h"

namespace velto {
namespace {

// Over loopback TLS: the Host header signed is the one libcurl sends.
using CloudOverTls = LoopbackWorld;

TEST_F(CloudOverTls, SignsWhatTheWireCarries) {
  fakes::FakeCloud cloud(pki, "AKIDloop", "loop-secret");
  // The stored address differs from the one asked for, so the hold has to send a change after its
  // lookup.
  cloud.model.AddRecord("example.com", {"5", "home", "A", "198.51.100.4"});
  HttpClient http(clientSettings());
  std::string origin = "https://localhost:" + std::to_string(cloud.Port());
  TencentCloud client("AKIDloop", "loop-secret", HttpTransport(http), origin);
  Provider provider = TencentCloudProvider(client);
  ASSERT_FALSE(MakeRecordHold(provider, {"example.com", "home"}, "A", "203.0.113.7").error);
  EXPECT_EQ(cloud.model.ValueOf("example.com", "5"), "203.0.113.7");
  auto seen = cloud.Requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.contentType, "application/json");  // exactly: no charset added
    EXPECT_EQ(r.headers.at("x-tc-version"), "2021-03-23");
    EXPECT_EQ(r.userAgent,
              std::string("velto/") + settings::kVersion + " (" + settings::kEmail + ")");
  }
  EXPECT_EQ(seen[0].headers.at("x-tc-action"), "DescribeRecordList");
  EXPECT_EQ(seen[1].headers.at("x-tc-action"), "ModifyDynamicDNS");
  // Both requests share one connection, so the second needs no new TLS handshake.
  EXPECT_EQ(http.ConnectionsOpened(), 1u);
}

}  // namespace
}  // namespace velto
