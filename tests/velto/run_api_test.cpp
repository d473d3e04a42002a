// Update runs over either API in memory, in virtual time: the records the user means, kept as
// they set them, and the refusals each code stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include "tests/velto/lines.h"
#include "tests/velto/memory_api.h"
#include "tests/velto/virtual_time.h"
#include "velto/cloud/tencentcloud.h"
#include "velto/run/run.h"
#include "velto/run/schedule.h"

namespace velto {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The two ways to the provider: Token logs in with login_token and sends forms, Cloud signs JSON
// requests for API 3.0.
enum class Api { Token, Cloud };

std::string apiName(const ::testing::TestParamInfo<Api>& info) {
  return info.param == Api::Token ? "TokenApi" : "Api3";
}

// Runs UpdateDdnsRecords against an in-memory provider, once for each API. Requests go from
// provider through counting, which notes the list calls, to world, which answers them. A test
// fills the zone with add, sets config.DomainList, calls runs, and then compares the log lines,
// the records and the number of calls. state carries holds and back-offs from run to run, so a
// test that needs a clean start passes a RunState of its own.
class RunEither : public ::testing::TestWithParam<Api> {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    // The token is set for both APIs. In the Cloud tests the calls counted are API 3.0's although
    // the token is there too, so the key pair takes precedence over it.
    config.LoginToken = kMemoryToken;
    if (cloud()) {
      config.SecretId = kMemorySecretId;
      config.SecretKey = kMemorySecretKey;
    }
    // Comes after the credentials, which decide the API. Tests that need another transport call
    // ChooseProvider again; DomainList may change later without that, as each run is handed config
    // anew.
    provider = ChooseProvider(config, counting, {kMemoryOrigin, kMemoryCloud});
  }
  bool cloud() const { return GetParam() == Api::Cloud; }

  void add(fakes::FakeRecord r) {
    if (cloud())
      world.cloud.AddRecord("example.org", r);
    else
      world.api.AddRecord("example.org", r);
  }
  // The zone without the name, whose section says create; a record made is left out of the
  // next `lag` lists.
  void creating(unsigned lag) {
    // A record of another name makes the zone exist, so a list can show that home alone is
    // missing.
    add({"1", "other", "A", "198.51.100.1"});
    if (cloud())
      world.cloud.SetIndexDelay(lag);
    else
      world.api.SetIndexDelay(lag);
    config.DomainList = {{"example.org", "home"}};
    config.DomainList[0].Create = true;
  }
  fakes::FakeRecord record(const std::string& id) const {
    return cloud() ? world.cloud.Record("example.org", id) : world.api.Record("example.org", id);
  }
  // Every list call answers this refusal.
  void refuseLists(const std::string& code, const std::string& message) {
    HttpReply r;
    r.body = cloud() ? fakes::CloudErrorJson(code, message) : fakes::StatusJson(code, message);
    world.Can(listAction(), r);
  }
  // These names are also the keys by which world counts calls and chooses canned replies: the
  // X-TC-Action value for API 3.0, the end of the URL for the token API.
  const char* listAction() const { return cloud() ? "DescribeRecordList" : "/Record.List"; }
  // For the token API this is the call for A records only, so a count of it says nothing about
  // AAAA updates.
  const char* setAction() const { return cloud() ? "ModifyDynamicDNS" : "/Record.Ddns"; }

  // Makes n runs 30 virtual seconds apart and returns the lines logged since the last Take.
  // started lives on between calls, so only the very first run comes without a wait: runs(1) and
  // then runs(20) end at minute 10.
  std::vector<std::string> runs(int n) {
    for (int i = 0; i < n; ++i) {
      if (started++ > 0) time.Advance(seconds(30));
      UpdateDdnsRecords(provider, config, probe, log.logger, state, clocks);
    }
    return log.Take();
  }

  // The names listed, with the minute of each list call.
  std::vector<std::pair<double, std::string>> lists;
  MemoryWorld world;
  VirtualTime time;
  // Notes the name and minute of each list call and passes every request on unchanged. The token
  // API is known by its URL, API 3.0 by its action header, because the latter's calls are not told
  // apart by URL here.
  Transport counting = [this](const HttpRequest& r) {
    std::string body = r.body.value_or("");
    bool legacyList = r.url.ends_with("/Record.List");
    bool cloudList = false;
    for (const auto& h : r.headers) cloudList = cloudList || h == "X-TC-Action: DescribeRecordList";
    if (legacyList || cloudList) {
      std::string name = legacyList ? fakes::ParseForm(body)["sub_domain"] : "";
      if (cloudList) {
        // 13 is the length of the searched text, quotes and colon included, so at lands on the
        // first letter of the name and the next quote ends it: "SubDomain":"home" gives home.
        size_t at = body.find("\"SubDomain\":\"") + 13;
        name = body.substr(at, body.find('"', at) - at);
      }
      // Runs may overlap on several threads. The lock covers only the push and is released before
      // the request goes on, so that the exchanges themselves can still overlap.
      std::lock_guard<std::mutex> hold(listLock);
      lists.push_back({time.Seconds() / 60, name});
    }
    return world.transport()(r);
  };
  std::mutex listLock;
  Config config;
  Provider provider;
  Probe probe = [](Family) { return AddressReply{"203.0.113.7", std::nullopt}; };
  RunState state;
  CollectedLines log;
  // Must stay declared after time, since members are initialised in the order of their
  // declaration.
  Clocks clocks = time.virtualWall();
  int started = 0;
};

// Each TEST_P below runs twice, under the suffixes TokenApi and Api3 that apiName supplies.
INSTANTIATE_TEST_SUITE_P(BothApis, RunEither, ::testing::Values(Api::Token, Api::Cloud), apiName);

TEST_P(RunEither, KeepsTheTtlStatusAndWeightTheUserSet) {
  // A legacy A record goes through Record.Ddns, which takes no TTL: the AAAA one shows the rest.
  const std::string type = cloud() ? "A" : "AAAA";
  const std::string value = cloud() ? "198.51.100.4" : "2001:db8::4";
  // Every setting differs from what a new record would get: TTL 120 rather than 600, paused,
  // weight 30. A value reset by the update would therefore show.
  fakes::FakeRecord r{"7", "home", type, value, "默认", "0", "120", false, "30"};
  add(r);
  config.DomainList = {{"example.org", "home", {type}}};
  AddressReply address = cloud() ? AddressReply{"203.0.113.7", std::nullopt}
                                 : AddressReply{"2001:db8::7", std::nullopt};
  probe = [&](Family) { return address; };
  EXPECT_EQ(runs(1), std::vector<std::string>{succeeded(address.address, "home.example.org")});
  fakes::FakeRecord after = record("7");
  EXPECT_EQ(after.value, address.address);
  EXPECT_EQ(after.ttl, "120");
  EXPECT_FALSE(after.enabled);  // a paused record stays paused
  EXPECT_EQ(after.weight, "30");
  // The update is the last request of the run, so the last one seen carries it. The API 3.0 body
  // names only the TTL, and status and weight must survive without being sent; the form has to
  // repeat status=disable and weight=30 to keep them.
  std::string body = *world.Seen().back().request.body;
  if (cloud())
    EXPECT_EQ(
        body,
        R"({"Domain":"example.org","SubDomain":"home","RecordId":7,"RecordLine":"默认","Value":"203.0.113.7","TTL":120})");
  else
    EXPECT_EQ(body,
              "domain=example.org&format=json&login_token=12345%2C0123456789abcdef&record_id=7&"
              "record_line=%E9%BB%98%E8%AE%A4&record_type=AAAA&status=disable&sub_domain=home&"
              "ttl=120&value=2001%3Adb8%3A%3A7&weight=30");
}

TEST_P(RunEither, KeepsTheRecordOnTheLineTheSectionNames) {
  add({"1", "home", "A", "198.51.100.1", "默认"});
  add({"2", "home", "A", "198.51.100.2", "境外"});
  // Two sections share name and type and differ only in the line. The second finds no record on 电信
  // and fails with its reason, while the first is still set: a section's failure stays its own.
  config.DomainList = {{"example.org", "home", {"A"}, "境外"},
                       {"example.org", "home", {"A"}, "电信"}};
  config.Verbose = true;
  EXPECT_EQ(runs(1), (std::vector<std::string>{
                         succeeded("203.0.113.7", "home.example.org"),
                         failed("203.0.113.7", "home.example.org"),
                         "home.example.org: record not found: no A record named «home» on line "
                         "«电信»; its lines: 默认, 境外\n"}));
  EXPECT_EQ(record("1").value, "198.51.100.1");
  EXPECT_EQ(record("2").value, "203.0.113.7");
}

// The paused record comes first in the list, so taking the first match would change record 1 and
// leave the enabled one, which answers queries, at its old address.
TEST_P(RunEither, PrefersAnEnabledRecordAndKeepsADisabledOneDisabled) {
  add({"1", "home", "A", "198.51.100.1", "默认", "0", "600", false});
  add({"2", "home", "A", "198.51.100.2", "默认"});
  config.DomainList = {{"example.org", "home"}};
  runs(1);
  EXPECT_EQ(record("1").value, "198.51.100.1");
  EXPECT_EQ(record("2").value, "203.0.113.7");
}

TEST_P(RunEither, ADuplicateHoldingTheAddressIsThatNamesFailure) {
  add({"1", "home", "A", "198.51.100.1"});
  // Record 1 is the enabled one and gets chosen, but the address it should receive already stands
  // in record 2 on the same line, and that makes the update fail.
  add({"2", "home", "A", "203.0.113.7", "默认", "0", "600", false});  // a paused duplicate
  config.DomainList = {{"example.org", "home"}};
  config.Verbose = true;
  EXPECT_EQ(runs(1), (std::vector<std::string>{
                         failed("203.0.113.7", "home.example.org"),
                         "home.example.org: another record of home on line 默认 already holds "
                         "203.0.113.7: remove the duplicate\n"}));
  // The lock guards the holds and the per-name states. The account must stay free, because a
  // duplicate says nothing about the login; only the name's own failure count goes up to 1.
  std::lock_guard<std::mutex> hold(state.lock);
  EXPECT_FALSE(state.account.active);
  EXPECT_EQ(state.a.names[0].failures, 1u);
}

TEST_P(RunEither, UnusedFieldsOfAnyShapeAndAnOddRecordDoNotFailTheName) {
  config.DomainList = {{"example.org", "home"}};
  config.Verbose = true;
  HttpReply list;
  // The odd record is of another type: nothing it could say would make it the one wanted.
  list.body =
      cloud()
          ? R"({"Response":{"RecordList":[{"RecordId":3,"Name":"home","Type":"TXT","TTL":"x"},)"
            R"({"RecordId":7,"Name":"home","Type":"A","Value":"198.51.100.4","Line":"默认",)"
            R"("TTL":600,"MX":null,"Weight":null,"Remark":null,"UpdatedOn":7}],"RequestId":"r"}})"
          : R"({"status":{"code":"1"},"records":[{"id":"3","name":"home","type":"TXT","line":7},)"
            R"({"id":"7","name":"home","type":"A","value":"198.51.100.4","line":"默认",)"
            R"("ttl":"600","mx":null,"remark":{},"monitor_status":1,"status":{}}]})";
  world.Can(listAction(), list);
  HttpReply ok;
  ok.body = cloud() ? R"({"Response":{"RecordId":7,"RequestId":"r"}})"
                    : R"({"status":{"code":"1"},"record":{"id":7}})";
  world.Can(setAction(), ok);
  // The number after «record» is the place in the reply, counted from 1, and the one in brackets
  // is the provider's id. The note is a verbose line after the success: passing a record over does
  // not fail the name.
  std::string why = cloud() ? "record 1 (RecordId 3) passed over: Value is missing or not text"
                            : "record 1 (id 3) passed over: cannot decode number into text "
                              "records.line";
  EXPECT_EQ(runs(1), (std::vector<std::string>{succeeded("203.0.113.7", "home.example.org"),
                                               "home.example.org: " + why + "\n"}));
}

TEST_P(RunEither, AnUnreadableRecordOfTheNameFailsItRatherThanSettingAnother) {
  // The first enabled record cannot be read; the disabled one after it is not the record that
  // answers, so setting it would log success for a stale name.
  config.DomainList = {{"example.org", "home"}};
  config.Verbose = true;
  HttpReply list;
  list.body =
      cloud()
          ? R"({"Response":{"RecordList":[{"RecordId":3,"Name":"home","Type":"A","Value":"198.51.100.3",)"
            R"("Line":"默认","TTL":600,"Weight":-1},{"RecordId":7,"Name":"home","Type":"A",)"
            R"("Value":"198.51.100.4","Line":"默认","TTL":600,"Status":"DISABLE"}],"RequestId":"r"}})"
          : R"({"status":{"code":"1"},"records":[{"id":"3","name":"home","type":"A","line":"默认",)"
            R"("value":"198.51.100.3","weight":{}},{"id":"7","name":"home","type":"A",)"
            R"("value":"198.51.100.4","line":"默认","enabled":"0"}]})";
  world.Can(listAction(), list);
  std::string why = cloud() ? "Weight is neither a number nor null"
                            : "cannot decode object into text records.weight";
  std::vector<std::string> lines = runs(1);
  // Guards the two index reads below, which would run past the end if the reason line were absent.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], failed("203.0.113.7", "home.example.org"));
  EXPECT_EQ(lines[1], "home.example.org: record 3 of «home» (A) cannot be read (" + why +
                          "): velto sets no other record in its place\n");
  // No update may have been sent at all; a failed line alone would not show that record 7 was left
  // as it was.
  EXPECT_EQ(world.Count(setAction()), 0u);
}

// For every code the same ten names run for four minutes, and the number of list calls shows how
// far the refusal reached: one for the account, one for each of the two zones, or each name going
// on by its own back-off.
TEST_P(RunEither, EachCodeReachesAsFarAsItShouldWithOneCallPerHold) {
  struct Case {
    std::string code;
    Reach reach;
  };
  std::vector<Case> cases;
  if (cloud()) {
    for (const char* c : {"AuthFailure",
                          "AuthFailure.SecretIdNotFound",
                          "AuthFailure.SignatureFailure",
                          "AuthFailure.InvalidSecretId",
                          "AuthFailure.UnauthorizedOperation",
                          "UnauthorizedOperation",
                          "FailedOperation.AccountIsLocked",
                          "FailedOperation.LoginAreaNotAllowed",
                          "FailedOperation.LoginFailed",
                          "FailedOperation.NotRealNamedUser",
                          "FailedOperation.FrequencyLimit",
                          "InvalidParameter.AccountIsBanned",
                          "InvalidParameter.Common",
                          "InvalidParameter.EmailNotVerified",
                          "InvalidParameter.MobileNotVerified",
                          "InvalidParameter.LoginTokenIdError",
                          "InvalidParameter.LoginTokenNotExists",
                          "InvalidParameter.LoginTokenValidateFailed",
                          "InvalidParameter.OperationIsTooFrequent",
                          "InvalidParameter.RequestIpLimited",
                          "InvalidParameter.UnrealNameUser",
                          "InvalidParameter.UserNotExists",
                          "InvalidParameterValue.UserIdInvalid",
                          "LimitExceeded",
                          "LimitExceeded.FailedLoginLimitExceeded",
                          "RequestLimitExceeded",
                          "RequestLimitExceeded.UinLimitExceeded",
                          "IpNotInWhitelist",
                          "IpInBlacklist",
                          "ActionOffline",
                          "InvalidAction",
                          "NoSuchVersion",
                          "UnsupportedRegion",
                          "OperationDenied.AccessDenied",
                          "OperationDenied.NotAdmin",
                          "OperationDenied.NotAgent",
                          "OperationDenied.NotManagedUser",
                          "InvalidParameter.UserAlreadyLocked"})
      cases.push_back({c, Reach::Account});
    for (const char* c :
         {"FailedOperation.DomainIsLocked", "FailedOperation.DomainIsSpam",
          "FailedOperation.NotDomainOwner", "InvalidParameter.DomainIdInvalid",
          "InvalidParameter.DomainInvalid", "InvalidParameter.DomainIsAliaser",
          "InvalidParameter.DomainNotAllowedModifyRecords", "InvalidParameterValue.DomainNotExists",
          "OperationDenied.DomainOwnerAllowedOnly", "OperationDenied.NoPermissionToOperateDomain",
          "FailedOperation.TencentCloudForbid"})
      cases.push_back({c, Reach::Domain});
    for (const char* c : {"InternalError", "FailedOperation.UnknowError",
                          "ResourceNotFound.NoDataOfRecord", "InvalidParameter.RecordIdInvalid"})
      cases.push_back({c, Reach::Name});
  } else {
    for (const char* c : {"-1", "-2", "83", "85"}) cases.push_back({c, Reach::Account});
    // -7 and -8 read "the domain needs an upgrade" on the record calls' own pages; a list's
    // 6 and 9 are its zone's (the id invalid, not the owner), as API 3.0's counterparts are.
    for (const char* c : {"-15", "21", "-7", "-8", "6", "9"}) cases.push_back({c, Reach::Domain});
    for (const char* c : {"-99", "3", "10"}) cases.push_back({c, Reach::Name});
  }
  // Ten names in two zones, for four minutes.
  std::vector<DomainConfig> names;
  for (int i = 0; i < 10; ++i)
    names.push_back({i < 5 ? "example.org" : "example.net", "n" + std::to_string(i)});
  for (const Case& c : cases) {
    // A new state for each code, since a hold left by the one before would suppress the calls to
    // be counted. lists is cleared below for the same reason.
    RunState fresh;
    refuseLists(c.code, "refused");
    config.DomainList = names;
    lists.clear();
    // Eight runs, with the wait before each one, unlike runs(): the first call comes 30 seconds
    // into the case.
    for (int i = 0; i < 8; ++i) {
      time.Advance(seconds(30));
      UpdateDdnsRecords(provider, config, probe, log.logger, fresh, clocks);
    }
    log.Take();
    // A rate limit holds every name for 1 minute, then 2, then 4: one call at 30 s, 90 s and
    // 210 s. A ban holds for an hour.
    bool throttle = CloudThrottle(c.code);
    // An account hold must already stop the other nine names within the first run, or the count
    // would be above 1. The 40 are four tries for each of the ten names, where eight runs without
    // a back-off would give 80.
    size_t expected = c.reach == Reach::Account  ? (throttle ? 3 : 1)
                      : c.reach == Reach::Domain ? 2
                                                 : 40;
    EXPECT_EQ(lists.size(), expected) << c.code;
    std::lock_guard<std::mutex> hold(fresh.lock);
    EXPECT_EQ(fresh.account.active, c.reach == Reach::Account) << c.code;
    if (c.reach == Reach::Account) {
      // After the third throttled call the hold has grown from 1 to 2 to 4 minutes; a ban starts
      // at 60 and has had no second call to double it.
      EXPECT_EQ(fresh.account.length, minutes(throttle ? 4 : 60)) << c.code;
    }
    EXPECT_EQ(fresh.domains.size(), c.reach == Reach::Domain ? 2u : 0u) << c.code;
  }
}

TEST_P(RunEither, ARateLimitThatGoesOnHoldsForHalfAnHourAtMost) {
  if (!cloud()) GTEST_SKIP() << "the token API names no rate limit of its own";
  // A throttle doubles from 1 minute to 30, never on to a ban's 6 hours: one that lasts all
  // day must not stop every update for hours at a time.
  refuseLists("RequestLimitExceeded", "too frequent");
  config.DomainList = {{"example.org", "home"}};
  // 720 runs of half a minute. The calls come at minutes 0, 1, 3, 7, 15 and 31, and from there the
  // gap is 30, where doubling 16 would have given 32.
  runs(2 * 60 * 6);  // six hours
  double longest = 0;
  for (size_t i = 1; i < lists.size(); ++i)
    longest = std::max(longest, lists[i].first - lists[i - 1].first);
  // The half minute of slack is the step between runs: a hold that ends between two runs is
  // noticed at the next one.
  EXPECT_LE(longest, 30.5) << lists.size() << " lists";
  EXPECT_GE(longest, 30.0);  // it did double that far
  std::lock_guard<std::mutex> hold(state.lock);
  EXPECT_EQ(state.account.length, minutes(30));
}

TEST_P(RunEither, KeepsOnlyTheRecordOfTheRemarkSet) {
  // Two records share the name, type and line: another tool keeps the first.
  fakes::FakeRecord theirs{"7", "home", "A", "198.51.100.4"};
  theirs.remark = "lb";
  fakes::FakeRecord ours{"8", "home", "A", "198.51.100.5"};
  ours.remark = "velto";
  add(theirs);
  add(ours);
  config.DomainList = {{"example.org", "home"}};
  config.DomainList[0].Remark = "velto";
  config.Verbose = true;
  EXPECT_EQ(runs(1), std::vector<std::string>{succeeded("203.0.113.7", "home.example.org")});
  EXPECT_EQ(record("7").value, "198.51.100.4");
  EXPECT_EQ(record("8").value, "203.0.113.7");
  // No record of that remark: "record not found", naming the remarks there are.
  config.DomainList[0].Remark = "Velto";
  // The old state knows the name as set to this address and would not list it again yet, so the
  // new remark needs a state without that memory.
  RunState fresh;
  UpdateDdnsRecords(provider, config, probe, log.logger, fresh, clocks);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{
                            failed("203.0.113.7", "home.example.org"),
                            "home.example.org: record not found: no A record named «home» with "
                            "remark «Velto»; its remarks: «lb», «velto»\n"}));
}

TEST_P(RunEither, ANameWithManyOtherRecordsIsFoundPastThePage) {
  // The service pages at 100 whatever it is asked: the name's A record comes on page 2
  // (through API 3.0, the list holds only its type: 100 records on another line first).
  if (cloud())
    world.cloud.SetPageCap(100);
  else
    world.api.SetPageCap(100);
  for (int i = 0; i < 140; ++i) {
    // Ids 100 to 239. Record 7 is added after them and so stands at offset 140, on the second page
    // of 100.
    fakes::FakeRecord r{std::to_string(100 + i), "@", cloud() ? "A" : "TXT", "198.51.100.1",
                        cloud() ? "电信" : "默认"};
    add(r);
  }
  add({"7", "@", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "@"}};
  // Needed for API 3.0, where the fillers are A records as well: with no line set, the first of
  // them would be chosen on page one and the test would prove nothing about paging.
  config.DomainList[0].Line = "默认";
  EXPECT_EQ(runs(1), std::vector<std::string>{succeeded("203.0.113.7", "@.example.org")});
  EXPECT_EQ(record("7").value, "203.0.113.7");
  EXPECT_EQ(world.Count(listAction()), 2u);
}

// Each case prepares a zone and says whether home may be created in it. A create is right only
// when the list is whole and shows nothing on the section's line; a record that can be set is set,
// and a list that failed or broke off leads to a failure without a create.
TEST_P(RunEither, CreatesOnlyAfterACompleteListShowsNothingOnTheLine) {
  auto records = [&] {
    return cloud() ? world.cloud.Records("example.org") : world.api.Records("example.org");
  };
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string line;  // the section's
    size_t creates;    // create calls
    bool succeeds;
    size_t lists = 0;  // list calls, when it matters
  };
  bool failSecondPage = false;
  int pages = 0;
  // Passes requests on, but once failSecondPage is set it fails the second list call. pages counts
  // only while the flag is on, because && stops before the increment otherwise.
  Transport breaking = [&](const HttpRequest& r) {
    bool list = r.url.ends_with("/Record.List");
    for (const auto& h : r.headers) list = list || h == "X-TC-Action: DescribeRecordList";
    if (list && failSecondPage && ++pages == 2) {
      HttpReply broken;
      broken.error = Error{"HTTP 502"};
      return broken;
    }
    return world.transport()(r);
  };
  std::vector<Case> cases = {
      {"nothing of the name", [] {}, "", 1, true},
      {"only another type of the name",
       [&] {
         add({"3", "home", cloud() ? "AAAA" : "TXT", cloud() ? "2001:db8::3" : "t"});
       },
       "", 1, true},
      {"a record on another line than the section's",
       [&] {
         add({"3", "home", "A", "198.51.100.3", "电信"});
       },
       "默认", 1, true},
      {"a record on the default line, and the section's is another",
       [&] {
         add({"3", "home", "A", "198.51.100.3", "默认"});
       },
       "电信", 1, true},
      {"a disabled record of the type: it is set, not created",
       [&] {
         add({"3", "home", "A", "198.51.100.3", "默认", "0", "600", false});
       },
       "", 0, true},
      {"a record on another line and none wanted: it is set",
       [&] {
         add({"3", "home", "A", "198.51.100.3", "电信"});
       },
       "", 0, true},
      {"a failed list",
       [&] {
         HttpReply down;
         down.error = Error{"HTTP 502"};
         world.Can(listAction(), down);
       },
       "", 0, false},
      {"a list cut short: its second page failed",
       [&] {
         if (cloud())
           world.cloud.SetPageCap(1);
         else
           world.api.SetPageCap(1);
         add({"3", "home", cloud() ? "A" : "TXT", cloud() ? "198.51.100.3" : "t", "电信"});
         add({"4", "home", cloud() ? "A" : "TXT", cloud() ? "198.51.100.4" : "t", "电信"});
         failSecondPage = true;
       },
       "默认", 0, false},
  };
  for (const Case& c : cases) {
    world.Reset();
    failSecondPage = false;
    pages = 0;
    add({"1", "other", "A", "198.51.100.1"});  // the zone exists
    c.setUp();
    // Counted after the case has added its own records, so the difference at the end is what the
    // run created.
    size_t before = records().size();
    provider = ChooseProvider(config, breaking, {kMemoryOrigin, kMemoryCloud});
    config.DomainList = {{"example.org", "home"}};
    config.DomainList[0].Create = true;
    config.DomainList[0].Line = c.line;
    config.DomainList[0].Ttl = "300";
    config.DomainList[0].Remark = "velto";
    // The remark stays only where a record is to be made with no line named. In the cases that set
    // an existing record it must go: those records carry no remark, and a section asking for
    // «velto» would not find them.
    if (!c.line.empty() || c.creates == 0) config.DomainList[0].Remark = "";
    RunState fresh;
    UpdateDdnsRecords(provider, config, probe, log.logger, fresh, clocks);
    EXPECT_EQ(log.Take(),
              std::vector<std::string>{c.succeeds ? succeeded("203.0.113.7", "home.example.org")
                                                  : failed("203.0.113.7", "home.example.org")})
        << c.name;
    EXPECT_EQ(world.Count(cloud() ? "CreateRecord" : "/Record.Create"), c.creates) << c.name;
    EXPECT_EQ(records().size(), before + c.creates) << c.name;
    if (c.creates == 1) {
      // The fake appends, so the last record is the new one. It must carry what the section said,
      // with 默认 standing in for a line left empty.
      fakes::FakeRecord made = records().back();
      EXPECT_EQ(made.value, "203.0.113.7") << c.name;
      EXPECT_EQ(made.line, c.line.empty() ? "默认" : c.line) << c.name;
      EXPECT_EQ(made.ttl, "300") << c.name;
      EXPECT_EQ(made.remark, config.DomainList[0].Remark) << c.name;
      // Listed a second time before the create (the two looks agree), and again after it; the
      // record made is kept: nothing more is sent.
      EXPECT_EQ(world.Count(listAction()), 3u) << c.name;
      EXPECT_EQ(world.Count(setAction()), 0u) << c.name;
    }
  }
}

TEST_P(RunEither, AHeldAccountCreatesNothing) {
  config.DomainList = {{"example.org", "home"}};
  config.DomainList[0].Create = true;
  refuseLists(cloud() ? "AuthFailure.SecretIdNotFound" : "-1", "refused");
  runs(1);
  // From here on a list would succeed and lead to a create, so the counts below stay at 1 and 0
  // only because of the hold.
  world.Uncan(listAction());
  // Sixty runs are thirty minutes, well inside the first hold of sixty.
  runs(60);  // thirty minutes, the hold still on
  EXPECT_EQ(world.Count(listAction()), 1u);
  EXPECT_EQ(world.Count(cloud() ? "CreateRecord" : "/Record.Create"), 0u);
}

TEST_P(RunEither, ACreateAnsweredAlreadyThereListsAgainAndKeepsWhatIsThere) {
  add({"1", "other", "A", "198.51.100.1"});  // the zone exists
  config.DomainList = {{"example.org", "home"}};
  config.DomainList[0].Create = true;
  config.Verbose = true;
  const char* create = cloud() ? "CreateRecord" : "/Record.Create";
  // "Already exists": the record is there after all, on the list that follows.
  HttpReply exists;
  exists.body = cloud() ? fakes::CloudErrorJson("InvalidParameter.DomainRecordExist", "exists")
                        : fakes::StatusJson("104", "Domain record already exists");
  world.Can(create, exists);
  int lists = 0;
  Transport appearing = [&](const HttpRequest& r) {
    bool list = r.url.ends_with("/Record.List");
    for (const auto& h : r.headers) list = list || h == "X-TC-Action: DescribeRecordList";
    // The record is added before the third list is passed on, so that list already shows it. It
    // holds the wanted address, so the name succeeds with nothing left to set.
    if (list && ++lists == 3) add({"9", "home", "A", "203.0.113.7"});  // the list after it
    return world.transport()(r);
  };
  provider = ChooseProvider(config, appearing, {kMemoryOrigin, kMemoryCloud});
  std::vector<std::string> lines = runs(1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], succeeded("203.0.113.7", "home.example.org"));
  EXPECT_EQ(world.Count(create), 1u);
  EXPECT_EQ(world.Count(listAction()), 3u);  // two looks before the create, one after
}

TEST_P(RunEither, AKeyThatMayNotCreateFailsThatNameAloneForTheDay) {
  if (!cloud()) GTEST_SKIP() << "a CAM policy is API 3.0's";
  add({"1", "www", "A", "198.51.100.1"});
  config.DomainList = {{"example.org", "home"}, {"example.org", "www"}};
  config.DomainList[0].Create = true;
  for (const char* code : {"UnauthorizedOperation", "AuthFailure.UnauthorizedOperation",
                           "UnauthorizedOperation.NoPermission"}) {
    HttpReply refused;
    refused.body = fakes::CloudErrorJson(code, "you are not authorized to CreateRecord");
    world.Can("CreateRecord", refused);
  }
  // One code a run for three runs: no create after the first, and www is kept all along.
  EXPECT_EQ(runs(1), (std::vector<std::string>{failed("203.0.113.7", "home.example.org"),
                                               succeeded("203.0.113.7", "www.example.org")}));
  // The same code in answer to a list holds the whole account. In answer to a create it means only
  // that this key may not create, while lists and updates still work.
  EXPECT_FALSE(state.account.active);
  EXPECT_EQ(world.Count("CreateRecord"), 1u);
  runs(2 * 20);  // twenty minutes
  EXPECT_EQ(world.Count("CreateRecord"), 1u) << "a create a day";
}

TEST_P(RunEither, AZoneThatChangesBetweenTheTwoLooksGetsNoCreate) {
  add({"1", "other", "A", "198.51.100.1"});  // the zone exists
  config.DomainList = {{"example.org", "home"}};
  config.DomainList[0].Create = true;
  config.Verbose = true;
  const char* create = cloud() ? "CreateRecord" : "/Record.Create";
  // Counts the looks over the whole run: the first finds the name free, and number 2 is the one
  // each half of the test interferes with.
  int lists = 0;
  bool refusing = false;
  Transport changing = [&](const HttpRequest& r) {
    bool list = r.url.ends_with("/Record.List");
    for (const auto& h : r.headers) list = list || h == "X-TC-Action: DescribeRecordList";
    // Someone adds the record between the first look and the second, or the second is refused.
    if (list && ++lists == 2 && !refusing) add({"9", "home", "A", "198.51.100.9"});
    if (list && lists == 2 && refusing) {
      HttpReply refused;
      refused.body = cloud() ? fakes::CloudErrorJson("AuthFailure.SecretIdNotFound", "no key")
                             : fakes::StatusJson("-1", "Login failed");
      return refused;
    }
    return world.transport()(r);
  };
  provider = ChooseProvider(config, changing, {kMemoryOrigin, kMemoryCloud});
  // The second look is the newer word: the record that came is kept, and none is made.
  std::vector<std::string> lines = runs(1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], succeeded("203.0.113.7", "home.example.org"));
  EXPECT_EQ(world.Count(create), 0u);
  EXPECT_EQ(record("9").value, "203.0.113.7");
  // A second look the account is refused on: the run holds the account, as for any refusal.
  world.Reset();
  add({"1", "other", "A", "198.51.100.1"});
  // The counter starts again, so that the refusal also falls on the second look of the new run.
  // The new state below starts without the success of the first half.
  lists = 0;
  refusing = true;
  RunState fresh;
  UpdateDdnsRecords(provider, config, probe, log.logger, fresh, clocks);
  EXPECT_EQ(world.Count(create), 0u);
  std::lock_guard<std::mutex> hold(fresh.lock);
  EXPECT_TRUE(fresh.account.active);
}

TEST_P(RunEither, ACreateRefusedForTheRecordLimitIsNotTriedAgainForADay) {
  // The plan's record limits, alike on both APIs: listed again, nothing there, the name fails
  // with the limit as its reason; no create for a day.
  std::vector<const char*> codes =
      cloud() ? std::vector<const char*>{"LimitExceeded.SubdomainRollLimit",
                                         "LimitExceeded.AAAACountLimit"}
              : std::vector<const char*>{"500025", "500026", "33"};
  const char* create = cloud() ? "CreateRecord" : "/Record.Create";
  config.DomainList = {{"example.org", "home"}};
  config.DomainList[0].Create = true;
  config.Verbose = true;
  for (const char* code : codes) {
    world.Reset();
    // The parts are reset one by one: RunState holds a mutex and cannot be assigned as a whole,
    // and runs() works on this member, so a local state would not do.
    state.account = {};
    state.domains.clear();
    state.a = {};
    add({"1", "other", "A", "198.51.100.1"});  // the zone exists
    HttpReply limited;
    limited.body = cloud() ? fakes::CloudErrorJson(code, "limit")
                           : fakes::StatusJson(code, "Record limit reached");
    world.Can(create, limited);
    std::vector<std::string> lines = runs(1);
    ASSERT_GE(lines.size(), 2u) << code;
    EXPECT_EQ(lines[0], failed("203.0.113.7", "home.example.org")) << code;
    // The reason line has to name the limit's code. A bare «record not found» from the list made
    // after the refusal would hide why no record came to be.
    EXPECT_NE(lines[1].find(code), std::string::npos) << code << ": " << lines[1];
    EXPECT_FALSE(state.account.active) << code;
    EXPECT_TRUE(state.domains.empty()) << code;
    runs(2 * 60 * 23);  // 23 hours: tried on its back-off, never created again
    EXPECT_EQ(world.Count(create), 1u) << code;
    // Shows that the name is still being tried: the single create is then due to the day's pause,
    // not to a name that has been given up.
    EXPECT_GT(world.Count(listAction()), 10u) << code;
    // Another 90 minutes bring the time past 24 hours, with room for the wait the back-off may
    // have reached.
    runs(2 * 90);  // past the day, on the next try of its back-off: one more
    EXPECT_EQ(world.Count(create), 2u) << code;
  }
}

TEST_P(RunEither, ARecordJustMadeStandsForTheNameUntilTheListShowsIt) {
  // A new record is indexed after a short delay: the two lists after the create miss it.
  creating(2);
  std::string address = "203.0.113.7";
  // Captures address by reference, so the assignment further down changes what the next run
  // learns.
  probe = [&](Family) { return AddressReply{address, std::nullopt}; };
  const char* create = cloud() ? "CreateRecord" : "/Record.Create";
  EXPECT_EQ(runs(1), std::vector<std::string>{succeeded("203.0.113.7", "home.example.org")});
  EXPECT_EQ(world.Count(create), 1u);
  // Read straight from the fake, which knows the new record although its lists do not show it yet.
  std::string id = cloud() ? world.cloud.Records("example.org").back().id
                           : world.api.Records("example.org").back().id;
  // A new address within the delay goes to the record made, by its id, unlisted as it is.
  address = "203.0.113.9";
  // Half a minute later the list still misses the record. The update must go to the remembered id;
  // without it the name would look free and a second record would be made.
  EXPECT_EQ(runs(1), std::vector<std::string>{succeeded("203.0.113.9", "home.example.org")});
  EXPECT_EQ(record(id).value, "203.0.113.9");
  runs(2 * 60 * 3);  // three hours: rechecked, listed at last, never made twice
  EXPECT_EQ(world.Count(create), 1u);
  std::lock_guard<std::mutex> hold(state.lock);
  // Once a list shows the record, both the remembered record and the pause on creates are dropped,
  // and the name is handled like any other.
  EXPECT_FALSE(state.a.names[0].made);
  EXPECT_FALSE(state.a.names[0].createOff);
}

TEST_P(RunEither, ARecordMadeThatNoListEverShowsFailsTheNameOnceAndIsNotMadeAgain) {
  // A delay far beyond the number of lists in this test, so the new record is never shown.
  creating(1000000);
  config.Verbose = true;
  const char* create = cloud() ? "CreateRecord" : "/Record.Create";
  std::vector<std::string> lines = runs(2 * 24 * 3);  // three days
  EXPECT_EQ(world.Count(create), 1u);
  size_t failures = 0, reasons = 0;
  for (const std::string& l : lines) {
    // A comparison adds 1 when true. Equal sums at the end mean that each failed line has its one
    // reason line.
    failures += l == failed("203.0.113.7", "home.example.org");
    reasons +=
        l.find("which velto created, is still not in the provider's list") != std::string::npos;
  }
  // Failed at the hour's recheck, then a day apart: one reason line each time, no create.
  EXPECT_EQ(reasons, failures);
  EXPECT_GE(failures, 1u);
  EXPECT_LE(failures, 3u);
}

// A single run has no later run to find the new record, so it waits within itself. Twelve looks
// five seconds apart make the minute: 2 before the create, 1 right after it and 12 more are the 15
// lists of the last row.
TEST_P(RunEither, AOnceRunWaitsForTheListToShowWhatItMade) {
  struct Case {
    unsigned delay;  // lists that miss the new record
    size_t lists;    // list calls in the run
    double waited;   // virtual seconds
  } cases[] = {
      {0, 3, 0},       // two looks before the create, one after: there
      {2, 5, 10},      // two more looks, five seconds apart
      {1000, 15, 60},  // a minute of looks, then taken as made
  };
  config.Once = true;
  // Stands in for sleeping by moving the virtual clock, so the minute takes no real time. An
  // instant already past leaves the clock alone, since it must not go back.
  clocks.sleepUntil = [&](SteadyTime until) {
    if (until > time.Now()) time.Advance(until - time.Now());
  };
  for (const Case& c : cases) {
    world.Reset();
    // Sets the zone and the section again for each row, because Reset has emptied the world.
    creating(c.delay);
    RunState fresh;
    double start = time.Seconds();
    UpdateDdnsRecords(provider, config, probe, log.logger, fresh, clocks);
    EXPECT_EQ(log.Take(), std::vector<std::string>{succeeded("203.0.113.7", "home.example.org")})
        << c.delay;
    EXPECT_EQ(world.Count(listAction()), c.lists) << c.delay;
    EXPECT_EQ(time.Seconds() - start, c.waited) << c.delay;
  }
}

TEST_P(RunEither, OverlappingRunsListAndSetEachNameOnce) {
  // Every exchange takes a while, so the schedule's ticks start runs on their own threads while
  // the first is still going: each name must still be listed and set once for the address.
  for (int i = 0; i < 10; ++i) {
    add({std::to_string(i + 1), "n" + std::to_string(i), "A", "198.51.100.4"});
    config.DomainList.push_back({"example.org", "n" + std::to_string(i)});
  }
  std::mutex seenLock;
  std::map<std::string, int> modified;
  Transport slow = [&](const HttpRequest& r) {
    // A real delay, unlike the virtual clock that drives the schedule: it keeps a run busy while
    // the next ticks arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool set = r.url.ends_with("/Record.Ddns");
    for (const auto& h : r.headers) set = set || h == "X-TC-Action: ModifyDynamicDNS";
    if (set) {
      std::string body = r.body.value_or("");
      std::lock_guard<std::mutex> hold(seenLock);
      // For API 3.0 the key is the rest of the body from SubDomain on. That is enough to tell the
      // ten names apart, and a repeated update of one name would raise its count to 2.
      modified[cloud() ? body.substr(body.find("\"SubDomain\""))
                       : fakes::ParseForm(body)["sub_domain"]]++;
    }
    // Goes on through counting, not straight to world, because the list calls are needed below.
    return counting(r);
  };
  provider = ChooseProvider(config, slow, {kMemoryOrigin, kMemoryCloud});
  ScheduleOptions o;
  o.clocks = time.clocks();
  o.stop = [](uint64_t started) { return started >= 6; };
  auto run = [&] { UpdateDdnsRecords(provider, config, probe, log.logger, state, clocks); };
  // The maps and lists below are read without their locks, so all runs have to be over when
  // RunSchedule returns.
  ASSERT_EQ(RunSchedule(run, o), ScheduleEnd::Stopped);
  std::map<std::string, int> listed;
  for (const auto& [minute, name] : lists) listed[name]++;
  EXPECT_EQ(listed.size(), 10u);
  for (const auto& [name, n] : listed) EXPECT_EQ(n, 1) << name;
  EXPECT_EQ(modified.size(), 10u);
  for (const auto& [name, n] : modified) EXPECT_EQ(n, 1) << name;
  std::vector<std::string> lines = log.Take();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), succeeded("203.0.113.7", "n3.example.org")), 1);
  std::lock_guard<std::mutex> hold(state.lock);
  // A name is marked as taken while one run works on it, which keeps the overlapping runs off it.
  // A mark left behind would keep every later run off as well.
  for (const NameState& n : state.a.names) EXPECT_FALSE(n.taken);
}

// The hold grows when the same refusal comes again, and «same» must go by the code. If the message
// took part, a request number in it would make each refusal look new and the hold would stay at
// its first length.
TEST_P(RunEither, ARefusalWhoseMessageVariesStillDoublesTheHold) {
  config.DomainList = {{"example.org", "home"}};
  int n = 0;
  Transport varying = [&](const HttpRequest& r) {
    std::string message = "Login failed, request " + std::to_string(++n);
    // This transport answers by itself and does not pass through counting, so it has to note the
    // call here.
    lists.push_back({time.Seconds() / 60, "home"});
    HttpReply reply;
    reply.body = cloud() ? fakes::CloudErrorJson("FailedOperation.LoginFailed", message)
                         : fakes::StatusJson("-1", message);
    (void)r;
    return reply;
  };
  provider = ChooseProvider(config, varying, {kMemoryOrigin, kMemoryCloud});
  runs(12 * 120);
  std::vector<double> minutes;
  for (const auto& l : lists) minutes.push_back(l.first);
  // The gaps are 60, 120 and 240 minutes, and the hold after the fourth call lasts beyond the
  // twelve hours run here.
  EXPECT_EQ(minutes, (std::vector<double>{0, 60, 180, 420}));
}

// Even with an unchanged address each name is listed again from time to time. The first recheck is
// spread over the hour, so that ten names do not all call at once; after it each name keeps to 60
// minutes.
TEST_P(RunEither, ARecordChangedBehindItsBackIsSetAgainWithinTheHour) {
  for (int i = 0; i < 10; ++i)
    add({std::to_string(i + 1), "n" + std::to_string(i), "A", "198.51.100.4"});
  for (int i = 0; i < 10; ++i)
    config.DomainList.push_back({"example.org", "n" + std::to_string(i)});
  runs(1);
  ASSERT_EQ(lists.size(), 10u);
  runs(20);  // ten minutes
  if (cloud())
    world.cloud.SetValue("example.org", "1", "198.51.100.9");
  else
    world.api.SetValue("example.org", "1", "198.51.100.9");
  // 361 runs in all, from minute 0 to minute 180. The change at minute 10 falls after n0's check
  // at 6 and is found at 66.
  std::vector<std::string> lines = runs(120 * 3 - 20);  // to minute 180
  EXPECT_EQ(record("1").value, "203.0.113.7");
  size_t sets = 0, noChange = 0;
  for (const auto& l : lines) {
    sets += l == succeeded("203.0.113.7", "n0.example.org");
    noChange += l == unchanged("203.0.113.7");
  }
  EXPECT_EQ(sets, 1u);
  // One run logs the repair and each of the others logs a single unchanged line, so nothing else
  // may appear.
  EXPECT_EQ(noChange, lines.size() - 1);  // one line a run, as before
  // The first name is listed again at minute 6 (too soon to see the change), then 66.
  std::vector<double> n0;
  std::map<std::string, std::vector<double>> byName;
  for (const auto& [minute, name] : lists) byName[name].push_back(minute);
  EXPECT_EQ(byName["n0"], (std::vector<double>{0, 6, 66, 126}));
  for (const auto& [name, times] : byName) {
    // The reads of times[1] below need the entry to exist, hence ASSERT.
    ASSERT_GE(times.size(), 3u) << name;
    EXPECT_LE(times[1], 60) << name;  // somewhere in the first hour, spread over it
    for (size_t i = 2; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 60) << name;
  }
  EXPECT_EQ(byName["n9"][1], 60);
  EXPECT_EQ(world.Count(setAction()), 11u);  // ten at first, one repair, nothing unchanged
}

TEST_P(RunEither, AReplyThatIsNotPlainlyASuccessIsAFailedLine) {
  add({"7", "home", "A", "198.51.100.4"});
  config.DomainList = {{"example.org", "home"}};
  // Replies that look like success at a glance: an Error member of an odd shape, no RequestId, no
  // RecordId, or the id 8 where record 7 was to be set. Each must count as a failure, or a stale
  // address would be logged as updated.
  std::vector<std::string> replies =
      cloud() ? std::vector<std::string>{R"({"Response":{"Error":"denied","RequestId":"r"}})",
                                         R"({"Response":{"Error":[],"RequestId":"r"}})",
                                         R"({"Response":{"Error":{"Code":""},"RequestId":"r"}})",
                                         R"({"Response":{"Error":null,"RequestId":"r"}})",
                                         R"({"Response":{}})",
                                         R"({"Response":{"RecordId":8,"RequestId":"r"}})",
                                         R"({"Response":{"RequestId":"r"}})"}
              : std::vector<std::string>{R"({"status":{"code":"1"},"record":{"id":8}})",
                                         R"({"status":{"code":"1"},"record":{"id":"8"}})",
                                         R"({"status":{"code":"0"},"record":{"id":7}})"};
  for (const std::string& reply : replies) {
    // Each reply meets a first attempt; a back-off from the reply before would keep the update
    // from being sent.
    RunState fresh;
    HttpReply r;
    r.body = reply;
    world.Can(setAction(), r);
    UpdateDdnsRecords(provider, config, probe, log.logger, fresh, clocks);
    EXPECT_EQ(log.Take(), std::vector<std::string>{failed("203.0.113.7", "home.example.org")})
        << reply;
  }
  // The counterpart: with the same zone and section, a reply that names record 7 is taken as a
  // success, so the failures above are due to the replies.
  HttpReply ok;
  ok.body = cloud() ? R"({"Response":{"RecordId":7,"RequestId":"r"}})"
                    : R"({"status":{"code":"1"},"record":{"id":7}})";
  world.Can(setAction(), ok);
  EXPECT_EQ(runs(1), std::vector<std::string>{succeeded("203.0.113.7", "home.example.org")});
}

// An HTTP date, as the provider's reply carries it.
std::string httpDate(std::time_t t) {
  std::tm tm{};
  // Gives UTC, which an HTTP date requires, and writes into tm, with no buffer shared between
  // threads.
  gmtime_r(&t, &tm);
  char buf[64];
  // For the time 0 this gives «Thu, 01 Jan 1970 00:00:00 GMT»; the day and month names are English
  // in the C locale.
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

TEST(RunCloudClock, AClockTenMinutesOffCostsOneRefusedCallAndNoHold) {
  setenv("TZ", "UTC0", 1);
  MemoryWorld world;
  world.cloud.AddRecord("example.org", {"7", "home", "A", "198.51.100.4"});
  // Built on the real time, since the run below is given no clocks of its own. The provider's
  // clock and the Date it sends agree here, so one correction is enough.
  std::time_t providerNow = std::time(nullptr) + 600;
  world.cloud.SetClock(providerNow);
  world.cloudDate = httpDate(providerNow);
  Config config{kMemoryToken, {{"example.org", "home"}}, true, kMemorySecretId, kMemorySecretKey};
  Provider provider = ChooseProvider(config, world.transport(), {kMemoryOrigin, kMemoryCloud});
  RunState state;
  CollectedLines log;
  Probe probe = [](Family) { return AddressReply{"203.0.113.7", std::nullopt}; };
  UpdateDdnsRecords(provider, config, probe, log.logger, state);
  std::vector<std::string> lines = log.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], succeeded("203.0.113.7", "home.example.org"));
  int off = 0;
  // sscanf returns the number of values converted, so 1 means the fixed words matched and a number
  // was read. Its exact value cannot be foretold, as real seconds pass during the test, hence the
  // tolerance of 2.
  ASSERT_EQ(std::sscanf(lines[1].c_str(),
                        "home.example.org: this host's clock is %d s off the provider's", &off),
            1)
      << lines[1];
  EXPECT_NEAR(off, 600, 2);
  EXPECT_EQ(world.Count("DescribeRecordList"), 2u);  // refused once, then signed again
  EXPECT_EQ(world.Count("ModifyDynamicDNS"), 1u);    // on the provider's time at once
  EXPECT_EQ(world.cloud.ValueOf("example.org", "7"), "203.0.113.7");
  EXPECT_FALSE(state.account.active);
}

TEST(RunCloudClock, ARefusalOfTheResignedCallStartsTheHold) {
  // The provider refuses every signature as expired: one call, one signed again, then the hold.
  setenv("TZ", "UTC0", 1);
  MemoryWorld world;
  world.cloud.AddRecord("example.org", {"7", "home", "A", "198.51.100.4"});
  // The fake judges signatures by a clock an hour ahead, while its Date claims an hour behind.
  // Correcting by that Date leads away from the provider's clock, so the second signature is
  // refused as well.
  world.cloud.SetClock(std::time(nullptr) + 3600);
  world.cloudDate = httpDate(std::time(nullptr) - 3600);  // and its Date says otherwise
  Config config{kMemoryToken, {{"example.org", "home"}}, false, kMemorySecretId, kMemorySecretKey};
  Provider provider = ChooseProvider(config, world.transport(), {kMemoryOrigin, kMemoryCloud});
  RunState state;
  CollectedLines log;
  VirtualTime time;
  Clocks clocks = time.virtualWall();
  Probe probe = [](Family) { return AddressReply{"203.0.113.7", std::nullopt}; };
  // Sixty runs cover half an hour. The two list calls both belong to the first; a retry in every
  // run would give far more, so the hold must have started with the second refusal.
  for (int i = 0; i < 60; ++i, time.Advance(seconds(30)))
    UpdateDdnsRecords(provider, config, probe, log.logger, state, clocks);
  EXPECT_EQ(world.Count("DescribeRecordList"), 2u);
  EXPECT_TRUE(state.account.active);
  EXPECT_EQ(state.account.code, "AuthFailure.SignatureExpire");
}

}  // namespace
}  // namespace velto
