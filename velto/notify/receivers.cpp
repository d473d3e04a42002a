#include "velto/notify/receivers.h"

#include <simdjson.h>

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
constexpr std::string_view kText = "velto {event} on {host}: {reason} ({time})";

std::string with(std::string_view pattern, std::string_view text) {
  std::string out(pattern);
  out.replace(out.find('@'), 1, text);
  return out;
}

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

std::optional<Answer> readAnswer(Service service, std::string_view body) {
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
  auto words = [&](std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
      std::string_view text;
      if (!doc[key].get_string().get(text) && !text.empty()) return std::string(text);
    }
    return std::string();
  };
  switch (service) {
    case Service::DingTalk:
    case Service::WeCom:
      a.code = number("errcode");
      a.words = words({"errmsg"});
      break;
    case Service::Feishu:
    case Service::Lark:
      a.code = number("code");
      if (!a.code) a.code = number("StatusCode");
      a.words = words({"msg", "StatusMessage"});
      break;
    case Service::ServerChan:
      a.code = number("code");
      a.words = words({"message", "info", "error"});
      break;
    case Service::Telegram: {
      bool ok = false;
      if (!doc["ok"].get_bool().get(ok)) a.ok = ok;
      a.code = number("error_code");
      a.words = words({"description"});
      break;
    }
    default:
      return std::nullopt;
  }
  return a;
}

// What to do about a refusal, when velto knows.
std::string advice(Service service, const Answer& a) {
  std::string words = quire::AsciiLowered(a.words);
  const char* signing = service == Service::DingTalk ? "加签" : "签名校验";
  if (service == Service::DingTalk || service == Service::Feishu || service == Service::Lark) {
    if (words.find("keyword") != std::string::npos || words.find("key words") != std::string::npos)
      return std::string("add the keyword to notify_body, or use notify_secret with ") + signing;
    if (words.find("sign") != std::string::npos)
      return "check notify_secret, and this host's clock";
    if (words.find("ip") != std::string::npos || words.find("whitelist") != std::string::npos)
      return std::string(
                 "an IP allowlist refuses what a new address sends: use notify_secret "
                 "with ") +
             signing;
  }
  return "";
}

bool judgedByBody(Service s) {
  return s == Service::DingTalk || s == Service::Feishu || s == Service::Lark ||
         s == Service::WeCom || s == Service::ServerChan || s == Service::Telegram;
}

}  // namespace

Service ServiceOf(std::string_view url) {
  std::optional<UrlParts> parts = SplitUrl(url);
  if (!parts) return Service::Generic;
  std::string_view host = parts->host;
  if (host == "oapi.dingtalk.com") return Service::DingTalk;
  if (host == "open.feishu.cn") return Service::Feishu;
  if (host == "open.larksuite.com") return Service::Lark;
  if (host == "qyapi.weixin.qq.com") return Service::WeCom;
  if (host == "sctapi.ftqq.com" || host.ends_with(".push.ft07.com")) return Service::ServerChan;
  // By host only: a generic webhook's path may be anything, and its GET must stay a GET.
  if (host == "api.day.app") return Service::Bark;
  if (host == "api.telegram.org") return Service::Telegram;
  if (host == "ntfy.sh") return Service::Ntfy;
  return Service::Generic;
}

std::string_view ServiceName(Service service) {
  switch (service) {
    case Service::DingTalk:
      return "钉钉";
    case Service::Feishu:
      return "飞书";
    case Service::Lark:
      return "Lark";
    case Service::WeCom:
      return "企业微信";
    case Service::ServerChan:
      return "Server酱";
    case Service::Bark:
      return "Bark";
    case Service::Telegram:
      return "Telegram";
    case Service::Ntfy:
      return "ntfy";
    case Service::Generic:
      break;
  }
  return "";
}

std::string DefaultBody(Service service, std::string_view url) {
  std::optional<UrlParts> parts = SplitUrl(url);
  bool query = parts && !parts->query.empty();
  switch (service) {
    case Service::DingTalk:
    case Service::WeCom:
      return with(R"({"msgtype":"text","text":{"content":"@"}})", kText);
    case Service::Feishu:
    case Service::Lark:
      return with(R"({"msg_type":"text","content":{"text":"@"}})", kText);
    case Service::Telegram:
      if (auto chat = parts ? queryValue(*parts, "chat_id") : std::nullopt)
        return with(R"({"chat_id":@,"text":")" + std::string(kText) + "\"}", JsonQuote(*chat));
      return "";
    // These also take the message in the URL; a URL that carries it stays a GET.
    case Service::ServerChan:
      if (query) return "";
      return R"j({"title":"velto {event} on {host}","desp":"{reason} ({time})"})j";
    case Service::Bark:
      if (query || (parts && parts->path.find('/', 1) != std::string::npos)) return "";
      return R"j({"title":"velto {event} on {host}","body":"{reason} ({time})","group":"velto"})j";
    case Service::Ntfy:
      return std::string(kText);
    case Service::Generic:
      break;
  }
  return "";
}

size_t MessageLimit(Service service) {
  switch (service) {
    case Service::WeCom:
      return 2048;
    case Service::Telegram:
      return 4096;  // characters; bytes are never fewer
    case Service::Feishu:
    case Service::Lark:
      return 20 * 1024;
    default:
      return 0;
  }
}

Verdict Judge(Service service, long status, std::string_view body) {
  bool twoHundreds = status >= 200 && status < 300;
  std::string first(body.substr(0, body.find_first_of("\r\n")));
  std::string shown = first.empty() ? "" : ": " + OutsidePiece(first, 200);
  if (!judgedByBody(service)) return {twoHundreds, std::to_string(status) + shown};
  std::string name(ServiceName(service));
  std::optional<Answer> a = readAnswer(service, body);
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
  if (std::string what = advice(service, *a); !what.empty()) said += " (" + what + ")";
  return {false, said};
}

bool Signs(Service service) {
  return service == Service::DingTalk || service == Service::Feishu || service == Service::Lark;
}

std::string DingTalkSign(std::string_view secret, int64_t milliseconds) {
  return Base64(HmacSha256(secret, std::to_string(milliseconds) + "\n" + std::string(secret)));
}

std::string FeishuSign(std::string_view secret, int64_t seconds) {
  return Base64(HmacSha256(std::to_string(seconds) + "\n" + std::string(secret), ""));
}

HttpRequest Signed(Service service, std::string_view secret, HttpRequest request, WallTime now) {
  if (secret.empty() || !Signs(service)) return request;
  auto since = now.time_since_epoch();
  if (service == Service::DingTalk) {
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
