/*
 * Feeds JSON reply bodies, built in the tests or written out whole, to DecodeCloudReply and checks
 * the CloudReply it fills and the error it may return. Two kinds of trouble are kept apart: a
 * malformed reply gives an error, while a malformed record leaves the reply usable and stays in
 * Records with its reason in Unreadable and a line in PassedOver. An error envelope is a third
 * case, since it decodes without an error and shows itself through ErrorCode.
 */
#include "velto/cloud/cloud_reply.h"

#include <gtest/gtest.h>

#include "velto/records/record.h"

namespace velto {
namespace {

TEST(DecodeCloudReply, RefusesMoreRecordsThanDnspodEverSends) {
  // Builds a complete reply with n empty objects as records, with a comma before each one but the
  // first: n = 2 gives [{},{}]. The envelope is well formed, so only the number of records can
  // make the decoder refuse it.
  auto many = [](size_t n) {
    std::string body = R"({"Response":{"RequestId":"r","RecordList":[)";
    for (size_t i = 0; i < n; ++i) body += i ? ",{}" : "{}";
    return body + "]}}";
  };
  CloudReply r;
  // The result is empty on success, so EXPECT_FALSE means the reply was accepted. The limit is
  // inclusive: exactly kMaxRecords pass, even though an empty object lacks the fields a record
  // needs.
  EXPECT_FALSE(DecodeCloudReply(many(kMaxRecords), "DescribeRecordList", r));
  EXPECT_EQ(r.Returned, kMaxRecords);
  // A fresh reply, so that the check for empty Records below sees only what the refused call left,
  // not the records of the call above.
  CloudReply over;
  auto error = DecodeCloudReply(many(kMaxRecords + 1), "DescribeRecordList", over);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "json: more than 10000 records");
  EXPECT_TRUE(over.Records.empty());
}

TEST(DecodeCloudReply, ChecksOnlyTheFieldsItUsesAndPassesOverBadRecords) {
  // Wraps the text of one or more records in a valid envelope. The text goes in as it is, so a
  // caller can also pass "1" to get an array element that is not an object.
  auto list = [](std::string record) {
    return R"({"Response":{"RecordList":[)" + record + R"(],"RequestId":"r"}})";
  };
  // Appends extra fields to a record that is valid without them. The argument must start with its
  // own comma, as in ,"MX":null, because it lands directly after "TTL":1.
  auto with = [](std::string fields) {
    return R"({"RecordId":1,"Name":"h","Type":"A","Value":"v","Line":"l","TTL":1)" + fields + "}";
  };
  const std::string good =
      R"({"RecordId":1,"Name":"home","Type":"A","Value":"1.2.3.4","Line":"默认","TTL":600,"MX":0,"Weight":null})";
  // Kept is a record read without complaint, PassedOver one that is marked unreadable while the
  // reply succeeds, and Fails an error for the whole reply.
  enum Outcome { Kept, PassedOver, Fails };
  struct Case {
    const char* name;
    std::string body;
    Outcome outcome;
  } cases[] = {
      {"good", list(good), Kept},
      {"a weight", list(with(R"(,"Weight":5)")), Kept},
      {"the largest id",
       list(
           R"({"RecordId":18446744073709551615,"Name":"h","Type":"A","Value":"v","Line":"l","TTL":1})"),
       Kept},
      // Fields velto does not read may be null, missing or of any type.
      {"MX null", list(with(R"(,"MX":null)")), Kept},
      {"MX as text", list(with(R"(,"MX":"0")")), Kept},
      {"Remark an object", list(with(R"(,"Remark":{"a":1},"MonitorStatus":7)")), Kept},
      {"UpdatedOn a number, DefaultNS text", list(with(R"(,"UpdatedOn":1,"DefaultNS":"no")")),
       Kept},
      {"an unknown field", list(with(R"(,"Futures":[1,2,3])")), Kept},
      {"Status null", list(with(R"(,"Status":null)")), Kept},
      // A record whose used fields are malformed is passed over, not the reply.

      {"a negative id",
       list(R"({"RecordId":-1,"Name":"h","Type":"A","Value":"v","Line":"l","TTL":1})"), PassedOver},
      {"an id as text",
       list(R"({"RecordId":"1","Name":"h","Type":"A","Value":"v","Line":"l","TTL":1})"),
       PassedOver},
      {"no name", list(R"({"RecordId":1,"Type":"A","Value":"v","Line":"l","TTL":1})"), PassedOver},
      {"TTL as text",
       list(R"({"RecordId":1,"Name":"h","Type":"A","Value":"v","Line":"l","TTL":"600"})"),
       PassedOver},
      {"Weight as text", list(with(R"(,"Weight":"1")")), PassedOver},
      {"Status a number", list(with(R"(,"Status":1)")), PassedOver},
      {"a record not an object", list("1"), PassedOver},
      // The reply itself must have the documented shape.
      {"an error envelope", R"({"Response":{"Error":{"Code":"InternalError","Message":"m"}}})",
       Kept},
      {"no Response", R"({"RecordList":[]})", Fails},
      {"Response not an object", R"({"Response":[]})", Fails},
      {"RecordList an object", R"({"Response":{"RecordList":{},"RequestId":"r"}})", Fails},
      {"RecordList missing", R"({"Response":{"RequestId":"r"}})", Fails},
      {"no RequestId", R"({"Response":{"RecordList":[]}})", Fails},
      {"cut short", list(good).substr(0, 40), Fails},
      {"not JSON", "<html>502</html>", Fails},
      // The parser itself refuses an integer past 64 bits.
      {"an id past 64 bits",
       list(
           R"({"RecordId":18446744073709551616,"Name":"h","Type":"A","Value":"v","Line":"l","TTL":1})"),
       Fails},
  };
  for (const auto& c : cases) {
    CloudReply r;
    auto error = DecodeCloudReply(c.body, "DescribeRecordList", r);
    EXPECT_EQ(!error, c.outcome != Fails) << c.name << (error ? ": " + error->message : "");
    // The error envelope is listed as Kept because it decodes without an error, but it has no
    // RecordList, so the checks on its single record must not run.
    if (error || !r.ErrorCode.empty()) continue;
    // An unreadable record is kept, marked, so that it is never taken for one not there.
    ASSERT_EQ(r.Records.size(), 1u) << c.name;
    EXPECT_EQ(r.Records[0].Unreadable.empty(), c.outcome == Kept) << c.name;
    // PassedOver and Unreadable must agree: a marked record has exactly one line here, and a good
    // one has none. Returned counts the record in both cases.
    EXPECT_EQ(r.PassedOver.size(), c.outcome == PassedOver ? 1u : 0u) << c.name;
    EXPECT_EQ(r.Returned, 1u) << c.name;
  }
  // The odd record next to the wanted one is named, with what could be read of it; the wanted
  // one is kept whole.
  CloudReply r;
  // The first record has two defects, no Type and a TTL given as text. Only the missing Type is
  // reported, so one reason is given for a record, not a list of them.
  ASSERT_FALSE(DecodeCloudReply(list(R"({"RecordId":9,"Name":"x","TTL":"1"},)" + good),
                                "DescribeRecordList", r));
  ASSERT_EQ(r.Records.size(), 2u);
  // The name was read although the record is unusable, so a caller can still tell which name the
  // unreadable record belongs to.
  EXPECT_EQ(r.Records[0].Name, "x");
  EXPECT_EQ(r.Records[0].Unreadable, "Type is missing or not text");
  EXPECT_EQ(r.Records[1].RecordId, 1u);
  EXPECT_EQ(r.Records[1].Line, "默认");
  EXPECT_EQ(r.Records[1].TTL, 600u);
  EXPECT_EQ(r.PassedOver, std::vector<std::string>{
                              "record 1 (RecordId 9) passed over: Type is missing or not text"});
}

TEST(DecodeCloudReply, DecodesTencentsPublishedExample) {
  // DescribeRecordList's example reply from Tencent's documentation, the type changed to A.
  const char* published = R"({
    "Response": {
        "RecordCountInfo": {"SubdomainCount": 2, "ListCount": 2, "TotalCount": 2},
        "RecordList": [
            {"Value": "f1g1ns1.dnspod.net.", "Status": "ENABLE", "UpdatedOn": "2021-03-28 11:27:09",
             "Name": "@", "Line": "默认", "LineId": "0", "Type": "NS", "Weight": null,
             "MonitorStatus": "", "Remark": "", "RecordId": 556507778, "TTL": 86400, "MX": 0,
             "DefaultNS": true},
            {"Value": "129.23.32.32", "Status": "ENABLE", "UpdatedOn": "2021-03-28 11:27:09",
             "Name": "www", "Line": "默认", "LineId": "0", "Type": "A", "Weight": null,
             "MonitorStatus": "", "Remark": "", "RecordId": 556507779, "TTL": 600, "MX": null,
             "DefaultNS": false}
        ],
        "RequestId": "ab4f1426-ea15-42ea-8183-dc1b44151166"
    }
})";
  CloudReply r;
  ASSERT_FALSE(DecodeCloudReply(published, "DescribeRecordList", r));
  // Stops the test here if a record is missing, since the lines below index into the vector.
  ASSERT_EQ(r.Records.size(), 2u);
  EXPECT_EQ(r.Records[1].RecordId, 556507779u);
  EXPECT_EQ(r.Records[1].Value, "129.23.32.32");
  EXPECT_EQ(r.Records[1].Status, "ENABLE");
  // "Weight": null decodes to an empty optional, which stays distinct from a weight of zero.
  EXPECT_FALSE(r.Records[1].Weight);
}

}  // namespace
}  // namespace velto
