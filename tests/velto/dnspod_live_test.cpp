#include <gtest/gtest.h>

#include "tests/velto/world.h"
#include "velto/dnspod/dnspod.h"

namespace velto {
namespace {

// What only the wire shows: the bytes, one TLS connection for both calls, the time limit.
class ClientOverTls : public LoopbackWorld {
 protected:
  void SetUp() override {
    LoopbackWorld::SetUp();
    http = std::make_unique<HttpClient>(clientSettings(std::chrono::milliseconds(2000)));
    client = std::make_unique<DNSPod>(kToken, HttpTransport(*http), apiOrigin());
  }
  void TearDown() override {
    client.reset();
    http.reset();
    LoopbackWorld::TearDown();
  }
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<DNSPod> client;
};

TEST_F(ClientOverTls, SendsBothCallsByteForByteOnOneConnection) {
  api->AddRecord("example.org", {"2", "home", "A", "198.51.100.4", "默认", "0"});
  ASSERT_FALSE(client->SetDdnsRecord("example.org", "home", "203.0.113.7"));
  auto seen = api->Requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
  }
  EXPECT_EQ(seen[0].path, "/Record.List");
  EXPECT_EQ(seen[0].body,
            "domain=example.org&format=json&length=3000&login_token=12345%2C0123456789abcdef&sub_"
            "domain=home");
  EXPECT_EQ(seen[1].path, "/Record.Ddns");
  EXPECT_EQ(seen[1].body,
            "domain=example.org&format=json&login_token=12345%2C0123456789abcdef&record_id=2&"
            "record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&value=203.0.113.7");
  EXPECT_EQ(api->ValueOf("example.org", "2"), "203.0.113.7");
  EXPECT_EQ(http->ConnectionsOpened(), 1u);  // both calls on one TLS connection
}

TEST_F(ClientOverTls, AStalledListIsTheClientsError) {
  api->Override("/Record.List", fakes::CannedReply{200, "{}", std::chrono::seconds(4)});
  auto error = client->SetDdnsRecord("example.org", "home", "203.0.113.7");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->message.starts_with("Post \"https://localhost:")) << error->message;
}

}  // namespace
}  // namespace velto
