// velto-check's report: what velto would make of a configuration file, and, online, what the
// address sources and the provider say about it. Nothing in it changes a record.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/base/settings.h"
#include "velto/base/text_out.h"
#include "velto/base/transport.h"
#include "velto/provider/provider.h"
#include "velto/sources/interfaces.h"
#include "velto/sources/nat.h"
#include "velto/sources/probe.h"
#include "velto/text/log.h"

namespace quire {
class Quire;
}

namespace velto {

struct CheckOptions {
  std::string path;       // the configuration file
  bool offline = false;   // -n: read the file only
  bool sendTest = false;  // -t: send one test message and one heartbeat
  bool thenRun = false;   // -r: when velto would run, become velto on the same file
  Transport transport;    // for the sources and the provider when online
  // Whether the exchange with a URL goes through a proxy; null: none does.
  std::function<bool(const std::string& url)> throughProxy;
  std::vector<std::string> echoUrls = DefaultEchoUrls();
  std::vector<std::string> echo6Urls = DefaultEcho6Urls();
  Endpoints endpoints;
  InterfaceReader readInterface;  // for interface sources; null: the system's
  HostViewReader hostView;        // this host's IPv4 addresses and route out; null: the system's
  // The addresses a host name resolves to; null: the system's resolver.
  std::function<std::vector<std::string>(const std::string& host)> resolve;
  // Standard output is the journal's stream: each line starts with its priority, problems
  // "<3>", warnings "<4>", the rest "<6>", as velto's lines do.
  bool journal = false;
  // The file as the program already read it (for its contact), so that the report reads it no
  // second time: its document, or why it could not be read. Null: the report reads `path`.
  const quire::Quire* ini = nullptr;
  std::string unreadable{};
};

// Writes the report; returns 0 when everything is usable, 1 when something is not.
int Check(const CheckOptions& options, TextOut& out);

// The command line: "velto-check [-n | -t] [-r] [-c path]". Returns the exit status for a usage
// error or a help request (with the text written to `err` or `out`), or -1 to go on with `options`.
int ParseCheckArguments(const std::vector<std::string>& args, CheckOptions& options, TextOut& out,
                        TextOut& err);

}  // namespace velto
