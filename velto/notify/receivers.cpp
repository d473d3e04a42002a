#include "velto/notify/receivers.h"

#include <simdjson.h>

#include <array>
#include <optional>

#include "quire/text.h"
#include "velto/base/encode.h"
#include "velto/base/hmac.h"
#include "velto/base/url.h"
#include "velto/records/json.h"
#include "velto/text/clean.h"

namespace velto {

namespace {

// What every default message says; "velto" in it serves as a robot's keyword.
#define VELTO_TEXT "velto {event} on {host}: {reason} ({time})"

// When a receiver's default body is sent: always, or only when the URL does not carry the
// message already (a URL that carries it stays a GET).
enum class BodyWhen { Always, UnlessQuery, UnlessQueryOrPath, WithChatId };

// A robot's signature, and the name its console gives the setting.
enum class Signing { None, DingTalk, Feishu };

// What velto knows of one receiver: one row each.
struct ReceiverRow {
  Service service;
  std::string_view name;        // as its users call it; empty for Generic
  std::string_view host;        // the API's host
  std::string_view hostSuffix;  // or any host ending so; empty: none
  std::string_view body;        // the default body; empty: a GET of the URL
  BodyWhen bodyWhen;
  size_t limit;  // the most bytes a message may take; 0: none known
  // How its JSON answer says yes: a code that is 0 (the first key present), or a boolean; and
  // its words. No key at all: the HTTP status alone decides.
  std::array<const char*, 2> codeKeys;
  std::array<const char*, 3> wordKeys;
  const char* okKey;
  Signing signing;
};

constexpr ReceiverRow kReceivers[] = {
    {Service::DingTalk,
     "钉钉",
     "oapi.dingtalk.com",
     "",
     R"({"msgtype":"text","text":{"content":")" VELTO_TEXT R"("}})",
     BodyWhen::Always,
     0,
     {"errcode"},
     {"errmsg"},
     nullptr,
     Signing::DingTalk},
    {Service::Feishu,
     "飞书",
     "open.feishu.cn",
     "",
     R"({"msg_type":"text","content":{"text":")" VELTO_TEXT R"("}})",
     BodyWhen::Always,
     20 * 1024,
     {"code", "StatusCode"},
     {"msg", "StatusMessage"},
     nullptr,
     Signing::Feishu},
    {Service::Lark,
     "Lark",
     "open.larksuite.com",
     "",
     R"({"msg_type":"text","content":{"text":")" VELTO_TEXT R"("}})",
     BodyWhen::Always,
     20 * 1024,
     {"code", "StatusCode"},
     {"msg", "StatusMessage"},
     nullptr,
     Signing::Feishu},
    {Service::WeCom,
     "企业微信",
     "qyapi.weixin.qq.com",
     "",
     R"({"msgtype":"text","text":{"content":")" VELTO_TEXT R"("}})",
     BodyWhen::Always,
     2048,
     {"errcode"},
     {"errmsg"},
     nullptr,
     Signing::None},
    {Service::ServerChan,
     "Server酱",
     "sctapi.ftqq.com",
     ".push.ft07.com",
     R"j({"title":"velto {event} on {host}","desp":"{reason} ({time})"})j",
     BodyWhen::UnlessQuery,
     0,
     {"code"},
     {"message", "info", "error"},
     nullptr,
     Signing::None},
    // By host only: a generic webhook's path may be anything, and its GET must stay a GET.
    {Service::Bark,
     "Bark",
     "api.day.app",
     "",
     R"j({"title":"velto {event} on {host}","body":"{reason} ({time})","group":"velto"})j",
     BodyWhen::UnlessQueryOrPath,
     0,
     {},
     {},
     nullptr,
     Signing::None},
    // Its limit is in characters; bytes are never fewer. The body needs the URL's chat_id.
    {Service::Telegram,
     "Telegram",
     "api.telegram.org",
     "",
     R"({"chat_id":@,"text":")" VELTO_TEXT R"("})",
     BodyWhen::WithChatId,
     4096,
     {"error_code"},
     {"description"},
     "ok",
     Signing::None},
    // Past 4,096 bytes a body becomes an attachment, not a message.
    {Service::Ntfy,
     "ntfy",
     "ntfy.sh",
     "",
     VELTO_TEXT,
     BodyWhen::Always,
     4096,
     {},
     {},
     nullptr,
     Signing::None},
    {Service::Generic, "", "", "", "", BodyWhen::Always, 0, {}, {}, nullptr, Signing::None},
};
#undef VELTO_TEXT

const ReceiverRow& rowOf(Service service) {
  for (const ReceiverRow& r : kReceivers)
    if (r.service == service) return r;
  return kReceivers[std::size(kReceivers) - 1];
}

bool judgedByBody(const ReceiverRow& r) { return r.codeKeys[0] != nullptr || r.okKey != nullptr; }

// A query value of the URL, percent-decoded; nothing when absent or empty.
std::optional<std::string> queryValue(const UrlParts& url, std::string_view key) {
  for (auto [name, value] : QueryPairs(url.query))
    if (name == key && !value.empty()) return PercentDecode(value, true);
  return std::nullopt;
}

// How a service that answers in JSON says yes: the field holding its code (0 is yes), the
// field holding its words, and, for Telegram, a boolean instead.
struct Answer {
  std::optional<int64_t> code;
  std::string words;
  std::optional<bool> ok;
};

std::optional<Answer> readAnswer(const ReceiverRow& row, std::string_view body) {
  if (!judgedByBody(row)) return std::nullopt;
  std::optional<simdjson::dom::parser> own;
  simdjson::dom::parser& parser = ReplyParser(body.size(), own);
  simdjson::dom::element doc;
  if (parser.parse(body.data(), body.size()).get(doc) || !doc.is_object()) return std::nullopt;
  Answer a;
  auto number = [&](const char* key) -> std::optional<int64_t> {
    simdjson::dom::element e;
    if (doc[key].get(e)) return std::nullopt;
    int64_t n = 0;
    if (!e.get_int64().get(n)) return n;
    std::string_view text;  // some answer with the code as a string
    if (!e.get_string().get(text) && !text.empty() &&
        text.find_first_not_of("-0123456789") == std::string_view::npos)
      return std::strtoll(std::string(text).c_str(), nullptr, 10);
    return std::nullopt;
  };
  for (const char* key : row.codeKeys)
    if (key && !a.code) a.code = number(key);
  for (const char* key : row.wordKeys) {
    std::string_view text;
    if (key && !doc[key].get_string().get(text) && !text.empty()) {
      a.words = std::string(text);
      break;
    }
  }
  bool ok = false;
  if (row.okKey && !doc[row.okKey].get_bool().get(ok)) a.ok = ok;
  return a;
}

// What to do about a refusal, when velto knows: a robot's keyword, signature and IP allowlist.
std::string advice(const ReceiverRow& row, const Answer& a) {
  if (row.signing == Signing::None) return "";
  std::string words = quire::AsciiLowered(a.words);
  const char* signing = row.signing == Signing::DingTalk ? "加签" : "签名校验";
  if (words.find("keyword") != std::string::npos || words.find("key words") != std::string::npos)
    return std::string("add the keyword to notify_body, or use notify_secret with ") + signing;
  if (words.find("sign") != std::string::npos) return "check notify_secret, and this host's clock";
  if (words.find("ip") != std::string::npos || words.find("whitelist") != std::string::npos)
    return std::string(
               "an IP allowlist refuses what a new address sends: use notify_secret "
               "with ") +
           signing;
  return "";
}

}  // namespace

Service ServiceOf(std::string_view url) {
  std::optional<UrlParts> parts = SplitUrl(url);
  if (!parts) return Service::Generic;
  std::string_view host = parts->host;
  for (const ReceiverRow& r : kReceivers)
    if (!r.host.empty() &&
        (host == r.host || (!r.hostSuffix.empty() && host.ends_with(r.hostSuffix))))
      return r.service;
  return Service::Generic;
}

std::string_view ServiceName(Service service) { return rowOf(service).name; }

std::string DefaultBody(Service service, std::string_view url) {
  const ReceiverRow& row = rowOf(service);
  std::optional<UrlParts> parts = SplitUrl(url);
  bool query = parts && !parts->query.empty();
  switch (row.bodyWhen) {
    case BodyWhen::Always:
      break;
    case BodyWhen::UnlessQuery:
      if (query) return "";
      break;
    case BodyWhen::UnlessQueryOrPath:
      if (query || (parts && parts->path.find('/', 1) != std::string::npos)) return "";
      break;
    case BodyWhen::WithChatId: {
      std::optional<std::string> chat = parts ? queryValue(*parts, "chat_id") : std::nullopt;
      if (!chat) return "";
      std::string out(row.body);
      out.replace(out.find('@'), 1, JsonQuote(*chat));
      return out;
    }
  }
  return std::string(row.body);
}

size_t MessageLimit(Service service) { return rowOf(service).limit; }

Verdict Judge(Service service, long status, std::string_view body) {
  bool twoHundreds = status >= 200 && status < 300;
  std::string first(body.substr(0, body.find_first_of("\r\n")));
  std::string shown = first.empty() ? "" : ": " + OutsidePiece(first, 200);
  const ReceiverRow& row = rowOf(service);
  // healthchecks.io's: a ping it did not count, in a 200.
  if (twoHundreds && first.starts_with("OK (rate limited)"))
    return {false, std::to_string(status) + ": rate limited, not counted" + shown};
  if (!judgedByBody(row)) return {twoHundreds, std::to_string(status) + shown};
  std::string name(row.name);
  std::optional<Answer> a = readAnswer(row, body);
  if (!a || (!a->code && !a->ok)) {
    if (!twoHundreds) return {false, std::to_string(status) + shown};
    return {false,
            std::to_string(status) + ": " + name + "'s answer says neither yes nor no" + shown};
  }
  bool yes = a->ok ? *a->ok : *a->code == 0;
  if (yes && twoHundreds) return {true, std::to_string(status) + ": " + name + " accepted"};
  std::string said = std::to_string(status) + ": " + name + " refused:";
  for (const std::string& piece :
       {a->code ? std::to_string(*a->code) : std::string(), OutsidePiece(a->words, 200)})
    if (!piece.empty()) said.append(1, ' ').append(piece);
  if (std::string what = advice(row, *a); !what.empty()) said += " (" + what + ")";
  // 钉钉 refuses a robot for 10 minutes once it sent 20 in a minute: its code is documented
  // nowhere for certain, so its words count too.
  std::string words = quire::AsciiLowered(a->words);
  bool throttled =
      row.service == Service::DingTalk &&
      ((a->code && (*a->code == 130101 || *a->code == 660026)) ||
       words.find("too fast") != std::string::npos || words.find("exceed") != std::string::npos);
  return {false, said, throttled ? std::chrono::minutes(11) : std::chrono::minutes(0)};
}

bool Signs(Service service) { return rowOf(service).signing != Signing::None; }

std::string DingTalkSign(std::string_view secret, int64_t milliseconds) {
  return Base64(HmacSha256(secret, std::to_string(milliseconds) + "\n" + std::string(secret)));
}

std::string FeishuSign(std::string_view secret, int64_t seconds) {
  return Base64(HmacSha256(std::to_string(seconds) + "\n" + std::string(secret), ""));
}

HttpRequest Signed(Service service, std::string_view secret, HttpRequest request, WallTime now) {
  Signing signing = rowOf(service).signing;
  if (secret.empty() || signing == Signing::None) return request;
  auto since = now.time_since_epoch();
  if (signing == Signing::DingTalk) {
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    request.url += request.url.find('?') == std::string::npos ? "?" : "&";
    request.url +=
        "timestamp=" + std::to_string(ms) + "&sign=" + PercentEncode(DingTalkSign(secret, ms));
    return request;
  }
  int64_t s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  if (request.body && request.body->starts_with('{')) {
    std::string fields =
        "\"timestamp\":\"" + std::to_string(s) + "\",\"sign\":" + JsonQuote(FeishuSign(secret, s));
    bool empty = request.body->find_first_not_of(" \t\r\n", 1) == request.body->find('}');
    request.body->insert(1, empty ? fields : fields + ",");
  }
  return request;
}

}  // namespace velto
