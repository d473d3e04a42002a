/*
 * Checks the notify settings, builds the requests for messages and pings, and judges one delivery.
 * The receiving service, worked out from the URL by ServiceOf, steers all three: which settings
 * NotifyProblem accepts, which default body and size limit NotifyRequest uses, and how Deliver
 * reads the answer. NotifyRequest counts on settings that NotifyProblem has passed. Nothing is
 * kept between calls, so the queue, the retries and the signing are left to the caller.
 */
#include "velto/notify/message.h"

#include <unistd.h>

#include <map>

#include "quire/text.h"
#include "velto/base/address.h"
#include "velto/base/braces.h"
#include "velto/base/encode.h"
#include "velto/base/join.h"
#include "velto/base/url.h"
#include "velto/notify/receivers.h"
#include "velto/text/clean.h"
#include "velto/text/log.h"

namespace velto {
namespace {

enum class Encoding { Url, Form, Json, Raw };

// `text` with each known placeholder filled; any other brace stays (JSON bodies are full of
// them).
std::string render(std::string_view text, const std::map<std::string, std::string>& values,
                   Encoding encoding) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    std::optional<Braced> b = NextBraced(text, at);
    if (!b) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, b->open - at));
    auto known = values.find(std::string(b->word));
    if (known == values.end()) {
      // Copying just the brace and searching again right after it lets a placeholder nested in a
      // JSON object still be found.
      out += '{';
      at = b->open + 1;
      continue;
    }
    const std::string& v = known->second;
    if (encoding == Encoding::Url || encoding == Encoding::Form) {
      // The flag asks for form encoding, which differs from a URL's percent-encoding.
      out += PercentEncode(v, encoding == Encoding::Form);
    } else if (encoding == Encoding::Json) {
      std::string quoted = JsonQuote(v);
      out.append(quoted, 1, quoted.size() - 2);
    } else {
      out += v;
    }
    at = b->close + 1;
  }
  return out;
}

std::optional<std::string> urlProblem(const std::string& key, std::string_view url) {
  std::string l = quire::AsciiLowered(url);
  bool https = l.starts_with("https://"), http = l.starts_with("http://");
  if (!https && !http) return key + " must be an https:// URL (http:// only to a host on the LAN)";
  if (url.find_first_of(" \t\r\n") != std::string_view::npos)
    return key + " holds white space: percent-encode it";
  // The host as libcurl will reach it: "http://0x08080808/" is 8.8.8.8.
  std::string host = ReceiverHost(url);
  if (host.empty()) return key + " names no host";
  if (http && !IsLanHost(host))
    return key + " sends its token in the clear to " + host + ": use https://";
  return std::nullopt;
}

}  // namespace

// A URL that cannot be split gives an empty host, which urlProblem reports as naming none.
std::string ReceiverHost(std::string_view url) {
  std::optional<UrlParts> parts = SplitUrl(url);
  return parts ? parts->host : std::string();
}

std::optional<std::string> NotifyProblem(const NotifyConfig& notify) {
  if (!notify.url.empty())
    if (auto p = urlProblem("notify", notify.url)) return p;
  if (!notify.ping.empty())
    if (auto p = urlProblem("ping", notify.ping)) return p;
  if (!notify.pingFail.empty())
    if (auto p = urlProblem("ping_fail", notify.pingFail)) return p;
  if (notify.url.empty() && (!notify.body.empty() || !notify.header.empty()))
    return "notify_body and notify_header need notify = URL";
  if (!notify.header.empty()) {
    size_t colon = notify.header.find(':');
    std::string_view name = std::string_view(notify.header).substr(0, colon);
    if (colon == std::string::npos || name.empty() ||
        name.find_first_of(" \t") != std::string_view::npos)
      return "notify_header must be \"Name: value\"";
    // A CR or LF would start a header of the receiver's reading.
    for (unsigned char c : notify.header)
      if ((c < 0x20 && c != '\t') || c == 0x7F) return "notify_header holds a control character";
  }
  Service service = ServiceOf(notify.url);
  if (!notify.secret.empty()) {
    if (notify.url.empty()) return "notify_secret needs notify = URL";
    if (!Signs(service)) return "notify_secret signs only 钉钉's and 飞书's messages";
    // An empty notify_body passes, because NotifyRequest then takes the service's default. A body
    // that starts with "[" is refused here, though render would escape it as JSON.
    if ((service == Service::Feishu || service == Service::Lark) && !notify.body.empty() &&
        !notify.body.starts_with('{'))
      return "notify_secret for 飞书 needs a JSON notify_body";
  }
  // An empty default body is the sign that the URL names no chat; a notify_body of the user's own
  // skips this test.
  if (service == Service::Telegram && notify.body.empty() &&
      DefaultBody(service, notify.url).empty())
    return "Telegram needs its chat: add chat_id=CHAT to the notify URL, or set notify_body";
  return std::nullopt;
}

namespace {

// A prefix match on a lowered copy, so "; charset=utf-8" after the type does not matter.
bool isForm(const std::string& contentType) {
  return quire::AsciiLowered(contentType).starts_with("application/x-www-form-urlencoded");
}

}  // namespace

HttpRequest NotifyRequest(const NotifyConfig& notify, const NotifyEvent& event,
                          const std::string& host, WallTime time) {
  std::map<std::string, std::string> values = {
      {"event", event.kind},
      {"names", CleanText(Joined(event.names, ","))},
      {"address", event.address},
      {"type", event.type},
      {"reason", CleanText(event.reason)},
      {"host", CleanText(host)},
      {"time", Rfc3339(time)},
  };
  Service service = ServiceOf(notify.url);
  HttpRequest r;
  r.maxBody = settings::kEchoBodyLimit;
  r.credential = true;  // its URL holds a token: redirects stay on its origin
  r.judgedByStatus = true;
  std::string contentType;
  if (!notify.header.empty()) {
    size_t colon = notify.header.find(':');
    std::string value(quire::TrimSpace(std::string_view(notify.header).substr(colon + 1)));
    if (quire::AsciiLowered(notify.header.substr(0, colon)) == "content-type")
      contentType = value;
    else
      r.headers.push_back(notify.header.substr(0, colon) + ": " + value);
  }
  // The user's body wins over the service's default, and either is a template. With neither,
  // r.body stays unset and the URL alone carries the message.
  std::string body = notify.body.empty() ? DefaultBody(service, notify.url) : notify.body;
  bool json = body.starts_with('{') || body.starts_with('[');
  // The first character outranks the header: a body that starts with "{" is JSON-escaped even
  // under a form content type.
  Encoding encoding = json ? Encoding::Json : isForm(contentType) ? Encoding::Form : Encoding::Raw;
  size_t limit = MessageLimit(service);
  // Past the receiver's limit, the first names' reasons that fit, and how many more there were.
  for (size_t keep = event.reasons.size();; --keep) {
    // With three reasons the first pass uses the full text. If that is too long, the next ones
    // carry two and "1 more", one and "2 more", then just "… and 3 more". That last form goes out
    // even if still too long, and an event without reasons is rendered once.
    r.url = render(notify.url, values, Encoding::Url);
    if (!body.empty()) r.body = render(body, values, encoding);
    // Measured after encoding, in bytes, because escaping can make a value longer; a GET is
    // measured by its URL.
    size_t size = r.body ? r.body->size() : r.url.size();
    // A limit of 0 means none. Stopping at keep == 0 also guards the keep - 1 below, which would
    // wrap round.
    if (limit == 0 || size <= limit || keep == 0) break;
    std::vector<std::string> kept(event.reasons.begin(), event.reasons.begin() + (keep - 1));
    values["reason"] = CleanText(Joined(kept, "; ")) + (kept.empty() ? "" : "; ") + "… and " +
                       std::to_string(event.reasons.size() - kept.size()) + " more";
  }
  if (r.body)
    r.contentType = !contentType.empty() ? contentType
                    : json               ? "application/json"
                                         : "text/plain; charset=utf-8";
  return r;
}

std::string ThisHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// The URL goes out as configured, with no placeholders filled.
HttpRequest PingRequest(const std::string& url) {
  HttpRequest r;
  r.url = url;
  r.maxBody = settings::kEchoBodyLimit;
  r.credential = true;
  r.judgedByStatus = true;
  return r;
}

Delivery Deliver(const Transport& transport, const HttpRequest& request) {
  // Exceptions from the transport pass to the caller; DeliverUntilStopped catches them and goes on
  // without the message.
  HttpReply reply = transport(request);
  if (reply.error) {
    // The message names the exchange by its URL, token and all: the cause alone, and only the
    // host of any URL in it.
    std::string message = reply.error->cause.empty() ? reply.error->message : reply.error->cause;
    std::string host = ReceiverHost(request.url);
    // The empty test matters: find would match an empty URL at 0 each time and the loop would not
    // end. Otherwise each pass swaps one whole URL for its shorter host.
    for (size_t at; !request.url.empty() && (at = message.find(request.url)) != std::string::npos;)
      message.replace(at, request.url.size(), host);
    return {false, OutsidePiece(message)};
  }
  // The service is worked out again from the request's own URL, so pings are judged by their
  // receiver too. DeliverDue waits the longer of retryAfter and its own retry step.
  Verdict v = Judge(ServiceOf(request.url), reply.status, reply.body);
  return {v.accepted, v.said, v.retryAfter};
}

}  // namespace velto
