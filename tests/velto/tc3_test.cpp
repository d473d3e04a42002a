/*
 * Checks request signing with the TC3-HMAC-SHA256 scheme against known results. A Tc3Input goes
 * through SignTc3, and the hashes on the way are compared as well as the signature, so a failure
 * points to the stage that went wrong. The other tests hold the date in the scope to UTC and check
 * that the key kept for a day follows the date.
 */
#include "velto/cloud/tc3.h"

#include <gtest/gtest.h>

#include "velto/base/hmac.h"

namespace velto {
namespace {

TEST(SignTc3, ReproducesThePublishedAndComputedVectors) {
  struct Case {
    const char* name;
    Tc3Input in;
    // The two hashes may be null where a vector gives just the signature; the loop then skips
    // them.
    const char *payloadHash, *canonicalHash, *signature;
  } cases[] = {
      {"Tencent's signing document",
       {"AKIDz8krbsJ5yKBZQpn74WFkmLPx3EXAMPLE", "Gu5t9xGARNpq86cd98joQYCN3EXAMPLE", "cvm",
        "cvm.tencentcloudapi.com", "application/json; charset=utf-8",
        R"({"Limit": 1, "Filters": [{"Values": ["\u672a\u547d\u540d"], "Name": "instance-name"}]})",
        1551113065},
       "35e9c5b0e3ae67532d3c9f17ead6c90222632e5b1ff7f6e89887f1398934f064",
       "5ffe6a04c0664d6b969fab9a13bdab201d63ee709638e2749d62a09ca18d7031",
       "72e494ea809ad7a8c8f7a4507b9bddcbaa8e581f516e8da2f66e2c5a96525168"},
      {"the Node.js SDK's test",
       {"test-secret-id", "test-secret-key", "cvm", "cvm.tencentcloudapi.com", "application/json",
        R"({"Action":"DescribeInstances","Version":"2017-03-12"})", 1640995200},
       nullptr,
       nullptr,
       "96473b50fe407833672a5d6d067238d88bb44c8abcc39ef83baa3132afbfadd3"},
      {"DNSPod at the last second of a UTC day",
       {"AKIDEXAMPLE", "Gu5t9xGARNpq86cd98joQYCN3EXAMPLE", "dnspod", "dnspod.tencentcloudapi.com",
        "application/json",
        R"({"Domain":"example.com","SubDomain":"www","RecordId":16411867,"RecordLine":"默认","Value":"119.29.29.29"})",
        1704067199},
       "40e8740dc0ef8ede68746e3d8ca93964176a7f7c8c8b5bdaad55eb1ad0955c84",
       "c23b5c9920d38d4a48d135c9e00fa5b9446991f39c2051b41421c23e0bcbbe77",
       "d9b3163760e2876a95c108808e6343e9ee49bd756faa198d8c06a41f75edd14c"},
  };
  for (const auto& c : cases) {
    Tc3Signature s = SignTc3(c.in);
    if (c.payloadHash) {
      EXPECT_EQ(Sha256Hex(c.in.body), c.payloadHash) << c.name;
    }
    if (c.canonicalHash) {
      EXPECT_EQ(s.canonicalRequestHash, c.canonicalHash) << c.name;
    }
    EXPECT_EQ(s.signature, c.signature) << c.name;
  }
  // Index 2 is the DNSPod case, so the order of the table matters here. Its time, 1704067199, is
  // 2023-12-31 23:59:59 UTC, one second before the date would change.
  Tc3Signature dnspod = SignTc3(cases[2].in);
  EXPECT_EQ(dnspod.date, "2023-12-31");  // UTC, whatever the local zone
  EXPECT_EQ(dnspod.authorization,
            "TC3-HMAC-SHA256 Credential=AKIDEXAMPLE/2023-12-31/dnspod/tc3_request, "
            "SignedHeaders=content-type;host, "
            "Signature=d9b3163760e2876a95c108808e6343e9ee49bd756faa198d8c06a41f75edd14c");
}

TEST(SignTc3, TheScopeDateIsTheUtcDateWhateverTheTimeZone) {
  setenv("TZ", "Asia/Shanghai", 1);  // 07:30 the next day there
  // The C library takes up the new TZ here. A date made from local time would now be 2026-01-02.
  tzset();
  Tc3Input in{"AKIDx", "key",     "dnspod", "dnspod.tencentcloudapi.com", "application/json",
              "{}",    1767310200};  // 2026-01-01 23:30:00 UTC
  EXPECT_EQ(SignTc3(in).date, "2026-01-01");
  EXPECT_NE(SignTc3(in).authorization.find("Credential=AKIDx/2026-01-01/dnspod/tc3_request"),
            std::string::npos);
  // The zone belongs to the whole process, so it is set to UTC for the tests that run after this
  // one.
  setenv("TZ", "UTC0", 1);
  tzset();
}

TEST(Tc3DayKey, IsMadeAnewWhenTheUtcDateChanges) {
  Tc3DayKey keys;
  std::string first = keys.For("secret", "2026-01-01");
  EXPECT_EQ(first, Tc3SigningKey("secret", "2026-01-01", "dnspod"));
  // A second call for the same date must give the same key.
  EXPECT_EQ(keys.For("secret", "2026-01-01"), first);
  EXPECT_EQ(keys.For("secret", "2026-01-02"), Tc3SigningKey("secret", "2026-01-02", "dnspod"));
  // Shows that the two dates have different keys; otherwise a key left over from the first day
  // could pass the line above.
  EXPECT_NE(keys.For("secret", "2026-01-02"), first);
}

}  // namespace
}  // namespace velto
