// Telling the user of what matters: a webhook message when records are set, when a name keeps
// failing and when it recovers, when a hold begins; a heartbeat while every name holds its
// address. Few messages (one per event kind and name an hour at most), on a bounded queue of
// their own, so that delivery never delays a run nor changes what it logs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velto/base/clock.h"
#include "velto/base/run_report.h"
#include "velto/base/transport.h"
#include "velto/config/config.h"
#include "velto/notify/receivers.h"
#include "velto/text/blotter.h"
#include "velto/text/clean.h"
#include "velto/text/log.h"

namespace velto {

// One message's contents, before it meets a template.
struct NotifyEvent {
  std::string kind;                // updated, failing, recovered, held, or test
  std::vector<std::string> names;  // fully qualified
  std::string address, type, reason;
  // The pieces `reason` joins, one a name: a message past its receiver's limit keeps the
  // first that fit and says how many more there were.
  std::vector<std::string> reasons{};
};

// Why the settings cannot be used (a URL that is not https, or http to a host that is not on
// the LAN; a header without a name or with a control character; a secret for a receiver that
// does not sign; Telegram without its chat), or nothing.
std::optional<std::string> NotifyProblem(const NotifyConfig& notify);

// The host of a URL, which is all that velto ever shows of it.
std::string ReceiverHost(std::string_view url);

// What NotifyRequest fills in a URL or a body, each written "{name}".
inline constexpr std::string_view kPlaceholders[] = {"event",  "names", "address", "type",
                                                     "reason", "host",  "time"};

// The request for `event`: the URL and body with {event}, {names}, {address}, {type},
// {reason}, {host} and {time} filled (percent-encoded in the URL and in a form body,
// JSON-escaped in a body that starts with "{" or "[", raw in any other), POSTed when there is
// a body (notify_body, else the one a known receiver takes), else a GET. Not yet signed.
HttpRequest NotifyRequest(const NotifyConfig& notify, const NotifyEvent& event,
                          const std::string& host, WallTime time);

// This host's name, as gethostname gives it; empty when it cannot.
std::string ThisHostName();

// A heartbeat monitor's GET: `url` is ping or ping_fail.
HttpRequest PingRequest(const std::string& url);

// What a receiver answered: accepted as its service judges (a 2xx status for one velto does
// not know), and a line saying so.
struct Delivery {
  bool accepted = false;
  std::string said;  // "200: ok", the service's verdict, or the HTTP client's error, cleaned
};
// The exchange and its verdict. A failed exchange is told by the receiver's host, never the
// URL, which holds its token.
Delivery Deliver(const Transport& transport, const HttpRequest& request);

struct NotifierOptions {
  std::string host;  // {host}: this host's name
  // The time a signature is made at: the provider's clock when velto has learned it (the
  // receivers check it within the hour); null: the local clock.
  std::function<WallTime()> signingClock{};
  size_t queueLimit = 32;
  std::chrono::minutes quiet{60};  // per event kind and name
  std::chrono::minutes beat{5};    // the least time between two heartbeats
  std::vector<std::chrono::minutes> retries = {std::chrono::minutes(1), std::chrono::minutes(5)};
};

// Turns run reports into messages, and delivers them. Observe is quick and never blocks on the
// network; DeliverDue makes the exchanges (the daemon calls it from a thread of its own, a test
// from its virtual clock).
class Notifier {
 public:
  Notifier(Config config, Transport transport, Logger& log, Clocks clocks, NotifierOptions options);

  void Observe(const RunReport& report);
  // Delivers every message that is due now; returns when the next one falls due, if any.
  std::optional<SteadyTime> DeliverDue();
  // Runs DeliverDue as messages come and fall due, until Stop.
  void DeliverUntilStopped();
  void Stop();

 private:
  struct Message {
    HttpRequest request;
    std::string what;  // "updated message", "heartbeat"...: for the verbose line
    size_t attempts = 0;
    SteadyTime due{};
    bool ping = false;
  };
  // One name's part in a message; `key` is what its quiet hour is kept by.
  struct Item {
    std::string key, name, value, type, reason;
  };
  // A message of one kind, gathering its names until it is queued.
  struct Pending {
    std::string kind;
    std::vector<Item> items{};
    void add(Item item);
    NotifyEvent event() const;
  };
  // Queues `p`, or keeps it for when there is room; either way it is told, once.
  void tell(Pending p, SteadyTime now);
  bool queued(const Pending& p, SteadyTime now);
  void queuePing(const std::string& url, const std::string& what, SteadyTime now);
  void flushDeferred(SteadyTime now);
  bool quiet(const std::string& kind, const std::string& key, SteadyTime now) const;
  void say(const std::string& line);  // with `verbose`; written by speak
  void speak(std::unique_lock<std::mutex>& hold);

  Config config;
  Transport transport;
  Logger& log;
  Clocks clocks;
  NotifierOptions options;
  SecretBlotter blotter;
  std::string receiver;
  Service service;

  std::mutex lock;
  std::condition_variable changed;
  bool stopping = false;
  std::deque<Message> messages;
  std::map<std::pair<std::string, std::string>, SteadyTime> lastSent;
  std::set<std::string> failingTold;
  std::vector<Pending> deferred;  // dropped for want of room: one a kind, told when room comes
  bool pingFailTold = false, pingFailDue = false;
  std::optional<SteadyTime> lastBeat;
  std::vector<std::string> unsaid;
};

}  // namespace velto
