#include "velto/dnspod/dnspod.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/velto/memory_api.h"
#include "tests/velto/world.h"

namespace velto {
namespace {

// The client over the transport seam, against DNSPod in memory.
class Client : public ::testing::Test {
 protected:
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& s : world.Seen()) out.push_back(s.path);
    return out;
  }
  MemoryWorld world;
  DNSPod client{kMemoryToken, world.transport(), kMemoryOrigin};
};

TEST_F(Client, SendsBothCallsAsForms) {
  world.api.AddRecord("example.org", {"1", "home", "AAAA", "2001:db8::1"});
  world.api.AddRecord("example.org", {"2", "home", "A", "198.51.100.4", "默认", "0"});
  ASSERT_FALSE(client.SetDdnsRecord("example.org", "home", "203.0.113.7"));
  auto seen = world.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/Record.List");
  EXPECT_EQ(*seen[0].request.body,
            "domain=example.org&format=json&length=3000&login_token=12345%2C0123456789abcdef&sub_"
            "domain=home");
  EXPECT_EQ(seen[1].path, "/Record.Ddns");
  EXPECT_EQ(*seen[1].request.body,
            "domain=example.org&format=json&login_token=12345%2C0123456789abcdef&record_id=2&"
            "record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&value=203.0.113.7");
  for (const auto& s : seen) {
    EXPECT_TRUE(s.request.credential);  // redirects stay on the API's origin
    EXPECT_EQ(s.request.maxBody, settings::kApiBodyLimit);
  }
  EXPECT_EQ(world.api.ValueOf("example.org", "2"), "203.0.113.7");
  EXPECT_EQ(world.api.ValueOf("example.org", "1"), "2001:db8::1");
}

TEST_F(Client, PagesPastANameWithManyOtherRecords) {
  // 140 TXT records of the name before its A record, and a service that pages at 100
  // whatever length it is asked for.
  world.api.SetPageCap(100);
  for (int i = 0; i < 140; ++i)
    world.api.AddRecord("example.org",
                        {std::to_string(100 + i), "@", "TXT", "v=" + std::to_string(i)});
  world.api.AddRecord("example.org", {"7", "@", "A", "198.51.100.4"});
  ASSERT_FALSE(client.SetDdnsRecord("example.org", "@", "203.0.113.7"));
  EXPECT_EQ(world.api.ValueOf("example.org", "7"), "203.0.113.7");
  auto seen = world.Seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].form["offset"], "100");
  EXPECT_EQ(seen[1].form["length"], "3000");
  EXPECT_EQ(seen[2].path, "/Record.Ddns");
}

TEST_F(Client, TheInternationalServiceIsAskedForItsOwnMostAndLine) {
  DNSPod intl{kMemoryToken, world.transport(), "https://api.dnspod.com"};
  EXPECT_EQ(intl.PageLength(), 500u);
  EXPECT_EQ(intl.DefaultLine(), "default");
  EXPECT_EQ(client.PageLength(), 3000u);
  EXPECT_EQ(client.DefaultLine(), "默认");
}

TEST_F(Client, CreatesWithTheSectionsLineAndTtlThenSetsItsRemark) {
  world.api.AddRecord("example.org", {"1", "other", "A", "198.51.100.1"});
  Creation made = client.CreateRecord("example.org", "home", {"home", "AAAA", "", "velto"},
                                      "2001:db8::7", "300");
  ASSERT_FALSE(made.error) << Why(*made.error);
  EXPECT_EQ(made.record.id, "1000");
  EXPECT_EQ(made.record.line, "默认");
  EXPECT_EQ(made.record.ttl, "300");
  auto seen = world.Seen();
  ASSERT_EQ(seen.size(), 2u);
  // Record.Create documents no remark: Record.Remark sets it on the record made.
  EXPECT_EQ(seen[0].path, "/Record.Create");
  EXPECT_EQ(*seen[0].request.body,
            "domain=example.org&format=json&login_token=12345%2C0123456789abcdef&record_line=%E9%"
            "BB%98%E8%AE%A4&record_type=AAAA&sub_domain=home&ttl=300&value=2001%3Adb8%3A%3A7");
  EXPECT_EQ(seen[1].path, "/Record.Remark");
  EXPECT_EQ(seen[1].form["record_id"], "1000");
  EXPECT_EQ(seen[1].form["remark"], "velto");
  EXPECT_EQ(world.api.Record("example.org", "1000").remark, "velto");
  // The same again is the service's "already exists", with its code.
  Creation again = client.CreateRecord("example.org", "home", {"home", "AAAA", "", "velto"},
                                       "2001:db8::7", "300");
  ASSERT_TRUE(again.error);
  EXPECT_EQ(again.error->message, "create record error");
  EXPECT_EQ(again.error->code, "104");
  // A refused remark leaves the record made, and says so.
  HttpReply refused;
  refused.body = fakes::StatusJson("-7", "no permission");
  world.Can("/Record.Remark", refused);
  Creation bare =
      client.CreateRecord("example.org", "www", {"www", "A", "", "velto"}, "192.0.2.9", "");
  ASSERT_TRUE(bare.error);
  EXPECT_EQ(bare.record.id, "1001");
  EXPECT_EQ(bare.error->detail,
            "record 1001 was made, but its remark was not set (DNSPod code -7: no permission): "
            "set it in the console");
}

TEST_F(Client, TheInternationalServiceIsNamedItsZoneByIdAndKeepsStatusOutOfAnEnabledRecord) {
  world.api.RequireDomainId(true);
  world.api.AddRecord("example.org", {"2", "home", "AAAA", "2001:db8::1"});
  world.api.AddRecord("example.org",
                      {"3", "away", "AAAA", "2001:db8::2", "default", "0", "600", false});
  Transport memory = world.transport();
  const std::string site = "https://api.dnspod.com";
  DNSPod intl{kMemoryToken,
              [&](HttpRequest r) {
                r.url = kMemoryOrigin + r.url.substr(site.size());
                return memory(r);
              },
              site};
  for (const char* name : {"home", "away"}) {
    Lookup found = intl.FindRecord("example.org", name, "AAAA");
    ASSERT_FALSE(found.error) << Why(*found.error);
    ASSERT_FALSE(intl.SetRecord("example.org", name, found.record, "2001:db8::9"));
  }
  auto seen = world.Seen();
  // Domain.Info once, then domain_id on every record call.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].path, "/Domain.Info");
  EXPECT_EQ(seen[0].form["domain"], "example.org");
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].form.count("domain"), 0u) << seen[i].path;
    EXPECT_EQ(seen[i].form["domain_id"], fakes::DnspodModel::DomainId("example.org"));
  }
  // An enabled record's update leaves the undocumented status out; a paused one keeps it.
  EXPECT_EQ(seen[2].form.count("status"), 0u);
  EXPECT_EQ(seen[4].form["status"], "disable");
  EXPECT_TRUE(world.api.Record("example.org", "2").enabled);
  EXPECT_FALSE(world.api.Record("example.org", "3").enabled);
  // A zone Domain.Info does not know is that zone's failure.
  Lookup none = intl.FindRecord("example.net", "home", "AAAA");
  ASSERT_TRUE(none.error);
  EXPECT_EQ(none.error->reach, Reach::Domain);
}

TEST_F(Client, OnlyTheDocumentedEnabledValueIsEnabled) {
  // `status` is DNSPod's internal marker: whatever it says, `enabled` decides.
  struct Case {
    const char* enabled;  // null: not sent
    const char* status;
    bool isEnabled;
  } cases[] = {
      {"1", "enable", true},    {"1", "Disable", true}, {"0", "enable", false},
      {"false", "", false},     {"0", "paused", false}, {nullptr, "DISABLE", true},
      {"yes", "enable", false}, {"", "disabled", true},
  };
  for (const auto& c : cases) {
    std::string record =
        R"({"id":"7","name":"home","type":"AAAA","value":"2001:db8::1","line":"默认")";
    if (c.enabled) record += std::string(R"(,"enabled":")") + c.enabled + "\"";
    record += std::string(R"(,"status":")") + c.status + "\"}";
    HttpReply list;
    list.body = R"({"status":{"code":"1"},"records":[)" + record + "]}";
    world.Can("/Record.List", list);
    Listing listing = client.ListRecords("example.org", "home", {"home", "AAAA"});
    ASSERT_EQ(listing.records.size(), 1u);
    EXPECT_EQ(listing.records[0].enabled, c.isEnabled)
        << (c.enabled ? c.enabled : "(none)") << " " << c.status;
  }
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
    for (const auto& r : c.records) world.api.AddRecord(domain, r);
    world.Forget();
    auto error = client.SetDdnsRecord(domain, c.prefix, "203.0.113.7");
    auto seen = world.Seen();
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
  world.api.AddRecord("example.org", {"2", "home", "A", "203.0.113.7"});
  EXPECT_FALSE(client.SetDdnsRecord("example.org", "home", "203.0.113.7"));
  EXPECT_EQ(paths(), std::vector<std::string>{"/Record.List"});
}

TEST_F(Client, ReportsEachFailure) {
  world.api.AddRecord("example.org", {"2", "home", "A", "198.51.100.4", "默认", "0"});
  auto reply = [](long status, std::string body) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  };
  HttpReply refused;
  refused.error = Error{"Post \"https://dnsapi.test/Record.List\": Connection refused"};
  struct Case {
    const char* name;
    std::optional<HttpReply> list, ddns;
    std::string message;  // exact, or a prefix when it ends in "*"
  } cases[] = {
      {"list status", reply(200, R"({"status":{"code":"-1","message":"Login failed"}})"),
       std::nullopt, "Login failed"},
      {"list status without message", reply(200, R"({"status":{"code":"01"}})"), std::nullopt, ""},
      {"list not JSON", reply(502, "<html>Bad Gateway</html>"), std::nullopt, "json: *"},
      {"list wrong type", reply(200, R"({"status":{"code":1}})"), std::nullopt,
       "json: cannot decode number into text status.code"},
      {"no records member", reply(200, R"({"status":{"code":"1"}})"), std::nullopt,
       "record not found"},
      {"list transport", refused, std::nullopt, refused.error->message},
      {"ddns status", std::nullopt,
       reply(200, R"({"status":{"code":"8","message":"Record id invalid"}})"),
       "update record error"},
      // The code is text: "01" is no "1", though a number-minded client would take it.
      {"ddns status 01", std::nullopt, reply(200, R"({"status":{"code":"01"}})"),
       "update record error"},
      {"ddns status number", std::nullopt, reply(200, R"({"status":{"code":1}})"), "json: *"},
      {"ddns not JSON", std::nullopt, reply(200, "busy"), "json: *"},
  };
  for (const auto& c : cases) {
    if (c.list)
      world.Can("/Record.List", *c.list);
    else
      world.Uncan("/Record.List");
    if (c.ddns)
      world.Can("/Record.Ddns", *c.ddns);
    else
      world.Uncan("/Record.Ddns");
    auto error = client.SetDdnsRecord("example.org", "home", "203.0.113.7");
    ASSERT_TRUE(error) << c.name;
    if (c.message.ends_with("*"))
      EXPECT_TRUE(error->message.starts_with(c.message.substr(0, c.message.size() - 1)))
          << c.name << ": " << error->message;
    else
      EXPECT_EQ(error->message, c.message) << c.name;
  }
}

TEST_F(Client, TakesAListFarLargerThanAnEchoReply) {
  // A large zone's list runs to megabytes; only the echo's reply is capped at 64 KiB.
  for (int i = 0; i < 90; ++i) {
    std::string id = std::to_string(100 + i);
    world.api.AddRecord("example.org", {id, id, "A", "198.51.100.4", std::string(1000, 'l')});
  }
  world.api.AddRecord("example.org", {"7", "home", "A", "198.51.100.4"});
  auto error = client.SetDdnsRecord("example.org", "home", "203.0.113.7");
  EXPECT_FALSE(error) << error->message;
  EXPECT_EQ(world.api.ValueOf("example.org", "7"), "203.0.113.7");
}

TEST_F(Client, FindsANameBeyondTheFirstPage) {
  // DNSPod answers 100 records unless told otherwise; the name asked for comes back whatever
  // its place in the zone.
  for (int i = 0; i < 150; ++i) {
    std::string id = std::to_string(1000 + i);
    world.api.AddRecord("example.org", {id, i == 119 ? "home" : "h" + id, "A", "198.51.100.4"});
  }
  ASSERT_FALSE(client.SetDdnsRecord("example.org", "home", "203.0.113.7"));
  EXPECT_EQ(world.api.ValueOf("example.org", "1119"), "203.0.113.7");
}

TEST_F(Client, KeepsOnlyTheNamesOwnRecordsAndTellsWhyNoneFits) {
  HttpReply list;
  list.body = fakes::RecordListJson({{"1", "www", "A", "192.0.2.1"},
                                     {"2", "Home", "A", "192.0.2.2"},
                                     {"3", "home", "AAAA", "2001:db8::3"},
                                     {"4", "mail", "A", "192.0.2.4"}});
  world.Can("/Record.List", list);
  auto error = client.SetDdnsRecord("example.org", "home", "203.0.113.7");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "record not found");
  EXPECT_EQ(error->reach, Reach::Name);
  EXPECT_EQ(
      error->detail,
      "record not found: no A record named «home» among the 4 records returned (the zone says it "
      "holds 4)");
  auto kept = client.RecordList.Load("example.org", "home");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->Records.size(), 1u);  // another name, or the name in another case, is gone
  EXPECT_EQ(kept->Records[0].Id, "3");
  EXPECT_EQ(world.Count("/Record.Ddns"), 0u);
}

TEST_F(Client, ClassifiesTheProvidersCodes) {
  // How far each code reaches on the list and on the update; 6 and 9 name the zone on a list
  // ("domain id invalid", "not its owner"), but may be the record's id on an update.
  struct Case {
    const char* code;
    Reach onList, onUpdate;
  } cases[] = {
      {"-1", Reach::Account, Reach::Account}, {"-2", Reach::Account, Reach::Account},
      {"-7", Reach::Domain, Reach::Domain},   {"-8", Reach::Domain, Reach::Domain},
      {"83", Reach::Account, Reach::Account}, {"85", Reach::Account, Reach::Account},
      {"-15", Reach::Domain, Reach::Domain},  {"21", Reach::Domain, Reach::Domain},
      {"6", Reach::Domain, Reach::Name},      {"9", Reach::Domain, Reach::Name},
      {"3", Reach::Name, Reach::Name},        {"-99", Reach::Name, Reach::Name},
      {"10", Reach::Name, Reach::Name},       {"7", Reach::Name, Reach::Name},
      {"01", Reach::Name, Reach::Name},       {"", Reach::Name, Reach::Name},
  };
  world.api.AddRecord("example.org", {"2", "home", "A", "198.51.100.4"});
  for (const auto& c : cases) {
    EXPECT_EQ(DnspodReach(c.code, "Record.List"), c.onList) << c.code;
    HttpReply refused;
    refused.body = fakes::StatusJson(c.code, "words");
    for (const char* path : {"/Record.List", "/Record.Ddns"}) {
      world.Can(path, refused);
      if (std::string(path) == "/Record.Ddns") world.Uncan("/Record.List");
      auto error = client.SetDdnsRecord("example.org", "home", "203.0.113.7");
      ASSERT_TRUE(error) << c.code << path;
      bool list = path == std::string("/Record.List");
      EXPECT_EQ(error->reach, list ? c.onList : c.onUpdate) << c.code << path;
      std::string detail = std::string("DNSPod code ") + c.code + ": words";
      if (c.code == std::string("10") && list) detail = "record not found (" + detail + ")";
      EXPECT_EQ(error->detail, detail) << c.code << path;
      world.Uncan(path);
    }
  }
}

TEST_F(Client, NoRecordsIsRecordNotFound) {
  world.api.AddRecord("example.org", {"2", "www", "A", "198.51.100.4"});
  auto error = client.SetDdnsRecord("example.org", "home", "203.0.113.7");  // code 10
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "record not found");
  EXPECT_EQ(error->reach, Reach::Name);
}

TEST_F(Client, AFailedListLeavesTheCachedOneAlone) {
  world.api.AddRecord("example.org", {"2", "home", "A", "203.0.113.7"});
  ASSERT_FALSE(client.GetRecordList("example.org", "home"));
  HttpReply failed;
  failed.body = R"({"status":{"code":"-1"}})";
  world.Can("/Record.List", failed);
  EXPECT_TRUE(client.GetRecordList("example.org", "home"));
  auto cached = client.RecordList.Load("example.org", "home");
  ASSERT_TRUE(cached);
  ASSERT_EQ(cached->Records.size(), 1u);
  EXPECT_EQ(cached->Records[0].Value, "203.0.113.7");
}

TEST_F(Client, AnHttpErrorStatusWithAGoodBodyIsSuccess) {
  HttpReply list, ddns;
  list.status = 500;
  list.body = fakes::RecordListJson({{"2", "home", "A", "198.51.100.4"}});
  ddns.status = 503;
  ddns.body = R"({"status":{"code":"1"}})";
  world.Can("/Record.List", list);
  world.Can("/Record.Ddns", ddns);
  EXPECT_FALSE(client.SetDdnsRecord("example.org", "home", "203.0.113.7"));
}

TEST_F(Client, ToleratesOverlappingUpdates) {
  for (int d = 0; d < 4; ++d)
    world.api.AddRecord("zone" + std::to_string(d) + ".test", {"1", "home", "A", "198.51.100.4"});
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        std::string value = "203.0.113." + std::to_string((t + i) % 3);
        if (client.SetDdnsRecord("zone" + std::to_string(i % 4) + ".test", "home", value))
          failures++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  for (int d = 0; d < 4; ++d) {
    auto list = client.RecordList.Load("zone" + std::to_string(d) + ".test", "home");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Records.size(), 1u);
  }
}

}  // namespace
}  // namespace velto
