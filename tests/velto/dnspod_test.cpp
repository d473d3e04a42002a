#include "velto/dnspod.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/velto/world.h"

namespace velto {
namespace {

TEST(EncodeForm, SortsAndPercentEncodes) {
  struct Case {
    FormFields fields;
    std::string body;
  } cases[] = {
      {{}, ""},
      {{{"login_token", "1,abc"}, {"format", "json"}}, "format=json&login_token=1%2Cabc"},
      {{{"b", "x y"}, {"a", "~-_."}, {"B", "/?&=+%"}}, "B=%2F%3F%26%3D%2B%25&a=~-_.&b=x+y"},
      {{{"line", "默认"}}, "line=%E9%BB%98%E8%AE%A4"},
      {{{"k", std::string("\0\xff", 2)}}, "k=%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeForm(c.fields), c.body);
}

TEST(DecodeRecordList, FollowsTheDecodingRules) {
  struct Case {
    const char* name;
    std::string_view body;
    bool ok;
    std::string_view code = "", firstName = "";
    size_t records = 0;
  } cases[] = {
      {"plain", R"({"status":{"code":"1","message":"ok"},"records":[{"name":"home","type":"A"}]})",
       true, "1", "home", 1},
      {"keys fold case", R"({"STATUS":{"Code":"1"},"Records":[{"NAME":"x"}]})", true, "1", "x", 1},
      {"exact key wins over folded", R"({"status":{"Code":"2","code":"1"}})", true, "1"},
      {"a later member overwrites", R"({"status":{"code":"1"},"status":{"code":"3"}})", true, "3"},
      {"long s folds to s",
       "{\"records\":[{\"\xC5\xBF"
       "tatus\":1}]}",
       false},
      {"unknown members of any type",
       R"({"x":[1,{}],"status":{"code":"1","n":5},"records":[{"weight":null,"z":true}]})", true,
       "1", "", 1},
      {"null leaves fields empty", R"({"status":null,"records":[null,{"name":null}]})", true, "",
       "", 2},
      {"records null", R"({"records":null})", true, "", "", 0},
      {"no records member", R"({"status":{"code":"1"}})", true, "1", "", 0},
      {"whole reply null", "null", true},
      {"number code", R"({"status":{"code":1}})", false},
      {"bool text", R"({"records":[{"enabled":true}]})", false},
      {"object text", R"({"records":[{"id":{}}]})", false},
      {"records object", R"({"records":{}})", false},
      {"record string", R"({"records":["a"]})", false},
      {"status string", R"({"status":"1"})", false},
      {"top array", "[]", false},
      {"not JSON", "<html>busy</html>", false},
      {"empty", "", false},
      {"cut short", R"({"status":{"code":"1")", false},
      {"trailing text", R"({"status":{"code":"1"}} x)", false},
      {"invalid UTF-8", "{\"status\":{\"code\":\"\xff\"}}", false},
  };
  for (const auto& c : cases) {
    RecordList list;
    auto error = DecodeRecordList(c.body, list);
    EXPECT_EQ(!error, c.ok) << c.name << (error ? ": " + error->message : "");
    if (!c.ok) continue;
    EXPECT_EQ(list.Status.Code, c.code) << c.name;
    EXPECT_EQ(list.Records.size(), c.records) << c.name;
    if (!list.Records.empty()) {
      EXPECT_EQ(list.Records[0].Name, c.firstName) << c.name;
    }
  }
}

TEST(DecodeRecordList, KeepsEveryField) {
  RecordList list;
  ASSERT_FALSE(DecodeRecordList(
      fakes::RecordListJson({{"7", "www", "A", "192.0.2.1", "电信", "10=1"}}), list));
  ASSERT_EQ(list.Records.size(), 1u);
  const RecordInfo& r = list.Records[0];
  EXPECT_EQ(list.Status.Message, "Action completed successful");
  EXPECT_EQ(list.Status.CreatedAt, "2026-12-16 12:00:00");
  EXPECT_EQ(r.Id + "|" + r.Ttl + "|" + r.Value + "|" + r.Enabled + "|" + r.Status + "|" +
                r.UpdatedOn + "|" + r.Name + "|" + r.Line + "|" + r.LineId + "|" + r.Type + "|" +
                r.MonitorStatus + "|" + r.Remark + "|" + r.UseAqb + "|" + r.Mx,
            "7|600|192.0.2.1|1|enabled|2026-12-16 12:00:00|www|电信|10=1|A|||no|0");
}

TEST(DecodeDdnsReply, ReadsOnlyTheCode) {
  DdnsReply r;
  EXPECT_FALSE(DecodeDdnsReply(R"({"status":{"code":"1","message":7},"record":{"id":1}})", r));
  EXPECT_EQ(r.Status.Code, "1");
  EXPECT_TRUE(DecodeDdnsReply(R"({"status":{"code":1}})", r));
  EXPECT_TRUE(DecodeDdnsReply("Bad Gateway", r));
}

class Client : public LoopbackWorld {
 protected:
  void SetUp() override {
    LoopbackWorld::SetUp();
    http = std::make_unique<HttpClient>(clientSettings(std::chrono::milliseconds(2000)));
    client = std::make_unique<DNSPod>(kToken, *http, apiOrigin());
  }
  void TearDown() override {
    client.reset();
    http.reset();
    LoopbackWorld::TearDown();
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : api->Requests()) out.push_back(r.path);
    return out;
  }
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<DNSPod> client;
};

TEST_F(Client, SendsBothCallsByteForByte) {
  api->AddRecord("example.org", {"1", "home", "AAAA", "2001:db8::1"});
  api->AddRecord("example.org", {"2", "home", "A", "198.51.100.4", "默认", "0"});
  ASSERT_FALSE(client->SetDdnsRecord("example.org", "home", "203.0.113.7"));
  auto seen = api->Requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
  }
  EXPECT_EQ(seen[0].path, "/Record.List");
  EXPECT_EQ(seen[0].body, "domain=example.org&format=json&login_token=12345%2C0123456789abcdef");
  EXPECT_EQ(seen[1].path, "/Record.Ddns");
  EXPECT_EQ(seen[1].body,
            "domain=example.org&format=json&login_token=12345%2C0123456789abcdef&record_id=2&"
            "record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&value=203.0.113.7");
  EXPECT_EQ(api->ValueOf("example.org", "2"), "203.0.113.7");
  EXPECT_EQ(api->ValueOf("example.org", "1"), "2001:db8::1");
  EXPECT_EQ(http->ConnectionsOpened(), 1u);  // both calls on one TLS connection
}

TEST_F(Client, ChoosesTheFirstARecordOfExactlyThatName) {
  struct Case {
    std::vector<fakes::FakeRecord> records;
    std::string prefix;
    std::string updated;  // id of the record Record.Ddns names; empty: "record not found"
  } cases[] = {
      {{{"1", "www", "CNAME", "x."}, {"2", "www", "A", "1.1.1.1"}, {"3", "www", "A", "1.1.1.2"}},
       "www",
       "2"},
      {{{"1", "www", "A", "1.1.1.1"}}, "WWW", ""},
      {{{"1", "www", "MX", "mx."}, {"2", "www", "AAAA", "::1"}, {"3", "www", "a", "1.1.1.1"}},
       "www",
       ""},
      {{{"1", "home", "A", "1.1.1.1"}}, "www", ""},
      {{{"", "www", "A", "1.1.1.1"}, {"2", "www", "A", "1.1.1.1"}}, "www", ""},  // first has no id
  };
  int zone = 0;
  for (const auto& c : cases) {
    std::string domain = "zone" + std::to_string(zone++) + ".test";
    for (const auto& r : c.records) api->AddRecord(domain, r);
    api->ClearRequests();
    auto error = client->SetDdnsRecord(domain, c.prefix, "203.0.113.7");
    auto seen = api->Requests();
    if (c.updated.empty()) {
      ASSERT_TRUE(error) << domain;
      EXPECT_EQ(error->message, "record not found") << domain;
      EXPECT_EQ(seen.size(), 1u) << domain;
    } else {
      ASSERT_FALSE(error) << domain << ": " << error->message;
      ASSERT_EQ(seen.size(), 2u) << domain;
      EXPECT_EQ(seen[1].form["record_id"], c.updated) << domain;
    }
  }
}

TEST_F(Client, SendsNothingWhenTheRecordIsCurrent) {
  api->AddRecord("example.org", {"2", "home", "A", "203.0.113.7"});
  EXPECT_FALSE(client->SetDdnsRecord("example.org", "home", "203.0.113.7"));
  EXPECT_EQ(paths(), std::vector<std::string>{"/Record.List"});
}

TEST_F(Client, ReportsEachFailure) {
  api->AddRecord("example.org", {"2", "home", "A", "198.51.100.4", "默认", "0"});
  struct Case {
    const char* name;
    std::optional<fakes::CannedReply> list, ddns;
    std::string message;  // exact, or a prefix when it ends in "*"
  } cases[] = {
      {"list status",
       fakes::CannedReply{200, R"({"status":{"code":"-1","message":"Login failed"}})"},
       std::nullopt, "Login failed"},
      {"list status without message", fakes::CannedReply{200, R"({"status":{"code":"01"}})"},
       std::nullopt, ""},
      {"list not JSON", fakes::CannedReply{502, "<html>Bad Gateway</html>"}, std::nullopt,
       "json: *"},
      {"list wrong type", fakes::CannedReply{200, R"({"status":{"code":1}})"}, std::nullopt,
       "json: cannot decode number into text status.code"},
      {"no records member", fakes::CannedReply{200, R"({"status":{"code":"1"}})"}, std::nullopt,
       "record not found"},
      {"ddns status", std::nullopt,
       fakes::CannedReply{200, R"({"status":{"code":"8","message":"Record id invalid"}})"},
       "update record error"},
      {"ddns not JSON", std::nullopt, fakes::CannedReply{200, "busy"}, "json: *"},
      {"list stalls", fakes::CannedReply{200, "{}", std::chrono::seconds(4)}, std::nullopt,
       "Post \"https://localhost:*"},
  };
  for (const auto& c : cases) {
    api->Override("/Record.List", c.list);
    api->Override("/Record.Ddns", c.ddns);
    auto error = client->SetDdnsRecord("example.org", "home", "203.0.113.7");
    ASSERT_TRUE(error) << c.name;
    if (c.message.ends_with("*"))
      EXPECT_TRUE(error->message.starts_with(c.message.substr(0, c.message.size() - 1)))
          << c.name << ": " << error->message;
    else
      EXPECT_EQ(error->message, c.message) << c.name;
  }
}

TEST_F(Client, AFailedListLeavesTheCachedOneAlone) {
  api->AddRecord("example.org", {"2", "home", "A", "203.0.113.7"});
  ASSERT_FALSE(client->GetRecordList("example.org"));
  api->Override("/Record.List", fakes::CannedReply{200, R"({"status":{"code":"-1"}})"});
  EXPECT_TRUE(client->GetRecordList("example.org"));
  auto cached = client->RecordList.Load("example.org");
  ASSERT_TRUE(cached);
  ASSERT_EQ(cached->Records.size(), 1u);
  EXPECT_EQ(cached->Records[0].Value, "203.0.113.7");
}

TEST_F(Client, AnHttpErrorStatusWithAGoodBodyIsSuccess) {
  api->Override(
      "/Record.List",
      fakes::CannedReply{500, fakes::RecordListJson({{"2", "home", "A", "198.51.100.4"}})});
  api->Override("/Record.Ddns", fakes::CannedReply{503, R"({"status":{"code":"1"}})"});
  EXPECT_FALSE(client->SetDdnsRecord("example.org", "home", "203.0.113.7"));
}

TEST_F(Client, ToleratesOverlappingUpdates) {
  for (int d = 0; d < 4; ++d)
    api->AddRecord("zone" + std::to_string(d) + ".test", {"1", "home", "A", "198.51.100.4"});
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        std::string value = "203.0.113." + std::to_string((t + i) % 3);
        if (client->SetDdnsRecord("zone" + std::to_string(i % 4) + ".test", "home", value))
          failures++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  for (int d = 0; d < 4; ++d) {
    auto list = client->RecordList.Load("zone" + std::to_string(d) + ".test");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Records.size(), 1u);
  }
}

}  // namespace
}  // namespace velto
