/*
 * Plays everything a simulated velto talks to: the DNS provider through either of its APIs, the
 * address sources and the notification receiver. The constructor lays out the records and tells
 * the watch of them, MakeConfig writes the settings that match them, Step moves the world on, and
 * Answer sends a request to the provider, source or receiver code by its URL. Around a change the
 * watch is told both before and after the model acts, so the order inside answerApi matters. The
 * draws share one generator: adding, dropping or reordering one changes what follows for the same
 * seed.
 */
#include "sim/world.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "velto/base/address.h"
#include "velto/base/encode.h"
#include "velto/notify/receivers.h"
#include "velto/records/record.h"

namespace velto::sim {

namespace {

// Whether a list request asks for a page past the first.
bool asksLaterPage(bool cloud, const std::string& body) {
  // The presence of an offset decides, not its value: an explicit 0 counts as a later page too, so
  // a first page is one asked without the field.
  return cloud ? body.find("\"Offset\"") != std::string::npos
               : !fakes::ParseForm(body)["offset"].empty();
}

// The robot's own check, from 钉钉's documents rather than velto's code: the URL-encoded base64
// of HMAC-SHA256, keyed with the secret, over the timestamp as sent, a line feed and the secret.
std::string robotSign(const std::string& secret, const std::string& timestamp) {
  std::string text = timestamp + "\n" + secret;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &length);
  // Base64 turns each 3 bytes into 4 characters, rounded up, and EVP_EncodeBlock adds a NUL. With
  // the 64 bytes of EVP_MAX_MD_SIZE that is 4 * 22 + 1 = 89; the 32 bytes of SHA-256 fill 44 and
  // the NUL.
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int n = EVP_EncodeBlock(base64, mac, static_cast<int>(length));
  std::string out;
  for (int k = 0; k < n; ++k) {
    char c = static_cast<char>(base64[k]);
    // Of the base64 alphabet only plus, slash and equals are escaped, as %2B, %2F and %3D. The hex
    // is in capitals, and answerReceiver compares the sign as raw text, so lower-case escapes
    // would count as a wrong sign.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    }
  }
  return out;
}

// No trailing slash: answerApi cuts this prefix off the URL and compares the rest with its slash,
// as in "/Record.List".
constexpr const char* kApi = "https://dnsapi.sim";
constexpr const char* kCloud = "https://cloud.sim";

// Formats UTC seconds in the form of an HTTP Date header; 0 gives "Thu, 01 Jan 1970 00:00:00 GMT",
// or the same with +0000 for the other spelling of the zone.
std::string httpDate(long long seconds, bool plusZero) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf,
                plusZero ? "%a, %d %b %Y %H:%M:%S +0000" : "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// The cloud model's field, read loosely: the simulation looks, the model decides.
std::string jsonField(const std::string& body, const std::string& key) {
  // Takes the first match at any depth, with the key's case exact and no space after the colon. A
  // missing key gives an empty string, the same as an empty value.
  std::string quoted = "\"" + key + "\":";
  size_t at = body.find(quoted);
  if (at == std::string::npos) return "";
  at += quoted.size();
  // A quoted value ends at the next quote and escapes are not undone. A bare one ends at a comma
  // or brace, so "Offset":100, gives 100. In a truncated body either runs to the end.
  if (body[at] == '"') {
    size_t end = body.find('"', at + 1);
    return body.substr(at + 1, end - at - 1);
  }
  size_t end = body.find_first_of(",}", at);
  return body.substr(at, end - at);
}

}  // namespace

World::World(const Plan& plan, uint64_t seed) : plan(plan), rng(seed) {
  // Seconds of the provider's own time, as the world last answered.
  auto seconds = [this] {
    return std::chrono::duration_cast<std::chrono::seconds>(answering.time_since_epoch()).count();
  };
  // The callback reads `answering` through `this`, so a World must stay where it was built while
  // the models hold it, and answerApi must set that time before it asks them anything.
  api.SetIndexDelay(static_cast<unsigned>(plan.indexLag), seconds);
  cloud.SetIndexDelay(static_cast<unsigned>(plan.indexLag), seconds);
  for (int i = 0; i < plan.names; ++i) {
    std::string domain = i % 2 ? "beta.sim" : "alpha.sim";
    std::string prefix = "n" + std::to_string(i);
    bool created = plan.create && i == plan.names - 1;
    bool byRemark = plan.remark && i == 1;
    for (const char* type : {"A", "AAAA"}) {
      if (std::string(type) == "AAAA" && !(plan.dual && i == 0)) continue;
      // A and AAAA of one name are pushed one after the other; MakeConfig relies on that to join
      // them into one section.
      named.push_back({domain, prefix, type, "", byRemark ? "velto" : "", created});
      if (created && plan.shortPages && !plan.cloud) {  // its list pages too, once it is made
        fakes::FakeRecord txt{std::to_string(nextId++), prefix, "TXT", "v=sim"};
        watch.Keep(txt);
        api.AddRecord(domain, txt);
      }
      // The created name starts without an address record, which leaves velto to make it.
      if (created) continue;
      // The watch learns of a starting record before the model holds it; one it had not been told
      // of would look newly made to Watch::Changed.
      auto add = [&](fakes::FakeRecord r) {
        watch.Keep(r);
        if (plan.cloud)
          cloud.AddRecord(domain, r);
        else
          api.AddRecord(domain, r);
      };
      std::string old = std::string(type) == "A" ? "198.51.100.4" : "2001:db8:4::1";
      if (plan.shortPages && !byRemark) {  // paged past: a TXT record, and a paused twin
        if (!plan.cloud) add({std::to_string(nextId++), prefix, "TXT", "v=sim"});
        // The paused twin takes a lower id and is added ahead of the live record. EditBehindBack
        // skips it because it is not enabled.
        fakes::FakeRecord paused{std::to_string(nextId++), prefix, type, old};
        paused.enabled = false;
        add(paused);
      }
      if (byRemark) {  // another tool's twin first, on the same line
        fakes::FakeRecord twin{std::to_string(nextId++), prefix, type, old};
        twin.remark = "lb";
        add(twin);
      }
      // The TTL is drawn from 60 to 600 in steps of 60, and about one record in three gets a
      // weight from 0 to 49, so that the watch has varied settings to see kept.
      fakes::FakeRecord r{std::to_string(nextId++),
                          prefix,
                          type,
                          old,
                          "默认",
                          "0",
                          std::to_string(60 * (1 + rng() % 10))};
      if (rng() % 3 == 0) r.weight = std::to_string(rng() % 50);
      r.remark = byRemark ? "velto" : "";
      add(r);
    }
  }
  // Two WANs: the name "wan" on the telecom line from the first, on the unicom one from the
  // second.
  if (plan.wans) {
    // Both sections share the name and differ in the line, which is why MakeConfig keeps them
    // apart. `via` is the interface whose address the record must follow.
    for (auto [line, lineId, via] :
         {std::tuple{"电信", "10000", "wan-ct"}, std::tuple{"联通", "10001", "wan-cu"}}) {
      named.push_back({"alpha.sim", "wan", "A", line, "", false, via});
      fakes::FakeRecord r{
          std::to_string(nextId++), "wan", "A", "198.51.100.4", line, lineId, "600"};
      watch.Keep(r);
      if (plan.cloud)
        cloud.AddRecord("alpha.sim", r);
      else
        api.AddRecord("alpha.sim", r);
    }
  }
  // Every zone exists, whatever it holds.
  for (const char* zone : {"alpha.sim", "beta.sim"}) {
    fakes::FakeRecord ns{std::to_string(nextId++), "@", "NS", "ns1.sim."};
    watch.Keep(ns);
    if (plan.cloud)
      cloud.AddRecord(zone, ns);
    else
      api.AddRecord(zone, ns);
  }
  // A period of 0 means never: the time stays at the maximum, so Step never finds it due.
  // Otherwise the wait is 1 to twice the period in minutes; a period of 30 gives 1 to 60.
  auto first = [&](int every) {
    return every ? SteadyTime{} + std::chrono::minutes(1 + rng() % (2 * every)) : SteadyTime::max();
  };
  nextAddress = first(plan.addressEvery);
  nextEdit = first(plan.editEvery);
  nextDelete = first(plan.deleteEvery);
  // With one record a page, a name that has several needs more than one list call to be seen
  // whole.
  if (plan.shortPages) {
    api.SetPageCap(1);
    cloud.SetPageCap(1);
  }
  alternating.every = plan.alternateEvery;
  slow.every = plan.slowSpellEvery;
  badToken.every = plan.badTokenEvery;
  unresolved.every = plan.dnsEvery;
  wanDown.every = plan.wanDownEvery;
  for (Spell* spell : {&alternating, &slow, &badToken, &unresolved, &wanDown})
    spell->next = first(spell->every);
}

// Turns the named records back into the sections velto would be configured with, so the
// constructor and the settings cannot disagree on what is managed.
Config World::MakeConfig() const {
  Config c;
  if (plan.cloud) {
    c.SecretId = kSecretId;
    c.SecretKey = kSecretKey;
  } else {
    c.LoginToken = kToken;
  }
  c.Verbose = plan.verbose;
  for (size_t i = 0; i < named.size(); ++i) {
    const Named& n = named[i];
    // Only a neighbour with the same prefix and line is joined. With dual on, n0 becomes one
    // section with the types A and AAAA, and the section number counts sections, not entries of
    // `named`.
    if (i > 0 && named[i - 1].prefix == n.prefix && named[i - 1].line == n.line) {
      c.DomainList.back().Types.push_back(n.type);
      continue;
    }
    DomainConfig d{n.domain, n.prefix, {n.type}, n.line};
    d.Section = "domain<" + std::to_string(c.DomainList.size()) + ">";
    if (!n.via.empty()) d.Ipv4Source = AddressSource{AddressSource::Kind::Web, n.via};
    d.Remark = n.remark;
    d.Create = n.create;
    c.DomainList.push_back(d);
  }
  if (plan.notify && plan.robot) {
    c.Notify.url = "https://oapi.dingtalk.com/robot/send?access_token=a108a0f386e90b8d";
    c.Notify.secret = kRobotSecret;
    c.Notify.body = R"j({"msgtype":"text","text":{"content":"velto e={event}&n={names}"}})j";
  } else if (plan.notify) {
    // answerReceiver reads the first "n=" in the URL, and "token=" ends in those characters too,
    // so the names must stay ahead of the token.
    c.Notify.url = "https://push.sim/hook?e={event}&n={names}&token=a108a0f386e90b8d";
  }
  if (plan.ping) c.Notify.ping = "https://ping.sim/0b5e7a9c-1d2e-4f3a";
  if (plan.status) c.StatusFile = "/sim/status.prom";
  return c;
}

// True in about `perMille` of 1000 calls. A fault that is off, or any fault after Heal, draws
// nothing from the generator.
bool World::chance(int perMille) {
  return !healed && perMille > 0 && static_cast<int>(rng() % 1000) < perMille;
}

std::string World::randomAddress(bool v6) {
  // Never a value the records start with (198.51.100.4, 2001:db8:4::1): a twin holding the
  // address would make DNSPod refuse every update as a duplicate.
  if (v6) return "2001:db8:" + std::to_string(10 + rng() % 9000) + "::1";
  // The last number runs from 5 to 254, which keeps .4 out; the IPv6 group above starts at 10,
  // which keeps out the 4 of the starting value.
  return std::string(rng() % 2 ? "203.0.113." : "198.51.100.") + std::to_string(5 + rng() % 250);
}

// Goes through NameOf, so the spellings live in one place. Text that matches no kind becomes Other
// and is kept, not dropped.
MessageKind MessageKindOf(std::string_view wire) {
  for (MessageKind k :
       {MessageKind::Updated, MessageKind::Failing, MessageKind::Recovered, MessageKind::Held})
    if (wire == NameOf(k)) return k;
  return MessageKind::Other;
}

const char* NameOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Updated:
      return "updated";
    case MessageKind::Failing:
      return "failing";
    case MessageKind::Recovered:
      return "recovered";
    case MessageKind::Held:
      return "held";
    case MessageKind::Other:
      break;
  }
  return "other";
}

// Writes one trace event. A redial, console edit, spell or heal also gives the records a fresh
// allowance of writes in the watch, so the kind passed here is more than a label.
void World::note(SteadyTime at, int who, EventKind kind, std::string what) {
  if (kind == EventKind::Redial || kind == EventKind::Console || kind == EventKind::Spell ||
      kind == EventKind::Heal)
    watch.Caused();
  trace.push_back(
      {at, who, kind,
       Stamp(at) + " " + (who < 0 ? "world" : "#" + std::to_string(who)) + ": " + std::move(what)});
  // The trace is only a tail: at 4001 events the oldest 2000 go and 2001 stay. An index or pointer
  // into it does not survive this call.
  if (trace.size() > 4000) trace.erase(trace.begin(), trace.begin() + 2000);
}

// Returns a copy, so callers may edit or remove records in the model while they loop over the
// result.
std::vector<fakes::FakeRecord> World::Records(const std::string& domain) const {
  return plan.cloud ? cloud.Records(domain) : api.Records(domain);
}

// Deletes at most one record a call. A matching record younger than two hours ends the whole call
// without a deletion, while a name that has no record yet lets the loop go on to the next.
void World::DeleteCreated(SteadyTime now) {
  for (size_t i = 0; i < named.size(); ++i) {
    const Named& n = named[i];
    if (!n.create) continue;
    editedAt[i] = now;  // velto cannot know it until it lists the name again
    for (const fakes::FakeRecord& r : Records(n.domain)) {
      if (r.name != n.prefix || r.type != n.type) continue;
      // Only one velto has listed since it made it: one never listed it stops creating.
      if (auto made = createdAt.find(r.id);
          made != createdAt.end() && now < made->second + std::chrono::hours(2))
        return;
      if (plan.cloud)
        cloud.Remove(n.domain, r.id);
      else
        api.Remove(n.domain, r.id);
      note(now, -1, EventKind::Console, "console: record " + r.id + " of " + n.prefix + " deleted");
      return;
    }
  }
}

// Changes only the first enabled record that fits the section's type, remark and line, so another
// tool's twin is left alone. The index wraps, which needs at least one name. The edit time is set
// even when no record fits.
void World::EditBehindBack(size_t i, SteadyTime now) {
  const Named& n = named[i % named.size()];
  editedAt[i % named.size()] = now;
  for (const fakes::FakeRecord& r : Records(n.domain)) {
    if (r.name != n.prefix || r.type != n.type || (!n.remark.empty() && r.remark != n.remark) ||
        (!n.line.empty() && r.line != n.line) || !r.enabled)
      continue;
    std::string value = randomAddress(n.type == "AAAA");
    if (plan.cloud)
      cloud.SetValue(n.domain, r.id, value);
    else
      api.SetValue(n.domain, r.id, value);
    note(now, -1, EventKind::Console,
         "console: " + n.prefix + "." + n.domain + " " + n.type + " set to " + value);
    return;
  }
}

SteadyTime World::Step(SteadyTime now) {
  // Reached only for something that was due, and a period of 0 never is, so the modulus is not 0.
  auto again = [&](int every) {
    return now + std::chrono::minutes(1 + rng() % (2 * static_cast<uint64_t>(every)));
  };
  if (!healed) {
    // However late the call comes, a due event happens once, and its next time is counted from
    // `now`, not from when it fell due.
    if (now >= nextAddress) {
      address4 = randomAddress(false);
      if (plan.dual) address6 = randomAddress(true);
      if (plan.wans && rng() % 2) addressCu = randomAddress(false);
      note(now, -1, EventKind::Redial,
           "redial: " + address4 + " " + address6 + (plan.wans ? " " + addressCu : ""));
      nextAddress = again(plan.addressEvery);
    }
    if (now >= nextEdit) {
      EditBehindBack(rng() % named.size(), now);
      nextEdit = again(plan.editEvery);
    }
    if (now >= nextDelete) {
      // Not in the last two days: the name's next create may be a day away, and it must
      // hold again before the liveness phase looks.
      if (now + std::chrono::hours(48) < deletesEnd) DeleteCreated(now);
      nextDelete = again(plan.deleteEvery);
    }
    for (Spell* spell : {&alternating, &slow, &badToken, &unresolved, &wanDown}) {
      if (now < spell->next) continue;
      // A spell lasts 5 to 59 minutes, while the next is counted from this one's start. It can
      // therefore fall within this one, and its end then replaces the earlier end.
      spell->until = now + std::chrono::minutes(5 + rng() % 55);
      note(now, -1, EventKind::Spell, std::string(spell->what) + " until " + Stamp(spell->until));
      spell->next = again(spell->every);
    }
  }
  SteadyTime next = std::min({nextAddress, nextEdit, nextDelete, alternating.next, slow.next,
                              badToken.next, unresolved.next, wanDown.next});
  return healed ? SteadyTime::max() : next;
}

void World::Heal(SteadyTime now) {
  // Stops the faults drawn through chance and those that test the flag; the spells are tested by
  // their end alone, so the next line has to clear those.
  healed = true;
  for (Spell* spell : {&alternating, &slow, &badToken, &unresolved, &wanDown}) spell->until = {};
  note(now, -1, EventKind::Heal, "faults heal");
}

HttpReply World::Answer(const HttpRequest& request, int who, SteadyTime now, WallTime wall,
                        std::chrono::milliseconds& latency) {
  // The usual delay is 20 to 319 ms. Whatever the request changes happens at `now`; the latency
  // only tells the caller when the reply arrives.
  latency = std::chrono::milliseconds(20 + rng() % 300);
  if (unresolved.on(now)) {
    HttpReply r;
    r.error =
        Error{"Could not resolve host: " + request.url.substr(8, request.url.find('/', 8) - 8)};
    return r;
  }
  if (request.url.starts_with(kApi) || request.url.starts_with(kCloud)) {
    // Half the slow spells stall: replies near the exchange's limit, so that runs pile up to
    // the schedule's bound.
    bool stall =
        std::chrono::duration_cast<std::chrono::minutes>(slow.until.time_since_epoch()).count() % 2;
    // Stalled replies take 8000 to 9899 ms and the others 1500 to 3999, all under the limit below.
    // The parity comes from the spell's end, so it holds for the whole spell and costs no draw.
    if (slow.on(now))
      latency = std::chrono::milliseconds(stall ? 8000 + rng() % 1900 : 1500 + rng() % 2500);
    // Draws 0 to 10999 ms, so about one in eleven of these reaches the limit and times out.
    if (chance(plan.apiSlow)) latency = std::chrono::milliseconds(rng() % 11000);
    if (latency >= std::chrono::seconds(10)) {  // the exchange's own limit
      latency = std::chrono::seconds(10);
      note(now, who, EventKind::Api, "api: timed out");
      // Returns before answerApi, so a change that times out is never made and the watch counts no
      // call for it.
      HttpReply r;
      r.error = Error{"Operation timed out after 10000 milliseconds"};
      return r;
    }
    HttpReply reply = answerApi(request, who, now, wall);
    std::string body = request.body.value_or("");
    bool list = request.url.ends_with("/Record.List");
    for (const std::string& h : request.headers)
      list = list || h == "X-TC-Action: DescribeRecordList";
    fakes::FormMap form = plan.cloud ? fakes::FormMap{} : fakes::ParseForm(body);
    std::string name = plan.cloud ? jsonField(body, "SubDomain") : form["sub_domain"];
    // Cloud requests spell this field in two ways, and jsonField is exact about case.
    if (plan.cloud && name.empty()) name = jsonField(body, "Subdomain");
    // A list's first page: what the checkers count of how often a name is asked.
    bool firstPage = list && !asksLaterPage(plan.cloud, body);
    watch.Called(plan.cloud ? jsonField(body, "Domain") : form["domain"], list,
                 reply.error ? "" : jsonField(reply.body, plan.cloud ? "Code" : "code"), who, now,
                 latency, firstPage ? name : "");
    return reply;
  }
  if (request.url.starts_with("https://echo")) return answerSource(request, who, now);
  return answerReceiver(request, now, wall);
}

HttpReply World::answerSource(const HttpRequest& request, int who, SteadyTime now) {
  HttpReply r;
  bool v6 = request.ipv6Only;
  if (chance(plan.sourceDown)) {
    r.error = Error{"Could not connect to server"};
    return r;
  }
  std::string answer = v6 ? address6 : address4;
  // Bound to a WAN, the answer is that WAN's; the first is the default route's. A bind to an
  // address names the WAN by its address.
  std::string via = request.bindInterface;
  // Maps a bound address back to the WAN that holds it now. An address from before a redial
  // matches neither, becomes "bound to ..." and fails further down as a bind error.
  if (via.empty() && !request.bindAddress.empty())
    via = request.bindAddress == addressCu  ? "wan-cu"
          : request.bindAddress == address4 ? "wan-ct"
                                            : "bound to " + request.bindAddress;
  if (!via.empty()) {
    if (via == "wan-cu" && wanDown.on(now)) {
      r.error = Error{"Couldn't connect to server"};
      return r;
    }
    if (via != "wan-ct" && via != "wan-cu") {
      r.error = Error{"Couldn't bind to '" + via + "'"};
      return r;
    }
    // wan-ct needs no line of its own: it shares address4 with the default route.
    if (via == "wan-cu") answer = addressCu;
  } else if (!v6 && alternating.on(now) && rng() % 2) {  // a load-balanced default route
    answer = other4;
  }
  bool first = request.url.starts_with("https://echo1.sim/");
  // Only the first source, asked unbound over IPv4, sees the proxy's exit; the other sources still
  // tell the real address, so the two disagree until the faults heal.
  if (plan.proxy && !healed && via.empty() && !v6 && first) answer = proxyExit;
  if (chance(plan.sourceLies)) {
    const char* lies[] = {"10.0.0.1", "192.168.1.1", "100.64.0.9", "<html>busy</html>",
                          "",         "fe80::1",     "127.0.0.1"};
    // The modulus must equal the number of entries in the list above.
    answer = lies[rng() % 7];
  }
  std::string host = request.url.substr(8, request.url.find('/', 8) - 8);
  // Told once the answer is final, lies included, so the watch holds what velto really received. A
  // bound answer is filed under the family alone and under the family with its interface;
  // HeardFrom gets only the narrower key.
  watch.Told(who, v6 ? "AAAA" : "A", answer);
  if (!via.empty()) watch.Told(who, std::string(v6 ? "AAAA" : "A") + " via " + via, answer);
  watch.HeardFrom(who, std::string(v6 ? "AAAA" : "A") + (via.empty() ? "" : " via " + via), answer,
                  host);
  r.status = 200;
  r.body = answer + "\n";
  return r;
}

HttpReply World::answerReceiver(const HttpRequest& request, SteadyTime now, WallTime wall) {
  HttpReply r;
  bool robot = request.url.starts_with("https://oapi.dingtalk.com/");
  // Finds the key as plain text, first hit, and reads up to an ampersand, a quote or the end: key
  // "n" in "?e=held&n=n0&token=x" gives n0.
  auto param = [](const std::string& text, const std::string& key) {
    size_t at = text.find(key + "=");
    if (at == std::string::npos) return std::string();
    at += key.size() + 1;
    return text.substr(at, text.find_first_of("&\"", at) - at);
  };
  // The robot's message travels in its JSON body; the plain receiver's in the URL.
  const std::string& carrier = robot ? request.body.value_or("") : request.url;
  bool ping = request.url.starts_with("https://ping.sim/");
  // Recorded before the sign check and the refusals, so `attempts` holds the refused messages too,
  // while `messages` further down gets the accepted ones.
  if (!ping) attempts.push_back({now, MessageKindOf(param(carrier, "e")), param(carrier, "n")});
  if (robot) {
    // As the robot checks it: the sign over the timestamp, within an hour of its clock.
    std::string stamp = param(request.url, "timestamp");
    // A missing timestamp counts as 0 and then fails the one-hour check.
    int64_t ms = stamp.empty() ? 0 : std::atoll(stamp.c_str());
    int64_t at =
        std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
    if (param(request.url, "sign") != robotSign(kRobotSecret, stamp) ||
        std::llabs(at - ms) > 3600 * 1000) {
      badlySigned++;
      note(now, -1, EventKind::Receiver, "receiver: a robot message signed wrong");
      r.status = 200;
      r.body = R"j({"errcode":310000,"errmsg":"sign not match"})j";
      return r;
    }
  }
  if (chance(plan.receiverRefuses)) {  // refused, or down
    if (rng() % 2) {
      r.error = Error{"Connection refused"};
    } else if (robot) {
      // The robot refuses with status 200 and an errcode in the body, so the status alone does not
      // show that the message was turned down.
      r.status = 200;  // as the robot refuses
      r.body = R"j({"errcode":310000,"errmsg":"keywords not in content"})j";
    } else {
      r.status = 500;
      r.body = "busy";
    }
    return r;
  }
  r.status = 200;
  r.body = robot ? R"j({"errcode":0,"errmsg":"ok"})j" : "ok";
  if (ping) {
    beats++;
    return r;
  }
  messages.push_back({now, MessageKindOf(param(carrier, "e")), param(carrier, "n")});
  note(now, -1, EventKind::Receiver,
       "receiver: " + param(carrier, "e") + " " + param(carrier, "n"));
  return r;
}

HttpReply World::answerApi(const HttpRequest& request, int who, SteadyTime now, WallTime wall) {
  // Must come before any call to the model, whose index delay reads the time from here.
  answering = now;
  HttpReply reply;
  reply.status = 200;
  std::string body = request.body.value_or("");
  std::string action;
  // Being empty means that the request changes nothing, and later steps test just that. Indexing
  // an empty map would add a key and make it look like a change.
  std::map<std::string, std::string> change;  // what a change asks, for the checkers
  fakes::FormMap form;
  fakes::CloudRequest cloudRequest;
  if (plan.cloud) {
    cloudRequest = {{{"host", "cloud.sim"}, {"content-type", request.contentType}}, body};
    for (const std::string& line : request.headers) {
      std::string name = line.substr(0, line.find(':'));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Expects "Name: value" with exactly one space after the colon. Names are lowered so that
      // the lookups below need not care how velto writes them.
      cloudRequest.headers[name] = line.substr(line.find(':') + 2);
    }
    action = cloudRequest.headers["x-tc-action"];
    if (action == "ModifyDynamicDNS" || action == "ModifyRecord" || action == "CreateRecord")
      change = {{"domain", jsonField(body, "Domain")},
                {"name", jsonField(body, "SubDomain")},
                {"id", jsonField(body, "RecordId")},
                {"value", jsonField(body, "Value")},
                {"line", jsonField(body, "RecordLine")}};
  } else {
    action = request.url.substr(std::string(kApi).size());
    form = fakes::ParseForm(body);
    if (action == "/Record.Ddns" || action == "/Record.Modify" || action == "/Record.Create")
      change = {{"domain", form["domain"]},
                {"name", form["sub_domain"]},
                {"id", form["record_id"]},
                {"value", form["value"]},
                {"line", form["record_line"]}};
  }
  bool list = action == "/Record.List" || action == "DescribeRecordList";
  std::string listed = plan.cloud ? jsonField(body, "SubDomain") : form["sub_domain"];
  note(now, who, EventKind::Api,
       "api: " + action + " " + (change.empty() ? listed : change["name"] + " " + change["value"]));
  // Stands before the faults so that a create that is refused or lost still counts towards the
  // daily limit. For these actions `change` is already filled.
  if (action == "/Record.Create" || action == "CreateRecord")
    watch.CreateSent(change["domain"], change["name"],
                     plan.cloud ? jsonField(body, "RecordType") : form["record_type"], who, now);
  // The faults, before the service itself is reached.
  if (chance(plan.apiDown)) {
    // This fault and those after it return before the model is asked, so the records stay as they
    // were.
    reply.error = Error{"Could not connect to server"};
    return reply;
  }
  if (chance(plan.apiMalformed)) {
    // Status and body are drawn apart, so a broken body may come with status 200 and has to be
    // noticed from its content.
    reply.status = rng() % 2 ? 502 : 200;
    reply.body = rng() % 2 ? "<html>502 Bad Gateway</html>" : "{\"status\":{\"code\":\"1\"";
    return reply;
  }
  // A later page that says "no records" although the total says more: the list is partial.
  if (list && asksLaterPage(plan.cloud, body) && chance(plan.brokenPages)) {
    note(now, who, EventKind::Api, "api: a later page answered empty");
    reply.body = plan.cloud ? fakes::CloudErrorJson("ResourceNotFound.NoDataOfRecord", "No records")
                            : fakes::StatusJson("10", "No records");
    return reply;
  }
  if (badToken.on(now)) {
    // Each refusal in the spell is counted, so the watch can see how often velto tries a bad
    // credential.
    watch.FailedLogin(now);
    reply.body = plan.cloud ? fakes::CloudErrorJson("AuthFailure.SecretIdNotFound", "no such key")
                            : fakes::StatusJson("-1", "Login failed");
    return reply;
  }
  if (chance(plan.apiCodes)) {
    const std::vector<Code>& codes = plan.cloud ? kCloudCodes : kLegacyCodes;
    const char* code = codes[rng() % codes.size()].code;
    note(now, who, EventKind::Api, std::string("api: refused with ") + code);
    reply.body = plan.cloud ? fakes::CloudErrorJson(code, "simulated")
                            : fakes::StatusJson(code, "simulated");
    return reply;
  }
  // While the faults last: the user raises the limit when they heal.
  if (plan.limited && !limitTold && !healed && action.find("reate") != std::string::npos) {
    // Set once and never cleared, so a run sees this refusal at most one time.
    limitTold = true;
    const char* code = plan.cloud ? "LimitExceeded.SubdomainRollLimit" : "500025";
    note(now, who, EventKind::Api, std::string("api: refused with ") + code);
    reply.body = plan.cloud ? fakes::CloudErrorJson(code, "record limit")
                            : fakes::StatusJson(code, "record limit");
    return reply;
  }
  if (!change.empty()) {
    std::string type;
    if (plan.cloud) {
      type = jsonField(body, "RecordType");
      if (type.empty())  // ModifyDynamicDNS names no type: the record's
        for (const auto& r : Records(change["domain"]))
          if (r.id == change["id"]) type = r.type;
    } else {
      // Record.Ddns is taken as a change of an A record, without looking for a type in the form.
      type = action == "/Record.Ddns" ? "A" : form["record_type"];
    }
    change["type"] = type;
    // Needs the records as they stand before the model acts, so it must stay ahead of both Answer
    // calls below. Requests stopped by a fault never get here.
    watch.Changing({action.find("reate") != std::string::npos, change["domain"], change["name"],
                    change["id"], change["value"], change["line"], type},
                   named, Records(change["domain"]), who, now);
  }
  if (plan.cloud) {
    // The provider's clock is off by the skew while the faults last; multiplying by !healed brings
    // it back to true time afterwards.
    long long providerNow =
        std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count() +
        plan.clockSkew * !healed;
    cloud.SetClock(providerNow);
    std::string why;
    reply.body = cloud.Answer(cloudRequest, why);
    // About one reply in eight carries no date, and a quarter of the dates use the +0000 form. The
    // date shows the skewed clock, the same one the model was given.
    if (rng() % 8) reply.date = httpDate(providerNow, rng() % 4 == 0);
  } else {
    int status = 200;
    reply.body = api.Answer(action, form, status);
    reply.status = status;
  }
  // Compares the records again now that the model has acted. The ids it returns are new, and their
  // time in createdAt is what DeleteCreated measures its two hours from.
  if (!change.empty())
    for (const std::string& id : watch.Changed(Records(change["domain"]), who, now)) {
      note(now, who, EventKind::Api, "api: created record " + id);
      createdAt[id] = now;
    }
  if (action == "/Record.Remark" || action == "ModifyRecordRemark") {
    std::string domain = plan.cloud ? jsonField(body, "Domain") : form["domain"];
    // Runs after the model, so the records passed here already show what the call left on them.
    watch.Remarked(Records(domain), plan.cloud ? jsonField(body, "RecordId") : form["record_id"],
                   named, who, now);
  }
  return reply;
}

}  // namespace velto::sim
