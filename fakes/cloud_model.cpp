/*
 * Answers signed JSON requests about DNS records from zones held in memory. A request must pass
 * checks of version, content type, signature, age and body before the store's lock is taken and
 * its zone looked up; only then does the action decide what is read or changed. The signature is
 * computed afresh from the headers, the raw body and the model's secret, and is checked before the
 * body is parsed. An unknown zone, an empty list and a duplicate leave `why` as it was, so a
 * caller that reuses the string must clear it first.
 */
#include "fakes/cloud_model.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace velto::fakes {
namespace {

// The signing algorithm written again from its description, apart from the client's, so that
// the two check each other.
std::string toHex(const std::string& raw) {
  std::string out;
  char buf[3];
  for (unsigned char c : raw) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}
std::string sha256(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  return toHex(std::string(reinterpret_cast<char*>(md), n));
}
// Returns the 32 raw bytes, not hex, because a result may be the key of the next step; the length
// goes with them since a zero byte may occur.
std::string mac(const std::string& key, const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &n);
  return std::string(reinterpret_cast<char*>(md), n);
}

std::string field(const std::map<std::string, std::string>& m, const std::string& k) {
  auto it = m.find(k);
  return it == m.end() ? std::string() : it->second;
}

// id, ttl and weight go in without quotes, as JSON numbers, so they must hold digits or the reply
// does not parse; an empty weight becomes null.
std::string recordJson(const FakeRecord& r) {
  std::string weight = r.weight.empty() ? "null" : r.weight;
  return "{\"RecordId\":" + r.id + ",\"Value\":" + JsonString(r.value) +
         ",\"Status\":" + (r.enabled ? "\"ENABLE\"" : "\"DISABLE\"") +
         ",\"UpdatedOn\":\"2026-12-16 12:00:00\",\"Name\":" + JsonString(r.name) +
         ",\"Line\":" + JsonString(r.line) + ",\"LineId\":" + JsonString(r.lineId) +
         ",\"Type\":" + JsonString(r.type) + ",\"Weight\":" + weight +
         ",\"MonitorStatus\":\"\",\"Remark\":" + JsonString(r.remark) + ",\"TTL\":" + r.ttl +
         ",\"MX\":0,\"DefaultNS\":false}";
}

}  // namespace

std::string CloudErrorJson(const std::string& code, const std::string& message) {
  return "{\"Response\":{\"Error\":{\"Code\":" + JsonString(code) +
         ",\"Message\":" + JsonString(message) + "},\"RequestId\":\"fake-request\"}}";
}

// Hashes the canonical request, binds that hash to the time and scope, and signs the result with a
// key derived from the secret. The scope's day is taken in UTC, so 86399 falls on 1970-01-01 and
// 86400 on 1970-01-02 wherever the test runs.
std::string CloudModel::signatureOf(const CloudRequest& r, long long timestamp) const {
  std::time_t t = static_cast<std::time_t>(timestamp);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  // Method, path and empty query are fixed. An absent header signs as an empty value, and the body
  // is hashed as received, so even spacing in the JSON counts.
  std::string canonical = "POST\n/\n\ncontent-type:" + field(r.headers, "content-type") +
                          "\nhost:" + field(r.headers, "host") + "\n\ncontent-type;host\n" +
                          sha256(r.body);
  std::string scope = std::string(date) + "/dnspod/tc3_request";
  std::string toSign =
      "TC3-HMAC-SHA256\n" + std::to_string(timestamp) + "\n" + scope + "\n" + sha256(canonical);
  std::string key = mac(mac(mac("TC3" + secretKey, date), "dnspod"), "tc3_request");
  return "TC3-HMAC-SHA256 Credential=" + secretId + "/" + scope +
         ", SignedHeaders=content-type;host, Signature=" + toHex(mac(key, toSign));
}

std::string CloudModel::Answer(const CloudRequest& r, std::string& why) {
  std::string action = field(r.headers, "x-tc-action");
  long long timestamp = std::atoll(field(r.headers, "x-tc-timestamp").c_str());
  long long now = clock ? clock
                        : std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  if (field(r.headers, "x-tc-version") != "2021-03-23") {
    why = "version";
    return CloudErrorJson("InvalidParameter", "X-TC-Version");
  }
  if (field(r.headers, "content-type") != "application/json") {
    why = "content type";
    return CloudErrorJson("InvalidParameter", "Content-Type");
  }
  // The whole header is compared, so its spacing and order count too. A stale request with a bad
  // signature reports the signature, since age is checked later.
  if (field(r.headers, "authorization") != signatureOf(r, timestamp)) {
    why = "signature";
    return CloudErrorJson("AuthFailure.SignatureFailure",
                          "The provided credentials could not be "
                          "validated.");
  }
  // Both ends are included: at a now of 1000, timestamps 700 to 1300 pass and 699 or 1301 do not.
  if (timestamp < now - 300 || timestamp > now + 300) {
    why = "expired";
    return CloudErrorJson("AuthFailure.SignatureExpire", "Signature expired.");
  }
  // The parser owns the document that `body` and the lambdas below read, so it must live as long
  // as they do.
  simdjson::dom::parser parser;
  simdjson::dom::object body;
  if (parser.parse(r.body).get_object().get(body)) {
    why = "body";
    return CloudErrorJson("InvalidParameter", "body");
  }
  // An absent key and one that holds no string both give an empty string, so callers cannot tell
  // them from an empty value.
  auto text = [&](const char* key) {
    std::string_view v;
    return body[key].get_string().get(v) ? std::string() : std::string(v);
  };
  bool international = field(r.headers, "host").find(".intl.") != std::string::npos;
  // Held until the reply is built, which keeps the zone iterator and the record references valid
  // through the action.
  auto hold = store.Lock();
  Zones& zones = store.Held();
  auto zone = zones.find(text("Domain"));
  if (zone == zones.end())
    return CloudErrorJson("InvalidParameterValue.DomainNotExists", "The domain does not exist.");
  auto number = [&](const char* key, uint64_t otherwise) {
    uint64_t v = 0;
    return body[key].get_uint64().get(v) ? otherwise : v;
  };
  if (action == "DescribeRecordList") {
    // The mainland's standard spelling wins; the international models know only Subdomain.
    std::string sub = text("Subdomain");
    // Presence decides, not content: an empty SubDomain beside a filled Subdomain still wins and
    // lifts the name filter.
    if (!international && !body["SubDomain"].error()) sub = text("SubDomain");
    uint64_t offset = number("Offset", 0),
             limit = std::min<uint64_t>(number("Limit", 100), pageCap);
    std::string list;
    size_t n = 0, listed = 0;
    for (const FakeRecord& rec : zone->second) {
      if ((!sub.empty() && rec.name != sub) || !store.Listed(rec) ||
          (!text("RecordType").empty() && rec.type != text("RecordType")))
        continue;
      // n counts each match before the page is cut, so it ends as the total: with 5 matches,
      // Offset 2 and Limit 2, the third and fourth are listed, n is 5 and listed is 2.
      if (n++ < offset || listed >= limit) continue;
      list += (listed++ ? "," : "") + recordJson(rec);
    }
    ZoneStore::Listed(zone->second);
    if (listed == 0)
      return CloudErrorJson("ResourceNotFound.NoDataOfRecord", "No records match the query.");
    return "{\"Response\":{\"RecordCountInfo\":{\"SubdomainCount\":" + std::to_string(n) +
           ",\"TotalCount\":" + std::to_string(n) + ",\"ListCount\":" + std::to_string(listed) +
           "},\"RecordList\":[" + list + "],\"RequestId\":\"fake-request\"}}";
  }
  if (action == "CreateRecord") {
    // The number is spent even when the duplicate check refuses the record, so ids may have gaps.
    FakeRecord made{std::to_string(nextId++),
                    text("SubDomain").empty() ? "@" : text("SubDomain"),
                    text("RecordType"),
                    text("Value"),
                    text("RecordLine"),
                    "0",
                    std::to_string(number("TTL", 600))};
    if (!international) made.remark = text("Remark");  // the international models have none
    store.Unlisted(made);
    for (const FakeRecord& other : zone->second)
      if (other.name == made.name && other.type == made.type && other.line == made.line &&
          other.value == made.value)
        return CloudErrorJson("InvalidParameter.DomainRecordExist", "记录已经存在，无需再次添加。");
    zone->second.push_back(made);
    return "{\"Response\":{\"RecordId\":" + made.id + ",\"RequestId\":\"fake-request\"}}";
  }
  if (action == "ModifyRecordRemark") {
    for (FakeRecord& rec : zone->second)
      if (rec.id == std::to_string(number("RecordId", 0))) {
        rec.remark = text("Remark");
        return "{\"Response\":{\"RequestId\":\"fake-request\"}}";
      }
    return CloudErrorJson("InvalidParameter.RecordIdInvalid", "The record id is wrong.");
  }
  // The set reply skips the checks below and changes no record; signature, age and zone have been
  // checked by now.
  if ((action == "ModifyDynamicDNS" || action == "ModifyRecord") && !modifyReply.empty())
    return modifyReply;
  if (action == "ModifyDynamicDNS" || action == "ModifyRecord") {
    if (action == "ModifyDynamicDNS" && international)
      return CloudErrorJson("InvalidAction", "ModifyDynamicDNS");
    uint64_t id = 0;
    if (body["RecordId"].get_uint64().get(id)) {
      why = "record id";
      return CloudErrorJson("InvalidParameter", "RecordId");
    }
    for (FakeRecord& rec : zone->second) {
      if (rec.id != std::to_string(id)) continue;
      // Ids are taken as unique, so a mismatch ends the search and falls through to the invalid-id
      // reply.
      if (rec.line != text("RecordLine") || rec.name != text("SubDomain")) break;
      if (action == "ModifyRecord" && text("RecordType") != rec.type) break;
      // The record itself is skipped, so writing its present value again succeeds. This runs
      // before the first assignment, so a refused update changes nothing.
      for (const FakeRecord& other : zone->second)
        if (other.id != rec.id && other.name == rec.name && other.type == rec.type &&
            other.line == rec.line && other.value == text("Value"))
          return CloudErrorJson("InvalidParameter.DomainRecordExist",
                                "记录已经存在，无需再次添加。");
      // As Tencent documents them: a missing TTL takes the domain's (600 here), and
      // ModifyRecord without Status enables the record.
      rec.ttl = std::to_string(number("TTL", action == "ModifyRecord" ? 600 : number("Ttl", 600)));
      if (action == "ModifyRecord") {
        rec.enabled = text("Status") != "DISABLE";
        uint64_t weight = 0;
        if (!body["Weight"].get_uint64().get(weight)) rec.weight = std::to_string(weight);
      }
      rec.value = text("Value");
      return "{\"Response\":{\"RecordId\":" + rec.id + ",\"RequestId\":\"fake-request\"}}";
    }
    why = "no such record";
    return CloudErrorJson("InvalidParameter.RecordIdInvalid", "The record id is wrong.");
  }
  why = "action";
  return CloudErrorJson("InvalidAction", action);
}

}  // namespace velto::fakes
