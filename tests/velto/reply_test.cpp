/*
 * Checks how the JSON replies of the DNSPod token API are decoded. DecodeRecordList fills a
 * RecordList and returns an error only for a reply that is unusable as a whole; a single odd
 * record is kept in Records and noted in PassedOver, so that later steps can tell an unreadable
 * record from an absent one. DecodeDdnsReply is narrower and looks at little beyond the status
 * code.
 */
#include "velto/dnspod/reply.h"

#include <gtest/gtest.h>

#include "fakes/dnspod_model.h"

namespace velto {
namespace {

TEST(DecodeRecordList, FollowsTheDecodingRules) {
  // ok is false when the body is not one whole JSON text, or when the reply, its status, the code
  // or the records member has the wrong type. A wrong type inside one record only raises
  // passedOver: the row with the boolean enabled gives 2 records, 1 of them passed over, and still
  // the name b. Numbers are taken as text for id, ttl and weight, but not for the status code.
  struct Case {
    const char* name;
    std::string_view body;
    bool ok;
    std::string_view code = "", firstName = "";
    size_t records = 0, passedOver = 0;
  } cases[] = {
      {"plain", R"({"status":{"code":"1","message":"ok"},"records":[{"name":"home","type":"A"}]})",
       true, "1", "home", 1},
      {"keys fold case", R"({"STATUS":{"Code":"1"},"Records":[{"NAME":"x"}]})", true, "1", "x", 1},
      {"exact key wins over folded", R"({"status":{"Code":"2","code":"1"}})", true, "1"},
      {"a later member overwrites", R"({"status":{"code":"1"},"status":{"code":"3"}})", true, "3"},
      {"long s folds to s",
       "{\"\xC5\xBF"
       "tatus\":{\"code\":\"1\"}}",
       true, "1"},
      {"unknown members of any type",
       R"({"x":[1,{}],"status":{"code":"1","n":5},"records":[{"weight":null,"z":true}]})", true,
       "1", "", 1},
      {"null leaves fields empty", R"({"status":null,"records":[null,{"name":null}]})", true, "",
       "", 2},
      {"records null", R"({"records":null})", true, "", "", 0},
      {"no records member", R"({"status":{"code":"1"}})", true, "1", "", 0},
      {"whole reply null", "null", true},
      {"number code", R"({"status":{"code":1}})", false},
      // A used field of another type makes its record unreadable (kept, and said); an unused
      // one may hold anything.
      {"bool where text is used", R"({"records":[{"name":"b","enabled":true},{"name":"c"}]})", true,
       "", "b", 2, 1},
      {"object id", R"({"records":[{"id":{}}]})", true, "", "", 1, 1},
      {"status is not used", R"({"records":[{"name":"n","status":{"a":1}}]})", true, "", "n", 1},
      {"numbers where text is used", R"({"records":[{"id":7,"ttl":600,"weight":5,"name":"n"}]})",
       true, "", "n", 1},
      {"unused fields of any type",
       R"({"records":[{"name":"n","mx":null,"remark":{},"monitor_status":1,"updated_on":[],)"
       R"("use_aqb":false,"line_id":10}]})",
       true, "", "n", 1},
      {"records object", R"({"records":{}})", false},
      {"record string", R"({"records":["a"]})", true, "", "", 1, 1},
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
    // After an error nothing is expected of the list, so the rows that fail give no counts.
    if (!c.ok) continue;
    EXPECT_EQ(list.Status.Code, c.code) << c.name;
    EXPECT_EQ(list.Records.size(), c.records) << c.name;
    EXPECT_EQ(list.PassedOver.size(), c.passedOver) << c.name;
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
  // Joining the fields into one string checks them all at once and also shows two of them swapped,
  // since each has its fixed place between the bars.
  EXPECT_EQ(r.Id + "|" + r.Ttl + "|" + r.Value + "|" + r.Enabled + "|" + r.Status + "|" +
                r.UpdatedOn + "|" + r.Name + "|" + r.Line + "|" + r.LineId + "|" + r.Type + "|" +
                r.MonitorStatus + "|" + r.Remark + "|" + r.UseAqb + "|" + r.Mx,
            "7|600|192.0.2.1|1|enabled|2026-12-16 12:00:00|www|电信|10=1|A|||no|0");
}

TEST(DecodeRecordList, RefusesMoreRecordsThanDnspodEverSends) {
  // Builds n empty objects, with a comma before each but the first. An empty object decodes to a
  // record of empty fields, so only the count can be refused.
  auto many = [](size_t n) {
    std::string body = R"({"status":{"code":"1"},"records":[)";
    for (size_t i = 0; i < n; ++i) body += i ? ",{}" : "{}";
    return body + "]}";
  };
  RecordList list;
  EXPECT_FALSE(DecodeRecordList(many(kMaxRecords), list));
  EXPECT_EQ(list.Records.size(), kMaxRecords);
  RecordList over;
  auto error = DecodeRecordList(many(kMaxRecords + 1), over);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "json: more than 10000 records");
  // The refusal leaves no partial list behind: a caller that read the first 10000 records could
  // take them for the whole zone.
  EXPECT_TRUE(over.Records.empty());
}

TEST(DecodeDdnsReply, ReadsOnlyTheCode) {
  DdnsReply r;
  // A message that is a number does no harm here because it is not read, whereas a code that is a
  // number, just below, fails the reply.
  EXPECT_FALSE(DecodeDdnsReply(R"({"status":{"code":"1","message":7},"record":{"id":1}})", r));
  EXPECT_EQ(r.Status.Code, "1");
  EXPECT_TRUE(DecodeDdnsReply(R"({"status":{"code":1}})", r));
  EXPECT_TRUE(DecodeDdnsReply("Bad Gateway", r));
}

}  // namespace
}  // namespace velto
