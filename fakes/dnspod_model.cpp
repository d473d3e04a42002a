/*
 * Turns form bodies into field maps and answers each API path with JSON written by hand from zones
 * in memory. Answer checks the login token, settles the zone by id or name, and lets the path pick
 * the action. Failures of the API travel as a code in the status block while the HTTP status stays
 * 200; an unknown path alone gives 404. Records are changed in place, with the reply built before
 * the store's lock is let go.
 */
#include "fakes/dnspod_model.h"

#include <cstdio>
#include <cstdlib>

namespace velto::fakes {

// A repeated name keeps its last value, a name without "=" gets an empty one, and an empty body
// gives an empty map.
FormMap ParseForm(std::string_view body) {
  FormMap out;
  auto decode = [](std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        r += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        // The test above needs both digits present: "%41" becomes "A", while a cut-off "%4" stays
        // as it stands. strtol needs a terminated string, hence the copy.
        r += static_cast<char>(std::strtol(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
        i += 2;
      } else {
        r += s[i];
      }
    }
    return r;
  };
  while (!body.empty()) {
    size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    size_t eq = pair.find('=');
    // Splitting comes before decoding, so %26 or %3D inside a value cannot split it. The first "="
    // alone counts: a=b=c gives a the value "b=c".
    out[decode(pair.substr(0, eq))] =
        eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return out;
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

std::string statusBlock(const std::string& code, const std::string& message) {
  return "{\"code\":" + JsonString(code) + ",\"message\":" + JsonString(message) +
         ",\"created_at\":\"2026-12-16 12:00:00\"}";
}

std::string recordJson(const FakeRecord& r) {
  return "{\"id\":" + JsonString(r.id) + ",\"ttl\":" + JsonString(r.ttl) +
         ",\"value\":" + JsonString(r.value) + ",\"enabled\":" + (r.enabled ? "\"1\"" : "\"0\"") +
         ",\"status\":" + (r.enabled ? "\"enabled\"" : "\"disabled\"") +
         ",\"updated_on\":\"2026-12-16 12:00:00\",\"name\":" + JsonString(r.name) +
         ",\"line\":" + JsonString(r.line) + ",\"line_id\":" + JsonString(r.lineId) +
         ",\"type\":" + JsonString(r.type) +
         ",\"weight\":" + (r.weight.empty() ? "null" : JsonString(r.weight)) +
         ",\"monitor_status\":\"\",\"remark\":" + JsonString(r.remark) +
         ",\"use_aqb\":\"no\",\"mx\":\"0\"}";
}

// total counts the matches of the whole query, not of this page, so a client can tell that more
// remain. The records pointed to must outlive the call.
std::string listJson(const std::vector<const FakeRecord*>& records, size_t total) {
  std::string out = "{\"status\":" + statusBlock("1", "Action completed successful") +
                    ",\"info\":{\"sub_domains\":\"" + std::to_string(total) +
                    "\",\"record_total\":\"" + std::to_string(total) + "\"},\"records\":[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ',';
    out += recordJson(*records[i]);
  }
  return out + "]}";
}

// DNSPod sends a record's id as a number here.
std::string jsonNumber(const std::string& id) {
  bool digits = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
  return digits ? id : JsonString(id);
}

}  // namespace

std::string StatusJson(const std::string& code, const std::string& message) {
  return "{\"status\":" + statusBlock(code, message) + "}";
}

std::string RecordListJson(const std::vector<FakeRecord>& records) {
  std::vector<const FakeRecord*> all;
  for (const auto& r : records) all.push_back(&r);
  return listJson(all, records.size());
}

std::string DnspodModel::DomainId(const std::string& domain) {
  uint32_t h = 2166136261u;  // FNV-1a: the same id for the same name, run after run
  for (unsigned char c : domain) h = (h ^ c) * 16777619u;
  // Folds the hash into 10000000 to 99999999, always eight digits: an empty name keeps the
  // starting 2166136261, whose remainder 6136261 gives 16136261. Two names can share an id.
  return std::to_string(h % 90000000u + 10000000u);
}

std::string DnspodModel::Answer(const std::string& path, const FormMap& form, int& status) {
  status = 200;
  auto field = [&](const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
  };
  if (field("login_token") != token) return StatusJson("-1", "Login failed");
  auto hold = store.Lock();
  Zones& zones = store.Held();
  auto zone = zones.end();
  // A domain_id that is sent settles the matter: when no zone has it, a good `domain` beside it is
  // not tried.
  if (form.count("domain_id")) {
    for (auto z = zones.begin(); z != zones.end(); ++z)
      if (DomainId(z->first) == field("domain_id")) zone = z;
  } else if (!idOnly || path == "/Domain.Info") {
    zone = zones.find(field("domain"));
  }
  if (zone == zones.end()) return StatusJson("6", "Domain id invalid");
  if (path == "/Domain.Info")
    return "{\"status\":" + statusBlock("1", "Action completed successful") +
           ",\"domain\":{\"id\":" + JsonString(DomainId(zone->first)) +
           ",\"name\":" + JsonString(zone->first) + ",\"grade\":\"DP_Free\"}}";
  if (path == "/Record.Remark") {
    for (FakeRecord& r : zone->second)
      if (r.id == field("record_id")) {
        r.remark = field("remark");
        return StatusJson("1", "Action completed successful");
      }
    return StatusJson("8", "Record id invalid");
  }
  if (path == "/Record.List") {
    std::string sub = field("sub_domain");
    std::vector<const FakeRecord*> matching;
    for (const FakeRecord& r : zone->second)
      if ((sub.empty() || r.name == sub) && store.Listed(r)) matching.push_back(&r);
    size_t offset = std::strtoul(field("offset").c_str(), nullptr, 10);
    // A `length` sent empty reads as 0 and gives an empty page; left out, it is 100.
    size_t length = form.count("length") ? std::strtoul(field("length").c_str(), nullptr, 10) : 100;
    if (length > pageCap) length = pageCap;
    std::vector<const FakeRecord*> page;
    // With 250 matches, offset 200 and length 100 this takes the last 50, and the reply still
    // gives 250 as the total.
    for (size_t i = offset; i < matching.size() && page.size() < length; ++i)
      page.push_back(matching[i]);
    std::string listed = page.empty() && field("error_on_empty") != "no"
                             ? StatusJson("10", "No records")
                             : listJson(page, matching.size());
    ZoneStore::Listed(zone->second);
    return listed;
  }
  if (path == "/Record.Create") {
    FakeRecord made{std::to_string(nextId),
                    field("sub_domain"),
                    field("record_type"),
                    field("value"),
                    field("record_line"),
                    "0",
                    form.count("ttl") ? field("ttl") : "600"};
    // Done ahead of push_back, which stores a copy that later changes to `made` would not reach.
    store.Unlisted(made);
    for (const FakeRecord& other : zone->second)
      if (other.name == made.name && other.type == made.type && other.line == made.line &&
          other.value == made.value)
        return StatusJson("104", "Domain record already exists");
    // Counted up only once the record is accepted, so a refused create leaves its number, say
    // 1000, for the next one.
    nextId++;
    zone->second.push_back(made);
    return "{\"status\":" + statusBlock("1", "Action completed successful") +
           ",\"record\":{\"id\":" + JsonString(made.id) + ",\"name\":" + JsonString(made.name) +
           ",\"status\":\"enabled\"}}";
  }
  if (path == "/Record.Ddns" || path == "/Record.Modify") {
    for (FakeRecord& r : zone->second) {
      if (r.id != field("record_id") || r.name != field("sub_domain")) continue;
      // Ddns takes no type from the form and looks for duplicates among A records.
      std::string type = path == "/Record.Modify" ? field("record_type") : "A";
      // The new type, line and value are compared before any field changes, so a refusal leaves
      // the record as it was; its own id is skipped so that the same value can be written again.
      for (const FakeRecord& other : zone->second)
        if (other.id != r.id && other.name == r.name && other.type == type &&
            other.line == field("record_line") && other.value == field("value"))
          return StatusJson("104", "Domain record already exists");
      if (path == "/Record.Modify") {
        r.type = type;
        // Read as the cautious reading has it: a TTL left out is the domain's (600).
        r.ttl = form.count("ttl") ? field("ttl") : "600";
        r.enabled = field("status") != "disable";  // DNSPod's default is enable
        if (form.count("weight")) r.weight = field("weight");
      }
      r.value = field("value");
      return "{\"status\":" + statusBlock("1", "Action completed successful") +
             ",\"record\":{\"id\":" + jsonNumber(r.id) + ",\"name\":" + JsonString(r.name) +
             ",\"value\":" + JsonString(r.value) + "}}";
    }
    return StatusJson("8", "Record id invalid");
  }
  status = 404;
  return StatusJson("-5", "Unknown action");
}

}  // namespace velto::fakes
