// The configured address sources made real: the one place that turns a source into its probe,
// says which interfaces to watch and what the host must allow, and names it for velto-check.
#pragma once

#include <string>
#include <vector>

#include "velto/clock.h"
#include "velto/config.h"
#include "velto/interfaces.h"
#include "velto/probe.h"
#include "velto/source.h"
#include "velto/transport.h"

namespace velto {

// What the probes ask through. The echo lists outlive the probe.
struct SourceTools {
  Transport transport;
  EchoSources* web4 = nullptr;  // the IPv4 and IPv6 web sources, and which failed lately
  EchoSources* web6 = nullptr;
  InterfaceReader readInterface;
  Clocks clocks{};
};

// Asks whichever source it is handed: the web sources in order, an interface's addresses, or
// says why an unusable one gives none.
SourceProbe MakeProbe(SourceTools tools);

// The interfaces whose address changes should start a run.
std::vector<std::string> InterfacesToWatch(const Config& config);

// What the daemon asks of OpenBSD once the file is read (pledge promises): the web sources
// and the API need sockets and name look-ups; an interface source also a routing sysctl.
std::string PledgePromises(const Config& config);

// Where velto-check says a family's address comes from.
std::string SourceLine(const AddressSource& source, Family family);

}  // namespace velto
