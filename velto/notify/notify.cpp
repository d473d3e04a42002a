#include "velto/notify/notify.h"

#include <algorithm>
#include <utility>

#include "velto/base/join.h"
#include "velto/base/probe.h"

namespace velto {
namespace {

void addOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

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
  e.address = Joined(addresses, ",");
  e.type = Joined(types, ",");
  e.reason = Joined(e.reasons, "; ");
  return e;
}

// Told once it is queued: its quiet hour starts then, and a failing name is marked told.
bool Notifier::queued(const Pending& p, SteadyTime now) {
  if (!config.Notify.url.empty()) {
    if (messages.size() >= options.queueLimit) return false;
    WallTime made = clocks.wall();
    messages.push_back({NotifyRequest(config.Notify, p.event(), options.host, made),
                        p.kind + " message to " + receiver, 0, now, false, p, made});
    changed.notify_all();
  }
  for (const Item& i : p.items) {
    lastSent[{p.kind, i.key}] = now;
    if (p.kind == "failing") failingTold.insert(i.key);
  }
  if (p.kind == "failing") std::erase_if(messages, [this](Message& m) { return !supersede(m); });
  return true;
}

bool Notifier::supersede(Message& m) {
  bool failing = m.content.kind == "failing";
  if (m.ping || (!failing && m.content.kind != "recovered")) return true;
  size_t before = m.content.items.size();
  // A failing of a name that holds again, a recovered of one failing again: stale either way.
  std::erase_if(m.content.items,
                [&](const Item& i) { return failingTold.count(i.key) != (failing ? 1u : 0u); });
  if (m.content.items.empty()) return false;
  if (m.content.items.size() != before)
    m.request = NotifyRequest(config.Notify, m.content.event(), options.host, m.made);
  return true;
}

void Notifier::tell(Pending p, SteadyTime now) {
  if (p.items.empty()) return;
  auto kept = std::find_if(deferred.begin(), deferred.end(),
                           [&](const Pending& d) { return d.kind == p.kind; });
  if (kept == deferred.end() && queued(p, now)) return;
  if (kept == deferred.end()) {
    VELTO_PROBE("notify.queue-full");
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
      if (failingTold.erase(key)) {
        // A failing that never reached the receiver needs no recovered: it just goes.
        bool unsent = std::any_of(messages.begin(), messages.end(), [&](const Message& m) {
          return m.attempts == 0 && m.content.kind == "failing" &&
                 std::any_of(m.content.items.begin(), m.content.items.end(),
                             [&](const Item& i) { return i.key == key; });
        });
        if (!unsent)
          recovered.add({key, n.name, n.value, n.type, key + " holds " + n.value + " again"});
        std::erase_if(messages, [this](Message& m) { return !supersede(m); });
      }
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
      VELTO_PROBE(m.ping ? "notify.ping-failed" : "notify.dropped");
      say("notify: the " + m.what + " failed (" + d.said + ")" +
          (m.ping ? "" : ": dropped after " + std::to_string(m.attempts) + " attempts"));
      continue;
    }
    // Its names may have recovered while it was out.
    if (!supersede(m)) {
      VELTO_PROBE("notify.superseded");
      continue;
    }
    VELTO_PROBE("notify.retry");
    auto wait = std::max(options.retries[m.attempts - 1], d.retryAfter);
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
