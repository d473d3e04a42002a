/*
 * Turns run reports into webhook messages and heartbeats, and sends them with retries. Observe
 * picks what is news, renders each request at once through NotifyRequest and puts it in messages;
 * DeliverDue takes due entries out, sends them through Deliver and puts failed ones back with a
 * later due time. The two may run on different threads: they share the queue and the unsaid log
 * lines under lock, which is let go during exchanges and logging. NotifyProblem has to pass the
 * settings before requests are built from them.
 */
#include "velto/notify.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "quire/text.h"
#include "velto/address.h"
#include "velto/encode.h"
#include "velto/url.h"

namespace velto {
namespace {

enum class Encoding { Url, Json, Raw };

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
  // The scan moves over the template and not over out, so a value that itself holds "{host}" is
  // copied as it is and not filled again.
  for (size_t at = 0; at < text.size();) {
    size_t open = text.find('{', at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    size_t close = text.find('}', open);
    auto known = close == std::string_view::npos
                     ? values.end()
                     : values.find(std::string(text.substr(open + 1, close - open - 1)));
    if (known == values.end()) {
      // Just the brace is copied and the scan resumes one character on. In {"text":"{names}"} the
      // first brace pairs with the first "}", giving the unknown word "text":"{names with its
      // quotes; the next pass starts inside it and finds {names}.
      out += '{';
      at = open + 1;
      continue;
    }
    const std::string& v = known->second;
    if (encoding == Encoding::Url) {
      out += PercentEncode(v);
    } else if (encoding == Encoding::Json) {
      std::string quoted = JsonQuote(v);
      // The template has its own quotes around the placeholder, so the first and last characters
      // of the quoted value are cut.
      out.append(quoted, 1, quoted.size() - 2);
    } else {
      out += v;
    }
    at = close + 1;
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
  // The leading dot makes the suffix match whole labels: "nas.lan" passes, "nas.mylan" does not.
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
  if (notify.url.empty() && (!notify.body.empty() || !notify.header.empty()))
    return "notify_body and notify_header need notify = URL";
  if (!notify.header.empty()) {
    size_t colon = notify.header.find(':');
    // Without a colon substr takes the whole header, which the npos test then refuses; ": x" fails
    // on its empty name and "X-Key : x" on the space before the colon.
    std::string_view name = std::string_view(notify.header).substr(0, colon);
    if (colon == std::string::npos || name.empty() ||
        name.find_first_of(" \t") != std::string_view::npos)
      return "notify_header must be \"Name: value\"";
  }
  return std::nullopt;
}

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
  HttpRequest r;
  r.url = render(notify.url, values, Encoding::Url);
  r.maxBody = settings::kEchoBodyLimit;
  r.credential = true;  // its URL holds a token: redirects stay on its origin
  std::string contentType;
  if (!notify.header.empty()) {
    size_t colon = notify.header.find(':');
    std::string value(quire::TrimSpace(std::string_view(notify.header).substr(colon + 1)));
    // A content type is set aside instead of joining the headers: it replaces the default below
    // when there is a body, and is not sent with a GET.
    if (quire::AsciiLowered(notify.header.substr(0, colon)) == "content-type")
      contentType = value;
    else
      r.headers.push_back(notify.header.substr(0, colon) + ": " + value);
  }
  if (!notify.body.empty()) {
    // The template's first character decides both the escaping and the default content type; a
    // Content-Type from notify_header changes the label but not the escaping.
    bool json = notify.body.starts_with('{') || notify.body.starts_with('[');
    r.body = render(notify.body, values, json ? Encoding::Json : Encoding::Raw);
    r.contentType = !contentType.empty() ? contentType
                    : json               ? "application/json"
                                         : "text/plain; charset=utf-8";
  }
  return r;
}

std::string ThisHostName() {
  // The zeroed array and the length one short of its size leave a terminator in place even when a
  // long name is cut.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

HttpRequest PingRequest(const NotifyConfig& notify) {
  HttpRequest r;
  r.url = notify.ping;
  r.maxBody = settings::kEchoBodyLimit;
  r.credential = true;
  return r;
}

Delivery Deliver(const Transport& transport, const HttpRequest& request) {
  HttpReply reply;
  try {
    reply = transport(request);
  } catch (...) {
    // A throw becomes a failed attempt. DeliverDue has already taken the message off the queue, so
    // an exception passing through it would lose the message instead of having it retried.
    reply.error = Error{"out of memory"};
  }
  if (reply.error) return {false, OutsidePiece(reply.error->message)};
  // The answer's first line is enough for the log: status 200 with "ok\r\nmore" gives "200: ok",
  // and with an empty body "200".
  std::string first = reply.body.substr(0, reply.body.find_first_of("\r\n"));
  return {reply.status >= 200 && reply.status < 300,
          std::to_string(reply.status) + (first.empty() ? "" : ": " + OutsidePiece(first, 200))};
}

// The blotter and receiver read the member config, not c, which has been moved from by then; this
// relies on config being declared before them in the class. The logger is held by reference and
// must outlive the notifier.
Notifier::Notifier(Config c, Transport t, Logger& l, Clocks k, NotifierOptions o)
    : config(std::move(c)),
      transport(std::move(t)),
      log(l),
      clocks(std::move(k)),
      options(std::move(o)),
      blotter(config.Secrets()),
      receiver(ReceiverHost(config.Notify.url)) {}

// Called with lock held, so the line is stored for speak to write once the lock is free.
void Notifier::say(const std::string& line) {
  if (config.Verbose) unsaid.push_back(CleanText(blotter.Blot(line)));
}

// Outside the lock: a log that blocks must not hold up the runs that report.
void Notifier::speak(std::unique_lock<std::mutex>& hold) {
  // Expects hold locked and returns it locked. In between other threads may change the queue, so
  // iterators into messages must not be kept across this call. Taking the lines out first means
  // that no other thread prints them too.
  std::vector<std::string> lines = std::exchange(unsaid, {});
  hold.unlock();
  for (const std::string& line : lines) log.Print(line, Priority::Warning);
  hold.lock();
}

// Not a plain question: an answer of false also stamps the pair as told now. Callers therefore put
// it last in their conditions, so that it runs when the other tests have passed. With 60 minutes,
// a message stamped at 10:00 silences one at 10:59 but not one at 11:00, and a silenced one leaves
// the stamp alone.
bool Notifier::quiet(const std::string& kind, const std::string& name, SteadyTime now) {
  auto key = std::make_pair(kind, name);
  auto it = lastSent.find(key);
  if (it != lastSent.end() && now - it->second < options.quiet) return true;
  lastSent[key] = now;
  return false;
}

void Notifier::queue(const NotifyEvent& event, SteadyTime now) {
  if (config.Notify.url.empty()) return;
  // Heartbeats sit in the same queue and count towards this limit.
  if (messages.size() >= options.queueLimit) {
    say("notify: " + std::to_string(options.queueLimit) + " messages wait already: the " +
        event.kind + " message is dropped");
    return;
  }
  // Rendered now, so {time} tells when the event was queued, and retries repeat the same request.
  // A due time of now makes it ready at once.
  messages.push_back({NotifyRequest(config.Notify, event, options.host, clocks.wall()),
                      event.kind + " message to " + receiver, 0, now, false});
  changed.notify_all();
}

void Notifier::Observe(const RunReport& report) {
  std::unique_lock<std::mutex> hold(lock);
  SteadyTime now = clocks.now();
  // One message a kind, gathering the names of the run that it tells of.
  struct Pending {
    NotifyEvent event;
    std::vector<std::string> addresses{}, types{}, reasons{};
    void add(const NameResult& n, std::string reason) {
      addOnce(event.names, n.name);  // a name with A and AAAA set is one name
      addOnce(addresses, n.value);
      addOnce(types, n.type);
      reasons.push_back(std::move(reason));
    }
  };
  Pending updated{{"updated", {}, "", "", ""}}, failing{{"failing", {}, "", "", ""}},
      recovered{{"recovered", {}, "", "", ""}};
  for (const NameResult& n : report.names) {
    if (n.changed && !quiet("updated", n.name + " " + n.type, now))
      updated.add(n, n.name + " " + n.type + " set to " + n.value);
    // A and AAAA of one name are tracked apart. A held record is told at once, another from its
    // third failure; failingTold then keeps later runs silent until the record is ok again.
    std::string key = n.name + " " + n.type;
    if (!n.ok && (n.failures >= 3 || n.held) && !failingTold.count(key) &&
        !quiet("failing", key, now)) {
      failingTold.insert(key);
      failing.add(n, n.name + " " + n.type + ": " + OutsidePiece(blotter.Blot(n.reason)));
    }
    // erase gives 1 just for a record told as failing, so one that failed twice and came back
    // sends nothing.
    if (n.ok && failingTold.erase(key) && !quiet("recovered", key, now))
      recovered.add(n, n.name + " " + n.type + " holds " + n.value + " again");
  }
  for (Pending* p : {&updated, &failing, &recovered}) {
    if (p->event.names.empty()) continue;
    p->event.address = joined(p->addresses);
    p->event.type = joined(p->types);
    p->event.reason = joined(p->reasons, "; ");
    queue(p->event, now);
  }
  for (const HoldBegun& h : report.holds) {
    // Keyed on each name, not the hold: an account's hold and then its domain's, within the
    // hour, would tell the same names twice.
    NotifyEvent held{"held", {}, "", "", OutsidePiece(blotter.Blot(h.reason))};
    for (const DomainConfig& d : config.DomainList) {
      std::string name = d.Prefix + "." + d.Domain;
      // The search keeps a name that DomainList holds twice from being added twice, even with a
      // quiet time of zero.
      if ((h.reach == Reach::Account || h.domain == d.Domain) &&
          std::find(held.names.begin(), held.names.end(), name) == held.names.end() &&
          !quiet("held", name, now))
        held.names.push_back(name);
    }
    if (!held.names.empty()) queue(held, now);
  }
  if (report.everyNameHolds && !config.Notify.ping.empty() &&
      (!lastBeat || now - *lastBeat >= options.beat) && messages.size() < options.queueLimit) {
    // Stamped just when a heartbeat is queued: if the queue is full, the next good run tries again
    // without waiting out the beat.
    lastBeat = now;
    messages.push_back({PingRequest(config.Notify),
                        "heartbeat to " + ReceiverHost(config.Notify.ping), 0, now, true});
    changed.notify_all();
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
    // Taken out before the lock is released, since Observe may push meanwhile and invalidate the
    // iterator.
    Message m = std::move(*due);
    messages.erase(due);
    speak(hold);
    hold.unlock();
    Delivery d = Deliver(transport, m.request);
    hold.lock();
    if (d.accepted) continue;
    m.attempts++;
    // With the default two retries, the first failure waits 1 minute, the second 5, and the third
    // drops the message. A ping is not retried, as a later heartbeat takes its place. The test
    // also keeps the index below within retries.
    if (m.ping || m.attempts > options.retries.size()) {
      say("notify: the " + m.what + " failed (" + d.said + ")" +
          (m.ping ? "" : ": dropped after " + std::to_string(m.attempts) + " attempts"));
      continue;
    }
    auto wait = options.retries[m.attempts - 1];
    say("notify: the " + m.what + " failed (" + d.said + "): trying again in " +
        std::to_string(wait.count()) + (wait.count() == 1 ? " minute" : " minutes"));
    // The wait runs from the end of the exchange, however long that took. The push skips the
    // queueLimit test, so newer messages cannot crowd out a retry.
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
    // The queue is looked at again under the lock: a message that came after DeliverDue worked out
    // next is seen before the thread sleeps.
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

// Setting the flag under the lock keeps the waiting thread from missing it between its test and
// its sleep. DeliverDue does not read it, so a round in progress finishes before
// DeliverUntilStopped returns; whoever owns that thread still has to join it.
void Notifier::Stop() {
  std::lock_guard<std::mutex> hold(lock);
  stopping = true;
  changed.notify_all();
}

}  // namespace velto
