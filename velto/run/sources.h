// The configured address sources made real: the one place that turns a source into its probe,
// says which interfaces to watch and what the host must allow, and names it for velto-check.
#pragma once

#include <string>
#include <vector>

#include "velto/base/clock.h"
#include "velto/base/source.h"
#include "velto/base/transport.h"
#include "velto/config/config.h"
#include "velto/sources/file_source.h"
#include "velto/sources/interfaces.h"
#include "velto/sources/probe.h"

namespace velto {

// What the probes ask through. The echo lists outlive the probe.
struct SourceTools {
  Transport transport;
  EchoSources* web4 = nullptr;  // the IPv4 and IPv6 web sources, and which failed lately
  EchoSources* web6 = nullptr;
  InterfaceReader readInterface;
  Clocks clocks{};
  FileReader readFile{};  // null: the system's
  // Whether the kernel routes a source address out through an interface; null: the system's.
  std::function<bool(const std::string& source, const std::string& interface)> routesThrough{};
};

// Asks whichever source it is handed: the web sources in order (through one interface only
// for `web via`, each such interface with its own order), an interface's addresses, a file,
// or says why an unusable one gives none.
SourceProbe MakeProbe(SourceTools tools);

// The interfaces whose address changes should start a run.
std::vector<std::string> InterfacesToWatch(const Config& config);

// The files of file sources: a change of one should start a run, and the host must let the
// daemon read them (unveil).
std::vector<std::string> FilesToWatch(const Config& config);

// What the daemon asks of OpenBSD once the file is read (pledge promises): the web sources
// and the API need sockets and name look-ups; an interface source, or web sources bound to
// one, also a routing sysctl.
std::string PledgePromises(const Config& config);

// The built-in web sources in the order `site` asks them: on the mainland a source on a .cn
// host first (a proxy in "bypass mainland" mode routes it directly, and routes the others
// through its tunnel), the rest in their order; elsewhere as they are.
std::vector<std::string> ForSite(std::vector<std::string> urls, Site site);

// Where velto-check says a family's address comes from.
std::string SourceLine(const AddressSource& source, Family family);

}  // namespace velto
