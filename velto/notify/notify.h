// When and how the user is told: a webhook message when records are set, when a name keeps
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
#include "velto/notify/message.h"
#include "velto/notify/receivers.h"
#include "velto/text/blotter.h"
#include "velto/text/clean.h"
#include "velto/text/log.h"

namespace velto {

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
  struct Message {
    HttpRequest request;
    std::string what;  // "updated message", "heartbeat"...: for the verbose line
    size_t attempts = 0;
    SteadyTime due{};
    bool ping = false;
    Pending content{};  // what it tells, so that a name that recovers can leave a failing one
    WallTime made{};
  };
  // A failing message that still waits to go no longer tells of the names that hold again, a
  // recovered one of those failing again: the newer word must be the last. False when nothing
  // is left of it.
  bool supersede(Message& m);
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
