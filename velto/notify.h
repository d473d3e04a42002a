// Telling the user of what matters: a webhook message when records are set, when a name keeps
// failing and when it recovers, when a hold begins; a heartbeat while every name holds its
// address. Few messages (one per event kind and name an hour at most), on a bounded queue of
// their own, so that delivery never delays a run nor changes what it logs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velto/blotter.h"
#include "velto/clean.h"
#include "velto/clock.h"
#include "velto/config.h"
#include "velto/log.h"
#include "velto/run_report.h"
#include "velto/transport.h"

namespace velto {

// One message's contents, before it meets a template.
struct NotifyEvent {
  std::string kind;                // updated, failing, recovered, held, or test
  std::vector<std::string> names;  // fully qualified
  std::string address, type, reason;
};

// Why the settings cannot be used (a URL that is not https, or http to a host that is not on
// the LAN; a header without a name), or nothing.
std::optional<std::string> NotifyProblem(const NotifyConfig& notify);

// The host of a URL, which is all that velto ever shows of it.
std::string ReceiverHost(std::string_view url);

// The request for `event`: the URL and body with {event}, {names}, {address}, {type},
// {reason}, {host} and {time} filled (percent-encoded in the URL, JSON-escaped in a body that
// starts with "{" or "[", raw in any other), POSTed when there is a body, else a GET.
HttpRequest NotifyRequest(const NotifyConfig& notify, const NotifyEvent& event,
                          const std::string& host, WallTime time);

// This host's name, as gethostname gives it; empty when it cannot.
std::string ThisHostName();

// The heartbeat's GET.
HttpRequest PingRequest(const NotifyConfig& notify);

// What a receiver answered, for velto-check: accepted (a 2xx status), and a line saying so.
struct Delivery {
  bool accepted = false;
  std::string said;  // "200: ok" or the HTTP client's error, cleaned
};
Delivery Deliver(const Transport& transport, const HttpRequest& request);

struct NotifierOptions {
  std::string host;  // {host}: this host's name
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
  void queue(const NotifyEvent& event, SteadyTime now);
  bool quiet(const std::string& kind, const std::string& name, SteadyTime now);
  void say(const std::string& line);  // with `verbose`; written by speak
  void speak(std::unique_lock<std::mutex>& hold);

  Config config;
  Transport transport;
  Logger& log;
  Clocks clocks;
  NotifierOptions options;
  SecretBlotter blotter;
  std::string receiver;

  std::mutex lock;
  std::condition_variable changed;
  bool stopping = false;
  std::deque<Message> messages;
  std::map<std::pair<std::string, std::string>, SteadyTime> lastSent;
  std::set<std::string> failingTold;
  std::optional<SteadyTime> lastBeat;
  std::vector<std::string> unsaid;
};

}  // namespace velto
