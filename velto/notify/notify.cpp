#include "velto/notify/notify.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "quire/text.h"
#include "velto/base/address.h"
#include "velto/base/braces.h"
#include "velto/base/encode.h"
#include "velto/base/url.h"
#include "velto/notify/receivers.h"
#include "velto/text/log.h"

namespace velto {
namespace {

enum class Encoding { Url, Form, Json, Raw };

std::string joined(const std::vector<std::string>& parts, const char* between = ",") {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : between) + p;
  return out;
}

void addOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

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
      out += '{';
      at = b->open + 1;
      continue;
    }
    const std::string& v = known->second;
    if (encoding == Encoding::Url || encoding == Encoding::Form) {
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

// A host that plain http may reach: on this host or its LAN. NAT64's prefixes lead out of it.
bool onTheLan(std::string_view host) {
  if (auto ip = ParseIp(BareHost(host))) {
    bool nat64 = ip->bytes[0] == 0x00 && ip->bytes[1] == 0x64 && ip->bytes[2] == 0xff &&
                 ip->bytes[3] == 0x9b;
    return !nat64 && !IsPublicAddress(*ip);
  }
  if (host.find('.') == std::string::npos) return true;  // a single label: the LAN's own name
  for (const char* suffix : {".lan", ".local", ".home.arpa", ".internal"})
    if (host.ends_with(suffix)) return true;
  return false;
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
  if (http && !onTheLan(host))
    return key + " sends its token in the clear to " + host + ": use https://";
  return std::nullopt;
}

}  // namespace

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
    if ((service == Service::Feishu || service == Service::Lark) && !notify.body.empty() &&
        !notify.body.starts_with('{'))
      return "notify_secret for 飞书 needs a JSON notify_body";
  }
  if (service == Service::Telegram && notify.body.empty() &&
      DefaultBody(service, notify.url).empty())
    return "Telegram needs its chat: add chat_id=CHAT to the notify URL, or set notify_body";
  return std::nullopt;
}

namespace {

bool isForm(const std::string& contentType) {
  return quire::AsciiLowered(contentType).starts_with("application/x-www-form-urlencoded");
}

}  // namespace

HttpRequest NotifyRequest(const NotifyConfig& notify, const NotifyEvent& event,
                          const std::string& host, WallTime time) {
  std::map<std::string, std::string> values = {
      {"event", event.kind},
      {"names", CleanText(joined(event.names))},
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
  std::string body = notify.body.empty() ? DefaultBody(service, notify.url) : notify.body;
  bool json = body.starts_with('{') || body.starts_with('[');
  Encoding encoding = json ? Encoding::Json : isForm(contentType) ? Encoding::Form : Encoding::Raw;
  size_t limit = MessageLimit(service);
  // Past the receiver's limit, the first names' reasons that fit, and how many more there were.
  for (size_t keep = event.reasons.size();; --keep) {
    r.url = render(notify.url, values, Encoding::Url);
    if (!body.empty()) r.body = render(body, values, encoding);
    size_t size = r.body ? r.body->size() : r.url.size();
    if (limit == 0 || size <= limit || keep == 0) break;
    std::vector<std::string> kept(event.reasons.begin(), event.reasons.begin() + (keep - 1));
    values["reason"] = CleanText(joined(kept, "; ")) + (kept.empty() ? "" : "; ") + "… and " +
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

HttpRequest PingRequest(const std::string& url) {
  HttpRequest r;
  r.url = url;
  r.maxBody = settings::kEchoBodyLimit;
  r.credential = true;
  r.judgedByStatus = true;
  return r;
}

Delivery Deliver(const Transport& transport, const HttpRequest& request) {
  HttpReply reply = transport(request);
  if (reply.error) {
    // The message names the exchange by its URL, token and all: the cause alone, and only the
    // host of any URL in it.
    std::string message = reply.error->cause.empty() ? reply.error->message : reply.error->cause;
    std::string host = ReceiverHost(request.url);
    for (size_t at; !request.url.empty() && (at = message.find(request.url)) != std::string::npos;)
      message.replace(at, request.url.size(), host);
    return {false, OutsidePiece(message)};
  }
  Verdict v = Judge(ServiceOf(request.url), reply.status, reply.body);
  return {v.accepted, v.said};
}

Notifier::Notifier(Config c, Transport t, Logger& l, Clocks k, NotifierOptions o)
    : config(std::move(c)),
      transport(std::move(t)),
      log(l),
      clocks(std::move(k)),
      options(std::move(o)),
      blotter(config.Secrets()),
      receiver(ReceiverHost(config.Notify.url)),
      service(ServiceOf(config.Notify.url)) {}

void Notifier::say(const std::string& line) {
  if (config.Verbose) unsaid.push_back(CleanText(blotter.Blot(line)));
}

// Outside the lock: a log that blocks must not hold up the runs that report.
void Notifier::speak(std::unique_lock<std::mutex>& hold) {
  std::vector<std::string> lines = std::exchange(unsaid, {});
  hold.unlock();
  for (const std::string& line : lines) log.Print(line, Priority::Warning);
  hold.lock();
}

bool Notifier::quiet(const std::string& kind, const std::string& key, SteadyTime now) const {
  auto it = lastSent.find({kind, key});
  return it != lastSent.end() && now - it->second < options.quiet;
}

void Notifier::Pending::add(Item item) {
  for (const Item& i : items)
    if (i.key == item.key) return;
  items.push_back(std::move(item));
}

NotifyEvent Notifier::Pending::event() const {
  NotifyEvent e{kind, {}, "", "", ""};
  std::vector<std::string> addresses, types;
  for (const Item& i : items) {
    addOnce(e.names, i.name);  // a name with A and AAAA set is one name
    if (!i.value.empty()) addOnce(addresses, i.value);
    if (!i.type.empty()) addOnce(types, i.type);
    addOnce(e.reasons, i.reason);
  }
  e.address = joined(addresses);
  e.type = joined(types);
  e.reason = joined(e.reasons, "; ");
  return e;
}

// Told once it is queued: its quiet hour starts then, and a failing name is marked told.
bool Notifier::queued(const Pending& p, SteadyTime now) {
  if (!config.Notify.url.empty()) {
    if (messages.size() >= options.queueLimit) return false;
    messages.push_back({NotifyRequest(config.Notify, p.event(), options.host, clocks.wall()),
                        p.kind + " message to " + receiver, 0, now, false});
    changed.notify_all();
  }
  for (const Item& i : p.items) {
    lastSent[{p.kind, i.key}] = now;
    if (p.kind == "failing") failingTold.insert(i.key);
  }
  return true;
}

void Notifier::tell(Pending p, SteadyTime now) {
  if (p.items.empty()) return;
  auto kept = std::find_if(deferred.begin(), deferred.end(),
                           [&](const Pending& d) { return d.kind == p.kind; });
  if (kept == deferred.end() && queued(p, now)) return;
  if (kept == deferred.end()) {
    say("notify: " + std::to_string(options.queueLimit) + " messages wait already: the " + p.kind +
        " message waits for room");
    deferred.push_back(std::move(p));
    return;
  }
  for (Item& i : p.items) kept->add(std::move(i));
}

void Notifier::queuePing(const std::string& url, const std::string& what, SteadyTime now) {
  messages.push_back({PingRequest(url), what + " to " + ReceiverHost(url), 0, now, true});
  changed.notify_all();
}

void Notifier::flushDeferred(SteadyTime now) {
  while (!deferred.empty() && queued(deferred.front(), now)) deferred.erase(deferred.begin());
  if (pingFailDue && messages.size() < options.queueLimit) {
    pingFailDue = false;
    queuePing(config.Notify.pingFail, "failure ping", now);
  }
}

void Notifier::Observe(const RunReport& report) {
  std::unique_lock<std::mutex> hold(lock);
  SteadyTime now = clocks.now();
  flushDeferred(now);
  // One message a kind, gathering the names of the run that it tells of.
  Pending updated{"updated"}, failing{"failing"}, recovered{"recovered"};
  for (const NameResult& n : report.names) {
    std::string key = n.name + " " + n.type;
    if (n.changed && !quiet("updated", key, now))
      updated.add({key, n.name, n.value, n.type, key + " set to " + n.value});
    if (!n.ok && (n.failures >= 3 || n.held) && !failingTold.count(key) &&
        !quiet("failing", key, now))
      failing.add(
          {key, n.name, n.value, n.type, key + ": " + OutsidePiece(blotter.Blot(n.reason))});
    if (n.ok) {
      // A failing message still waiting for room is no news once the name holds again.
      for (Pending& d : deferred)
        if (d.kind == "failing")
          std::erase_if(d.items, [&](const Item& i) { return i.key == key; });
      std::erase_if(deferred, [](const Pending& d) { return d.items.empty(); });
      // Never quieted: every failing told is followed by its recovered.
      if (failingTold.erase(key))
        recovered.add({key, n.name, n.value, n.type, key + " holds " + n.value + " again"});
    }
  }
  for (Pending* p : {&updated, &failing, &recovered}) tell(std::move(*p), now);
  for (const HoldBegun& h : report.holds) {
    // Keyed on each name, not the hold: an account's hold and then its domain's, within the
    // hour, would tell the same names twice.
    Pending held{"held"};
    std::string reason = OutsidePiece(blotter.Blot(h.reason));
    for (const DomainConfig& d : config.DomainList) {
      std::string name = DnsName(d);
      if ((h.reach == Reach::Account || h.domain == d.Domain) && !quiet("held", name, now))
        held.add({name, name, "", "", reason});
    }
    tell(std::move(held), now);
  }
  // The monitor's alarm: once when names start failing, again only after they all recover.
  if (failingTold.empty()) pingFailTold = false;
  if (!failingTold.empty() && !pingFailTold && !config.Notify.pingFail.empty()) {
    pingFailTold = true;
    pingFailDue = true;
    flushDeferred(now);
  }
  if (report.everyNameHolds && !config.Notify.ping.empty() &&
      (!lastBeat || now - *lastBeat >= options.beat) && messages.size() < options.queueLimit) {
    lastBeat = now;
    queuePing(config.Notify.ping, "heartbeat", now);
  }
  speak(hold);
}

std::optional<SteadyTime> Notifier::DeliverDue() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    SteadyTime now = clocks.now();
    auto due = std::find_if(messages.begin(), messages.end(),
                            [&](const Message& m) { return m.due <= now; });
    if (due == messages.end()) break;
    Message m = std::move(*due);
    messages.erase(due);
    flushDeferred(now);
    speak(hold);
    hold.unlock();
    // Signed as it leaves: a retry five minutes on carries a fresh timestamp.
    WallTime signingTime = options.signingClock ? options.signingClock() : clocks.wall();
    Delivery d =
        Deliver(transport,
                m.ping ? m.request : Signed(service, config.Notify.secret, m.request, signingTime));
    hold.lock();
    if (d.accepted) continue;
    m.attempts++;
    if (m.ping || m.attempts > options.retries.size()) {
      say("notify: the " + m.what + " failed (" + d.said + ")" +
          (m.ping ? "" : ": dropped after " + std::to_string(m.attempts) + " attempts"));
      continue;
    }
    auto wait = options.retries[m.attempts - 1];
    say("notify: the " + m.what + " failed (" + d.said + "): trying again in " +
        std::to_string(wait.count()) + (wait.count() == 1 ? " minute" : " minutes"));
    m.due = clocks.now() + wait;
    messages.push_back(std::move(m));
  }
  std::optional<SteadyTime> next;
  for (const Message& m : messages)
    if (!next || m.due < *next) next = m.due;
  speak(hold);
  return next;
}

void Notifier::DeliverUntilStopped() {
  for (;;) {
    std::optional<SteadyTime> next;
    try {
      next = DeliverDue();
    } catch (...) {  // no memory for a message: it is lost, the daemon goes on
      next = clocks.now() + std::chrono::seconds(1);
    }
    std::unique_lock<std::mutex> hold(lock);
    if (stopping) return;
    auto ready = [&] {
      if (stopping) return true;
      SteadyTime now = clocks.now();
      for (const Message& m : messages)
        if (m.due <= now) return true;
      return false;
    };
    if (next)
      changed.wait_until(hold, *next, ready);
    else
      changed.wait(hold, ready);
    if (stopping) return;
  }
}

void Notifier::Stop() {
  std::lock_guard<std::mutex> hold(lock);
  stopping = true;
  changed.notify_all();
}

}  // namespace velto
