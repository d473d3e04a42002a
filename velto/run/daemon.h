// The daemon's working life wired together: one provider client, one run state, and the runs
// on the schedule.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velto/config/config.h"
#include "velto/net/http.h"
#include "velto/notify/notify.h"
#include "velto/provider/provider.h"
#include "velto/run/run.h"
#include "velto/run/schedule.h"
#include "velto/run/status.h"
#include "velto/sources/file_source.h"
#include "velto/sources/interfaces.h"
#include "velto/sources/nat.h"
#include "velto/sources/probe.h"
#include "velto/text/log.h"

namespace velto {

struct DaemonOptions {
  Endpoints endpoints;
  std::vector<std::string> echoUrls = DefaultEchoUrls();
  std::vector<std::string> echo6Urls = DefaultEcho6Urls();
  ScheduleOptions schedule;
  // How interface sources are read; without a `wake` of the schedule's, the kernel's word of
  // a change on them starts a run.
  InterfaceReader readInterface;  // null: the system's
  FileReader readFile;            // how file sources are read; null: the system's
  FileWriter writeFile;           // how the status file is written; null: the system's
  HostViewReader hostView;        // this host's IPv4 addresses and route out; null: the system's
  std::string hostName;           // {host} in notifications; empty: this host's name
  RunState* state = nullptr;      // null: one of its own
};

// The daemon's parts, wired: the client of the API the configuration's credential names, the
// state, the address sources, and the notifier when the file asks for one (whoever holds the
// parts makes its deliveries). It must not move: the run holds references into it.
struct DaemonParts {
  DaemonParts(const Config& config, Transport transport, Logger& log, const DaemonOptions& options);
  DaemonParts(const DaemonParts&) = delete;
  DaemonParts& operator=(const DaemonParts&) = delete;

  const Config& config;
  Transport transport;
  Clocks clocks;
  Provider provider;
  RunState own;
  RunState& state;
  EchoSources sources, sources6;
  InterfaceReader readInterface;
  SourceProbe probe;
  std::optional<Notifier> notifier;
  RunObserver observe;               // tells the notifier of each run; null without one
  std::optional<StatusFile> status;  // when the file asks for one it can have
  HostViewReader hostView;
  std::atomic<bool> natJudged{false};  // said once, with verbose, of the first IPv4 answer
  Logger& log;

  // One update run, as each tick starts it.
  void Run();
};

// Wires the parts over `http`, starts the notifier's delivery thread, then runs the schedule.
// Returns only when the schedule's `stop` says so, or with CannotRun when no run could be
// started at all.
ScheduleEnd RunDaemon(const Config& config, HttpClient& http, Logger& log,
                      const DaemonOptions& options = {});

// What one run came to, as `once` exits with it.
enum class OnceEnd { AllHold = 0, NameFailed = 1, Refused = 3 };

// One run with the daemon's parts, then the messages it made, each tried once: for cron or a
// timer. Nothing is kept, so every name is listed afresh.
OnceEnd RunOnce(const Config& config, HttpClient& http, Logger& log,
                const DaemonOptions& options = {});

}  // namespace velto
