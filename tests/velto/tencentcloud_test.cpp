/*
 * Drives the Tencent Cloud client with a function in place of the network, so tests can read the
 * requests and choose the replies. The Cloud fixture sends them to a service in memory that keeps
 * records; other tests give fixed replies from a lambda or wire up the record model themselves. An
 * update runs from MakeRecordHold through the provider to the client, which lists the records and
 * then changes one if needed. Replies set with Can stay until Uncan, and Forget has to come before
 * a fresh count.
 */
#include "velto/cloud/tencentcloud.h"

#include <gtest/gtest.h>

#include "tests/velto/lines.h"
#include "tests/velto/memory_api.h"
#include "tests/velto/world.h"
#include "velto/base/encode.h"
#include "velto/base/hmac.h"
#include "velto/provider/provider.h"

namespace velto {
namespace {

// The reach says how much a refusal covers: the account, the domain or the one name. The first
// part of a code is not always enough, since FailedOperation and InvalidParameter each occur here
// with all three. A code that is not known falls to Name, so a new one does not hold back the
// other names.
TEST(CloudReach, ClassifiesTheCodes) {
  struct Case {
    const char* code;
    Reach reach;
  } cases[] = {
      {"AuthFailure.SecretIdNotFound", Reach::Account},
      {"AuthFailure.SignatureFailure", Reach::Account},
      {"AuthFailure.SignatureExpire", Reach::Account},
      {"AuthFailure.InvalidSecretId", Reach::Account},
      {"AuthFailure.UnauthorizedOperation", Reach::Account},
      {"RequestLimitExceeded", Reach::Account},
      {"RequestLimitExceeded.UinLimitExceeded", Reach::Account},
      {"LimitExceeded", Reach::Account},
      {"FailedOperation.FrequencyLimit", Reach::Account},
      {"FailedOperation.DomainIsLocked", Reach::Domain},
      {"OperationDenied.NoPermissionToOperateDomain", Reach::Domain},
      {"InvalidParameterValue.DomainNotExists", Reach::Domain},
      // What Tencent's SDKs list for these actions.
      {"AuthFailure", Reach::Account},
      {"UnauthorizedOperation", Reach::Account},
      {"FailedOperation.LoginFailed", Reach::Account},
      {"FailedOperation.AccountIsLocked", Reach::Account},
      {"FailedOperation.LoginAreaNotAllowed", Reach::Account},
      {"FailedOperation.NotRealNamedUser", Reach::Account},
      {"LimitExceeded.FailedLoginLimitExceeded", Reach::Account},
      {"InvalidParameter.AccountIsBanned", Reach::Account},
      {"InvalidParameter.Common", Reach::Account},
      {"InvalidParameter.EmailNotVerified", Reach::Account},
      {"InvalidParameter.MobileNotVerified", Reach::Account},
      {"InvalidParameter.LoginTokenIdError", Reach::Account},
      {"InvalidParameter.LoginTokenNotExists", Reach::Account},
      {"InvalidParameter.LoginTokenValidateFailed", Reach::Account},
      {"InvalidParameter.OperationIsTooFrequent", Reach::Account},
      {"InvalidParameter.RequestIpLimited", Reach::Account},
      {"InvalidParameter.UnrealNameUser", Reach::Account},
      {"InvalidParameter.UserNotExists", Reach::Account},
      {"InvalidParameterValue.UserIdInvalid", Reach::Account},
      {"FailedOperation.DomainIsSpam", Reach::Domain},
      {"FailedOperation.NotDomainOwner", Reach::Domain},
      {"InvalidParameter.DomainIdInvalid", Reach::Domain},
      {"InvalidParameter.DomainInvalid", Reach::Domain},
      {"InvalidParameter.DomainIsAliaser", Reach::Domain},
      {"InvalidParameter.DomainNotAllowedModifyRecords", Reach::Domain},
      {"OperationDenied.DomainOwnerAllowedOnly", Reach::Domain},
      {"InvalidParameter.DomainRecordExist", Reach::Name},
      {"AuthFailureX", Reach::Name},  // not of the family: a prefix is not enough
      {"ResourceNotFound.NoDataOfRecord", Reach::Name},
      {"InternalError", Reach::Name},
      {"FailedOperation.UnknowError", Reach::Name},
      {"InvalidParameter.RecordIdInvalid", Reach::Name},
      {"Something.New", Reach::Name},
  };
  for (const auto& c : cases) EXPECT_EQ(CloudReach(c.code), c.reach) << c.code;
}

// The client over the transport seam, against the service in memory, which checks every
// signature with its own copy of the secret.
class Cloud : public ::testing::Test {
 protected:
  // Declared first because the client takes its transport from it, and the provider is made from
  // the client in turn. Members are built in this order and destroyed in reverse.
  MemoryWorld world;
  TencentCloud client{kMemorySecretId, kMemorySecretKey, world.transport(), kMemoryCloud};
  Provider provider = TencentCloudProvider(client);
  // Holds an A record at the value and returns the error, or nothing when the record was set or
  // already right.
  std::optional<Error> update(const std::string& domain, const std::string& prefix,
                              const std::string& value) {
    return MakeRecordHold(provider, {domain, prefix}, "A", value).error;
  }
};

TEST_F(Cloud, ListsTheNameThenSetsItsFirstARecord) {
  // The AAAA record comes first, so taking the first record of the name without regard to type
  // would pick the wrong one.
  world.cloud.AddRecord("example.com", {"1", "www", "AAAA", "2001:db8::1"});
  world.cloud.AddRecord("example.com", {"16411867", "www", "A", "198.51.100.4"});
  world.cloud.AddRecord("example.com", {"3", "www", "A", "198.51.100.5"});
  ASSERT_FALSE(update("example.com", "www", "119.29.29.29")) << world.cloudWhy;
  EXPECT_EQ(world.cloudWhy, "");
  auto seen = world.Seen();
  // One request to list and one to change: the second A record gets no request of its own.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "DescribeRecordList");
  EXPECT_EQ(*seen[0].request.body,
            R"({"Domain":"example.com","SubDomain":"www","RecordType":"A","Limit":3000})");
  // The id is text in the record but goes out as a bare JSON number, as 16411867 shows.
  EXPECT_EQ(seen[1].path, "ModifyDynamicDNS");
  EXPECT_EQ(
      *seen[1].request.body,
      R"({"Domain":"example.com","SubDomain":"www","RecordId":16411867,"RecordLine":"默认","Value":"119.29.29.29","TTL":600})");
  // The action is named in a header, so both requests go to the same root URL. The secret key
  // signs them but must not appear in a header itself.
  for (const auto& s : seen) {
    EXPECT_EQ(s.request.contentType, "application/json");
    EXPECT_EQ(s.request.url, std::string(kMemoryCloud) + "/");
    EXPECT_TRUE(s.request.credential);
    for (const auto& h : s.request.headers) EXPECT_EQ(h.find(kMemorySecretKey), std::string::npos);
  }
  EXPECT_EQ(world.cloud.ValueOf("example.com", "16411867"), "119.29.29.29");
  // The second A record of the name keeps its value.
  EXPECT_EQ(world.cloud.ValueOf("example.com", "3"), "198.51.100.5");
}

// The first case passes over a CNAME to reach the A record. The second already has the value
// wanted, so no change is sent. The third differs from the record by letter case alone and is not
// found, and the last has no record of the type.
TEST_F(Cloud, ChoosesAndSkipsAsTheLegacyClientDoes) {
  struct Case {
    std::vector<fakes::FakeRecord> records;
    std::string prefix;
    const char* outcome;  // "set", "current" or an error message
  } cases[] = {
      {{{"1", "www", "CNAME", "x."}, {"2", "www", "A", "1.1.1.1"}}, "www", "set"},
      {{{"1", "www", "A", "203.0.113.7"}}, "www", "current"},
      {{{"1", "www", "A", "1.1.1.1"}}, "WWW", "record not found"},
      {{{"1", "www", "MX", "mx."}}, "www", "record not found"},
  };
  int zone = 0;
  for (const auto& c : cases) {
    // Each case has a zone of its own, zone0.test, zone1.test and so on, so records of an earlier
    // case cannot be found by a later one.
    std::string domain = "zone" + std::to_string(zone++) + ".test";
    for (const auto& r : c.records) world.cloud.AddRecord(domain, r);
    // Clears the requests seen so far. Without it the change sent in the first case would still be
    // counted in the second, which would read as set instead of current.
    world.Forget();
    auto error = update(domain, c.prefix, "203.0.113.7");
    // A hold reports no error both when it changes the record and when it leaves it alone, so the
    // count of change requests tells the two apart.
    std::string outcome = error                             ? error->message
                          : world.Count("ModifyDynamicDNS") ? "set"
                                                            : "current";
    EXPECT_EQ(outcome, c.outcome) << domain;
  }
}

TEST_F(Cloud, KeepsAnAaaaRecordToo) {
  // Same name, other type: a lookup that ignored the type would find this record first and
  // overwrite it.
  world.cloud.AddRecord("example.com", {"1", "www", "A", "198.51.100.4"});
  world.cloud.AddRecord("example.com", {"2", "www", "AAAA", "2001:db8::4"});
  ASSERT_FALSE(MakeRecordHold(provider, {"example.com", "www"}, "AAAA", "2001:db8::9").error);
  auto seen = world.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(*seen[0].request.body,
            R"({"Domain":"example.com","SubDomain":"www","RecordType":"AAAA","Limit":3000})");
  EXPECT_EQ(
      *seen[1].request.body,
      R"({"Domain":"example.com","SubDomain":"www","RecordId":2,"RecordLine":"默认","Value":"2001:db8::9","TTL":600})");
  EXPECT_EQ(world.cloud.ValueOf("example.com", "2"), "2001:db8::9");
  EXPECT_EQ(world.cloud.ValueOf("example.com", "1"), "198.51.100.4");
}

TEST_F(Cloud, AWrongSecretIsAnAccountRefusalThatNeverShowsTheSecret) {
  // The id is right and the secret is not, so the service finds the account but computes another
  // signature than the one it was sent.
  TencentCloud wrong{kMemorySecretId, "not-the-secret", world.transport(), kMemoryCloud};
  world.cloud.AddRecord("example.com", {"1", "www", "A", "1.1.1.1"});
  Lookup found = wrong.FindRecord("example.com", "www", "A");
  ASSERT_TRUE(found.error);
  // The service notes which of its checks failed. This makes sure the refusal came from the
  // signature and not from a malformed request.
  EXPECT_EQ(world.cloudWhy, "signature");
  EXPECT_EQ(found.error->reach, Reach::Account);
  EXPECT_EQ(found.error->detail,
            "Tencent Cloud AuthFailure.SignatureFailure: The provided credentials could not be "
            "validated.");
  // Both texts are searched, the short message and the detail.
  for (const std::string& text : {found.error->message, found.error->detail})
    EXPECT_EQ(text.find("not-the-secret"), std::string::npos);
}

TEST_F(Cloud, TheCodeDecidesWhateverTheStatusAndMessage) {
  // A real record is needed for the cases that refuse the change: their lookup is answered from
  // memory and has to succeed before the change is tried.
  world.cloud.AddRecord("example.com", {"1", "www", "A", "1.1.1.1"});
  // A refused lookup passes on the service's own words, except that a missing record gets the
  // client's message. A refused change has one fixed message whatever the service said.
  struct Case {
    const char* action;
    const char* code;
    Reach reach;
    const char* message;
  } cases[] = {
      {"DescribeRecordList", "RequestLimitExceeded", Reach::Account, "slow down"},
      {"DescribeRecordList", "FailedOperation.DomainIsLocked", Reach::Domain, "slow down"},
      {"DescribeRecordList", "ResourceNotFound.NoDataOfRecord", Reach::Name, "record not found"},
      {"DescribeRecordList", "InternalError", Reach::Name, "slow down"},
      {"DescribeRecordList", "Never.Seen.Before", Reach::Name, "slow down"},
      {"ModifyDynamicDNS", "AuthFailure.UnauthorizedOperation", Reach::Account,
       "update record error"},
      {"ModifyDynamicDNS", "InvalidParameter.RecordIdInvalid", Reach::Name, "update record error"},
  };
  for (const auto& c : cases) {
    // The status is 500 in every case, so differences in reach and message can come from the code
    // and the action alone.
    HttpReply refused;
    refused.status = 500;
    refused.body = fakes::CloudErrorJson(c.code, "slow down");
    world.Can(c.action, refused);
    auto error = update("example.com", "www", "203.0.113.7");
    ASSERT_TRUE(error) << c.code;
    EXPECT_EQ(error->reach, c.reach) << c.code;
    EXPECT_EQ(error->message, c.message) << c.code;
    // Left in place, a refused lookup would end the later cases before they reached the change
    // they test.
    world.Uncan(c.action);
  }
  HttpReply huge;
  // The id has 20 digits and is larger than 18446744073709551615, the most that 64 bits hold. It
  // has to be an error, as a wrapped or rounded id would point the change at another record.
  huge.body = R"({"Response":{"RecordList":[{"RecordId":99999999999999999999,"Name":"www"}]}})";
  world.Can("DescribeRecordList", huge);
  world.Forget();
  auto error = update("example.com", "www", "203.0.113.7");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->message.starts_with("json: ")) << error->message;
  // The lookup failed, so nothing may be changed on the strength of it.
  EXPECT_EQ(world.Count("ModifyDynamicDNS"), 0u);
}

TEST(CloudClock, ASignatureRefusalSaysWhenTheClockIsOff) {
  // fixedWall(): 2026-01-02 03:04:05 UTC
  for (auto [date, note] : {std::pair{"Fri, 02 Jan 2026 03:14:05 GMT",
                                      "; this host's clock is 10 minutes behind the server's"},
                            std::pair{"Fri, 02 Jan 2026 02:50:05 GMT",
                                      "; this host's clock is 14 minutes ahead of the server's"},
                            std::pair{"Fri, 02 Jan 2026 03:06:05 GMT", ""}, std::pair{"", ""}}) {
    // The notes come from the reply's date less the fixed clock: 03:14:05 is 10 minutes after
    // 03:04:05, so this host is behind, and 02:50:05 is 14 minutes before it, so this host is
    // ahead.
    HttpReply expired;
    expired.body = fakes::CloudErrorJson("AuthFailure.SignatureExpire", "Signature expired.");
    expired.date = date;
    // The lambda returns a copy of the reply, so it can answer again when the client signs a
    // second time.
    TencentCloud client(
        "AKIDx", "key", [&](const HttpRequest&) { return expired; }, "https://cloud.test",
        fixedWall());
    Lookup found = client.FindRecord("example.com", "www", "A");
    ASSERT_TRUE(found.error);
    EXPECT_EQ(found.error->detail,
              std::string("Tencent Cloud AuthFailure.SignatureExpire: Signature expired.") + note);
  }
}

TEST(CloudIntl, UsesModifyRecordKeepingTheRecordsTypeLineTtlStatusAndWeight) {
  std::vector<HttpRequest> sent;
  // Keeps a copy of each request, because the bodies and headers are read after the calls have
  // returned.
  Transport transport = [&](const HttpRequest& r) {
    sent.push_back(r);
    HttpReply ok;
    ok.body = R"({"Response":{"RecordId":7,"RequestId":"r"}})";
    return ok;
  };
  // The host in the origin decides the action: this one gets ModifyRecord where the tests above
  // see ModifyDynamicDNS.
  TencentCloud client("AKIDx", "key", transport, "https://dnspod.intl.tencentcloudapi.com");
  // With no status or weight given, the record counts as enabled and the request has no Weight
  // field at all.
  FoundRecord plain{"7", "www", "A", "1.1.1.1", "default", "120"};
  // The same record, disabled and with weight 30. Both have to be sent back, so that a new address
  // does not switch a paused record on.
  FoundRecord paused{"7", "www", "A", "1.1.1.1", "default", "120", false, "30"};
  // SetRecord is called directly with a record already found, so no listing comes before it and
  // each call makes one request.
  ASSERT_FALSE(client.SetRecord("example.com", "www", plain, "203.0.113.7"));
  ASSERT_FALSE(client.SetRecord("example.com", "www", paused, "203.0.113.7"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(
      *sent[0].body,
      R"({"Domain":"example.com","SubDomain":"www","RecordId":7,"RecordType":"A","RecordLine":"default","Value":"203.0.113.7","TTL":120,"Status":"ENABLE"})");
  EXPECT_EQ(
      *sent[1].body,
      R"({"Domain":"example.com","SubDomain":"www","RecordId":7,"RecordType":"A","RecordLine":"default","Value":"203.0.113.7","TTL":120,"Status":"DISABLE","Weight":30})");
  // The whole header line is compared, so a longer action that begins the same way would not
  // match.
  EXPECT_NE(std::find(sent[0].headers.begin(), sent[0].headers.end(), "X-TC-Action: ModifyRecord"),
            sent[0].headers.end());
}

// The spelling differs by action as well as by host: the international listing takes Subdomain,
// while its create request takes SubDomain like the other host. The default line is also named
// differently, 默认 on one and Default on the other.
TEST(CloudSpellings, EachHostGetsTheNamesItsModelsKnowAndNeverBoth) {
  // The international models have no Remark on CreateRecord: ModifyRecordRemark sets it.
  struct Case {
    const char* origin;
    const char* list;
    const char* create;
    const char* remark;  // null: none sent
  } cases[] = {
      {"https://dnspod.tencentcloudapi.com",
       R"({"Domain":"example.com","SubDomain":"www","RecordType":"A","Limit":3000})",
       R"({"Domain":"example.com","SubDomain":"www","RecordType":"A","RecordLine":"默认","Value":"203.0.113.7","TTL":300,"Remark":"velto"})",
       nullptr},
      {"https://dnspod.intl.tencentcloudapi.com",
       R"({"Domain":"example.com","Subdomain":"www","RecordType":"A","Limit":3000})",
       R"({"Domain":"example.com","SubDomain":"www","RecordType":"A","RecordLine":"Default","Value":"203.0.113.7","TTL":300})",
       R"({"Domain":"example.com","RecordId":1,"Remark":"velto"})"},
  };
  for (const auto& c : cases) {
    std::vector<HttpRequest> sent;
    Transport transport = [&](const HttpRequest& r) {
      sent.push_back(r);
      HttpReply reply;
      // One reply serves all the calls: the listing reads the empty RecordList, and the creation
      // reads the RecordId.
      reply.body = R"({"Response":{"RecordList":[],"RecordId":1,"RequestId":"r"}})";
      return reply;
    };
    TencentCloud client("AKIDx", "key", transport, c.origin);
    client.ListRecords("example.com", "www", {"www", "A"});
    Creation made =
        client.CreateRecord("example.com", "www", {"www", "A", "", "velto"}, "203.0.113.7", "300");
    ASSERT_FALSE(made.error);
    // The id is taken from the reply and is the one the separate remark request has to name.
    EXPECT_EQ(made.record.id, "1");
    // Where the remark cannot go with the creation it costs a third request; elsewhere two are
    // enough.
    ASSERT_EQ(sent.size(), c.remark ? 3u : 2u);
    EXPECT_EQ(*sent[0].body, c.list) << c.origin;
    EXPECT_EQ(*sent[1].body, c.create) << c.origin;
    if (c.remark) {
      EXPECT_EQ(*sent[2].body, c.remark) << c.origin;
    }
  }
}

TEST(CloudPaging, AFullPageWithoutTheRecordAsksForTheNext) {
  // 3000 records of the name on 默认, the one on 电信 after them.
  fakes::CloudModel model("AKIDx", "key");
  // The ids run from 1 to 3000, which fills one page exactly at the limit of 3000. Id 5000 is
  // therefore alone on the second page.
  for (int i = 0; i < 3000; ++i)
    model.AddRecord("example.com", {std::to_string(i + 1), "www", "A", "198.51.100.1"});
  model.AddRecord("example.com", {"5000", "www", "A", "198.51.100.2", "电信"});
  std::vector<std::string> bodies;
  Transport transport = [&](const HttpRequest& r) {
    bodies.push_back(*r.body);
    // The host is part of what is signed, so it has to match the one in the client's origin or the
    // model would refuse the signature.
    fakes::CloudRequest request{{{"host", "cloud.test"}, {"content-type", r.contentType}}, *r.body};
    // Turns header lines into the map the model reads, with names in lower case. The value starts
    // two characters after the colon, so a line must have one space there.
    for (const std::string& line : r.headers) {
      std::string name = line.substr(0, line.find(':'));
      // The cast to unsigned char is needed because tolower is undefined for negative values other
      // than EOF.
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      request.headers[name] = line.substr(line.find(':') + 2);
    }
    // The reason for a refusal is not looked at here; a refused request would show as an error of
    // the lookup.
    std::string why;
    HttpReply reply;
    reply.body = model.Answer(request, why);
    return reply;
  };
  TencentCloud client("AKIDx", "key", transport, "https://cloud.test");
  Lookup found = client.FindRecord("example.com", "www", "A", "电信");
  ASSERT_FALSE(found.error) << found.error->detail;
  EXPECT_EQ(found.record.id, "5000");
  // The first page was full, so its end did not prove the record missing. The second request
  // starts at offset 3000, the number of records already read.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(
      bodies[1],
      R"({"Domain":"example.com","SubDomain":"www","RecordType":"A","Offset":3000,"Limit":3000})");
  // On 默认 the first page settles it.
  bodies.clear();
  // Record 1 is on the default line and first in the list, so no second page is asked for.
  EXPECT_EQ(client.FindRecord("example.com", "www", "A").record.id, "1");
  EXPECT_EQ(bodies.size(), 1u);
}

TEST(CloudClock, ResignsOnceWithoutADateOrWithOneInAnyZoneSpelling) {
  // fixedWall(): 2026-01-02 03:04:05 UTC; the provider is ten minutes ahead.
  struct Case {
    const char* date;
    int64_t learned;  // the offset after the refusal
    const char* note;
  } cases[] = {
      {"Fri, 02 Jan 2026 03:14:05 GMT", 600,
       "this host's clock is 600 s off the provider's: "
       "signing on the provider's time"},
      {"Fri, 02 Jan 2026 03:14:05 +0000", 600,
       "this host's clock is 600 s off the provider's: "
       "signing on the provider's time"},
      {"Fri, 02 Jan 2026 03:14:05 UTC", 600,
       "this host's clock is 600 s off the provider's: "
       "signing on the provider's time"},
      // No Date: signed again once on this host's clock, then held as any refusal.
      {"", 0, ""},
      // The provider's clock agrees again: nothing to say about a clock 0 s off.
      {"Fri, 02 Jan 2026 03:04:05 GMT", 0, ""},
  };
  // A client keeps the offset it has learned, so every case makes a new one; a shared client would
  // begin the next case already corrected.
  for (const auto& c : cases) {
    int calls = 0;
    Transport transport = [&](const HttpRequest&) {
      // Every call is refused, the repeated one too, so the count shows where the client stops
      // trying.
      ++calls;
      HttpReply expired;
      expired.body = fakes::CloudErrorJson("AuthFailure.SignatureExpire", "Signature expired.");
      expired.date = c.date;
      return expired;
    };
    TencentCloud client("AKIDx", "key", transport, "https://cloud.test", fixedWall());
    Listing listing = client.ListRecords("example.com", "www", {"www", "A"});
    ASSERT_TRUE(listing.error) << c.date;
    EXPECT_EQ(calls, 2) << c.date;  // the first, and one signed again; never a third
    // The offset is the provider's time less this host's: 03:14:05 less 03:04:05 is 600 seconds.
    // It stays learned although the second request was refused as well.
    EXPECT_EQ(client.ClockOffset(), c.learned) << c.date;
    std::vector<std::string> notes;
    // A case without a note expects an empty list, not a list that holds an empty text.
    if (*c.note) notes.push_back(c.note);
    EXPECT_EQ(listing.notes, notes) << c.date;
  }
}

TEST(CloudRecords, OnlyTheDocumentedEnabledStatusIsEnabled) {
  // The statuses are pieces of JSON with their own quotes, so null here is the JSON null and not a
  // word. Letter case does not matter for enable, and a status that is not known, such as PAUSED,
  // counts as disabled.
  for (auto [status, enabled] :
       {std::pair{R"("ENABLE")", true}, std::pair{R"("enable")", true}, std::pair{"null", true},
        std::pair{R"("")", true}, std::pair{R"("DISABLE")", false}, std::pair{R"("PAUSED")", false},
        std::pair{R"("disable")", false}}) {
    // The status is placed in the reply as it stands, which lets one template carry both strings
    // and null.
    std::string body = std::string(R"({"Response":{"RecordList":[{"RecordId":7,"Name":"www",)") +
                       R"("Type":"A","Value":"1.1.1.1","Line":"默认","TTL":600,"Status":)" +
                       status + R"(}],"RequestId":"r"}})";
    TencentCloud client(
        "AKIDx", "key",
        [&](const HttpRequest&) {
          HttpReply r;
          r.body = body;
          return r;
        },
        "https://cloud.test");
    Listing listing = client.ListRecords("example.com", "www", {"www", "A"});
    // Stops the test before the index below could read past an empty list.
    ASSERT_EQ(listing.records.size(), 1u) << status;
    EXPECT_EQ(listing.records[0].enabled, enabled) << status;
  }
  // A record that does not say its status at all is enabled too.
  TencentCloud client(
      "AKIDx", "key",
      [&](const HttpRequest&) {
        HttpReply r;
        r.body =
            R"({"Response":{"RecordList":[{"RecordId":7,"Name":"www","Type":"A","Value":"1.1.1.1","Line":"默认","TTL":600}],"RequestId":"r"}})";
        return r;
      },
      "https://cloud.test");
  // at throws if the list is empty, so a record lost in parsing fails the test instead of reading
  // outside the list.
  EXPECT_TRUE(client.ListRecords("example.com", "www", {"www", "A"}).records.at(0).enabled);
}

}  // namespace
}  // namespace velto
