/*
 * Switches on a source's kind twice, once to build the probe and once to word its description, and
 * derives the watch list and the pledge string from the same pair of sources. No state is kept
 * here. A Web source leaves either switch by break and is handled by the return below it.
 */
#include "velto/sources.h"

namespace velto {

namespace {

// Every source each family of the file uses.
std::vector<const AddressSource*> sourcesOf(const Config& config) {
  return {&config.Ipv4Source, &config.Ipv6Source};
}

}  // namespace

SourceProbe MakeProbe(SourceTools tools) {
  return [tools = std::move(tools)](const AddressSource& source, Family family,
                                    const std::string& publishedLast) -> AddressReply {
    switch (source.kind) {
      case AddressSource::Kind::Interface:
        return ProbeInterface(tools.readInterface, source.interface, family, publishedLast);
      case AddressSource::Kind::Invalid:
        return {{}, Error{SourceProblem(source, family)}};
      case AddressSource::Kind::Web:
        break;
    }
    // The lambda owns the moved tools, but the echo lists stay raw pointers: the one for the
    // family asked must be set, as it is dereferenced unchecked.
    return ProbePublicAddress(tools.transport, family == Family::V4 ? *tools.web4 : *tools.web6,
                              family, tools.clocks);
  };
}

std::vector<std::string> InterfacesToWatch(const Config& config) {
  std::vector<std::string> out;
  // Duplicates are kept: with both families on eth0 the result is eth0 twice.
  for (const AddressSource* s : sourcesOf(config))
    if (s->kind == AddressSource::Kind::Interface) out.push_back(s->interface);
  return out;
}

std::string PledgePromises(const Config& config) {
  return InterfacesToWatch(config).empty() ? "stdio rpath inet dns" : "stdio rpath inet dns route";
}

std::string SourceLine(const AddressSource& source, Family family) {
  switch (source.kind) {
    case AddressSource::Kind::Interface:
      return "interface " + source.interface;
    case AddressSource::Kind::Invalid:
      return "not usable: " + SourceProblem(source, family);
    case AddressSource::Kind::Web:
      break;
  }
  return "the web sources (HTTPS)";
}

}  // namespace velto
